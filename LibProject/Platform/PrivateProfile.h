// Private-profile INI files: our own version of the Windows functions the system reads and writes
// its settings and project files with, keeping their rules (see IniDocument for how lines are
// read). A file that is missing or cannot be read reads as empty. Every change rewrites the file
// safely (SafeFileWriter: a temporary file beside it, renamed over it only when all went well), with
// CRLF line ends and every other line and comment kept. A file that exists but cannot be read is
// never rewritten (that would lose its content); the change fails instead. Changes within this
// process are serialised, so two threads writing different keys of one file both land.
//
// "\" in file names is taken as "/".
#pragma once

#include "Platform/IniDocument.h"
#include "Platform/WinTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PrivateProfile {
public:
    explicit PrivateProfile(std::string_view file);

    const std::string& File() const { return m_file; }

    // The key's value (trimmed, quotes removed); empty when the section, the key or the file is absent.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    // Section names in file order, each once.
    std::vector<std::string> SectionNames() const;
    // Key names of the section in file order, each once; none when the section is absent.
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Sets the value, creating the key, section or file as needed. Names and value may not hold CR
    // or LF (they would turn into lines of their own). On failure `error` says what failed.
    bool Write(std::string_view section, std::string_view key, std::string_view value,
               std::string* error = nullptr) const;
    // Removes the key (every duplicate in the section); an absent key is no failure.
    bool DeleteKey(std::string_view section, std::string_view key, std::string* error = nullptr) const;
    // Removes the section (every section of that name) with its keys; an absent one is no failure.
    bool DeleteSection(std::string_view section, std::string* error = nullptr) const;

private:
    std::string m_file;
};

// GetPrivateProfileStringA's answer for one key (section and key given), from a file already read
// into a document: a reader of many keys reads the file once.
DWORD GetProfileString(const IniDocument& document, const char* section, const char* key,
                       const char* defaultValue, char* buffer, DWORD size);

} // namespace platform

// Win32 shape. With section and key given: the key's value (or the default, trailing blanks cut;
// null means "") copied into the buffer, cut to size-1 and terminated; returns the characters
// copied. With a null key: the section's key names; with a null section: the section names; each
// name NUL-terminated and the list ended by one more NUL, returning the characters copied without
// the last NUL (size-2 when the list was cut: the last name is cut and followed by two NULs).
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* file);

// Win32 shape: the key's value as a number (decimal, or hexadecimal after "0x"; a leading sign;
// reading stops at the first other character; a text that is not a number gives 0). The default
// when the key is absent or empty.
UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file);

// Win32 shape: sets the value; a null value deletes the key, a null key deletes the section.
// TRUE on success; FALSE when the file could not be written (or for a null file or section).
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);
