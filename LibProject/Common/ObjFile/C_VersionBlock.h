// The "VER " file: a 58-byte record naming a product and its version, which the object-file
// writers copy into the headers they write.
//
// Layout: 4-byte tag, 24-byte product text, 8-byte version text, 16-byte text, three u16 values
// (little-endian). Texts are space padded; the product and version texts are stored through a
// byte substitution, so the file does not show them in plain text.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

class C_VersionBlock {
public:
    static constexpr size_t kLength = 58;

    enum Result {
        kOk = 0,
        kCannotOpen = 1, // the file cannot be created or opened (or written)
        kNotVersionFile = 4,
    };

    // Writes the record (through a temporary file and a rename). Each text is cut or space padded
    // to its width; a null text counts as empty.
    int Write(const char* path, const char* tag, const char* product, const char* version, const char* text,
              WORD value1, WORD value2, WORD value3);
    // Reads a record; the texts are kept when the result is kOk. A "VER " file shorter than the
    // record cannot be read (kCannotOpen).
    int Read(const char* path);

    // The texts as read: product and version up to their first NUL after the substitution, the
    // third text as stored.
    const std::string& GetProduct() const { return m_product; }
    const std::string& GetVersion() const { return m_version; }
    const std::string& GetText() const { return m_text; }
    WORD GetValue(int index) const { return index >= 0 && index < 3 ? m_values[index] : 0; }

private:
    std::string m_product;
    std::string m_version;
    std::string m_text;
    WORD m_values[3] = {};
};
