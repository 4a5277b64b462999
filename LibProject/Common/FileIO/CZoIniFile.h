// The small INI reader of the shell and the chip pages: values of one INI file through the
// private-profile functions, with the ';' comment of a value cut off.
#pragma once

#include "Common/Strings/C_CUString.h"
#include "Platform/IniDocument.h"

#include <memory>
#include <string_view>

class CZoIniFile {
public:
    // The buffer a value is read into, its terminating NUL included: longer values are cut to
    // kMaxValue - 1 characters.
    static constexpr int kMaxValue = 520;

    explicit CZoIniFile(const C_CUString& path);
    // Reads the file once, now, and answers every key from that reading with the same rules: a
    // reader of many keys (the settings) does not read the file again for each of them. A file
    // that cannot be read answers as an empty one.
    static CZoIniFile Loaded(const C_CUString& path);
    // An INI of no file, holding `text`: reads and writes stay in memory (the chip pages' save
    // and load, exercised without a disk).
    static CZoIniFile InMemory(std::string_view text);
    virtual ~CZoIniFile() = default;

    // A copy of the path.
    virtual C_CUString GetFilePath() const;

    // The value of the key, or the default when the key is missing (an empty value stays empty).
    // Never fails: an absent file reads as one without the key.
    C_CUString GetString(const C_CUString& section, const C_CUString& key,
                         const C_CUString& defaultValue) const;

    // Reads the value (or the default for a missing key) into `out`: cut before its first ';'
    // and trimmed of white space at both ends. When nothing is read `out` stays as it was and
    // the result is false; else true when `out` is not empty.
    bool ReadString(const C_CUString& section, const C_CUString& key, const C_CUString& defaultValue,
                    C_CUString& out) const;

    // Sets the key through the private-profile writer into the file (and into what was read of
    // it, so that later reads see it); an INI in memory only changes its text. False when the
    // file could not be written or the texts hold a line end.
    bool WriteString(const char* section, const char* key, const char* value) const;

private:
    C_CUString m_path;
    // What was read of the file (Loaded), or the whole INI (InMemory); shared by copies.
    std::shared_ptr<platform::IniDocument> m_document;
    bool m_inMemory = false;
};
