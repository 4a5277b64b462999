// An optional copy of the data of one programming step (what was written to a chip or read
// from it), kept as <folder>/<name>.bin so that a failed run can be examined afterwards.
//
// Capture is on only when the caller passes the "Store Middle Data" option as `enabled`; the
// folder is the settings' StoreData folder, which the shell creates at start and empties at the
// end. A capture file that cannot be created switches capture off silently: the step goes on.
#pragma once

#include "Platform/WinTypes.h"

#include <cstddef>
#include <string>
#include <string_view>

class CStoreTempFile {
public:
    // With `enabled` 1 creates (or empties) the capture file for `name`.
    CStoreTempFile(std::string_view folder, std::string_view name, BYTE enabled);
    // Closes the capture file.
    virtual ~CStoreTempFile();
    CStoreTempFile(const CStoreTempFile&) = delete;
    CStoreTempFile& operator=(const CStoreTempFile&) = delete;

    // Appends the bytes to the capture file. 1 when written or when capture is off; 0 with the
    // reason in `text` when the file took fewer bytes than given.
    BOOL Write(const void* buffer, size_t length, std::string& text);
    // With capture on, closes the current file and goes on in <folder>/<name>.bin instead
    // (capture goes off when that cannot be created). Messages keep the first name. Always 1.
    BOOL Open(std::string_view name);

private:
    void CreateFile(std::string_view name);
    void CloseFile();

    std::string m_strFolder;
    std::string m_strName;
    int m_hFile = -1;
    BYTE m_bEnabled = 0;
};
