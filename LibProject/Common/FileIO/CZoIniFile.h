// The small INI reader of the shell and the chip pages: values of one INI file through the
// private-profile functions, with the ';' comment of a value cut off.
#pragma once

#include "Common/Strings/C_CUString.h"

class CZoIniFile {
public:
    // The longest value read; longer values are cut.
    static constexpr int kMaxValue = 520;

    explicit CZoIniFile(const C_CUString& path);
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

private:
    C_CUString m_path;
};
