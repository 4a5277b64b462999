/*
 * Reads and edits INI files named by path, keeping no parsed text between calls: a read loads and
 * parses the whole file, then queries the parsed document. A change goes through Modify, which
 * reads, edits and rewrites the file under one process-wide lock. The functions in Win32 shape
 * sort out null arguments first, then use a PrivateProfile built for that call and turn its answer
 * into a filled buffer, a number or a BOOL. The buffer helpers rely on their callers to turn away
 * a null buffer and a zero size.
 */
#include "Platform/PrivateProfile.h"

#include "Platform/IniDocument.h"
#include "Platform/PathBasics.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/WholeFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Takes no WriterLock: a change is renamed into place, so a read beside it finds the old text or
// the new one.
IniDocument Load(const std::string& file) {
    std::string content;
    if (ReadWholeFile(file, content) != ReadStatus::Ok) {
        return {};
    }
    return IniDocument::Parse(content);
}

// One lock for every profile change of this process (one per file would need a registry of
// paths; changes are rare and quick).
std::mutex& WriterLock() {
    static std::mutex lock;
    return lock;
}

// Read, change and rewrite as one step for this process. A rewrite that would change nothing is
// skipped, so deleting from a missing file does not create it.
template <class Change> bool Modify(const std::string& file, std::string* error, Change change) {
    // Held from the read to the rewrite. Otherwise two threads could start from the same old text,
    // and the later rewrite would drop the earlier one's key.
    std::lock_guard guard(WriterLock());
    std::string content;
    std::string readError;
    const ReadStatus status = ReadWholeFile(file, content, &readError);
    // Only Failed stops the change. A missing file goes on with empty content, which is how Write
    // creates it.
    if (status == ReadStatus::Failed) {
        if (error != nullptr) {
            *error = readError;
        }
        return false;
    }
    IniDocument document = IniDocument::Parse(content);
    // False from the callback means there was nothing to change, which counts as success.
    if (!change(document)) {
        return true;
    }
    const std::string text = document.Text();
    // Equal text counts as unchanged only when a file was really read; without one, empty content
    // merely stands for no file.
    if (status == ReadStatus::Ok && text == content) {
        return true;
    }
    return SafeFileWriter::WriteFile(file, text, error);
}

// True means refused, so callers return false on it. The error quotes the first text that fails.
bool RefuseLineBreaks(std::string* error, std::initializer_list<std::string_view> texts) {
    for (const auto text : texts) {
        if (!IniDocument::IsStorableText(text)) {
            if (error != nullptr) {
                *error = "cannot store a line break in an INI name or value: \"" + std::string(text) + "\"";
            }
            return true;
        }
    }
    return false;
}

} // namespace

PrivateProfile::PrivateProfile(std::string_view file) : m_file(ToSlashPath(file)) {}

std::optional<std::string> PrivateProfile::Read(std::string_view section, std::string_view key) const {
    return Load(m_file).Value(section, key);
}

std::vector<std::string> PrivateProfile::SectionNames() const {
    return Load(m_file).SectionNames();
}

std::vector<std::string> PrivateProfile::KeyNames(std::string_view section) const {
    return Load(m_file).KeyNames(section).value_or(std::vector<std::string>{});
}

bool PrivateProfile::Write(std::string_view section, std::string_view key, std::string_view value,
                           std::string* error) const {
    if (RefuseLineBreaks(error, {section, key, value})) {
        return false;
    }
    return Modify(m_file, error, [&](IniDocument& document) {
        document.Set(section, key, value);
        // Reports a change even when the key already held this value; the text comparison in
        // Modify catches that case.
        return true;
    });
}

bool PrivateProfile::DeleteKey(std::string_view section, std::string_view key, std::string* error) const {
    return Modify(m_file, error, [&](IniDocument& document) { return document.RemoveKey(section, key); });
}

bool PrivateProfile::DeleteSection(std::string_view section, std::string* error) const {
    return Modify(m_file, error, [&](IniDocument& document) { return document.RemoveSection(section); });
}

} // namespace platform

namespace {

// Needs size of at least 1, as size - 1 would wrap at 0. With size 4, "abcdef" is stored as "abc"
// and gives 3, the same count as an uncut "abc".
DWORD CopyValue(std::string_view value, char* buffer, DWORD size) {
    const size_t n = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// Names as a NUL-separated list ending in an extra NUL. When it does not fit, the last name that
// fits is cut and followed by two NULs, and the count is size-2.
DWORD CopyNameList(const std::vector<std::string>& names, char* buffer, DWORD size) {
    // One byte has no room for the two NULs, and size - 2 further down would wrap.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::string list;
    for (const auto& name : names) {
        list += name;
        list += '\0';
    }
    // The branch below would end an empty list with a single NUL, so both are written here.
    if (list.empty()) {
        buffer[0] = '\0';
        buffer[1] = '\0';
        return 0;
    }
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return static_cast<DWORD>(list.size());
    }
    // "ab" and "cd" make a list of 6 characters, which needs size 7. With size 6, "ab", its NUL
    // and "c" are copied, NULs go to 4 and 5, and the result is 4.
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// The result points into defaultValue, so it must not outlive that string.
std::string_view DefaultText(const char* defaultValue) {
    std::string_view text = defaultValue != nullptr ? defaultValue : "";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The number at the start of the text, wrapping at 32 bits as the Windows conversion does.
UINT ParseProfileInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t base = 10;
    // A bare "0x" passes this test too and gives 0, as no digits follow.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        // Unsigned arithmetic wraps without undefined behaviour: "4294967297" ends as 1.
        value = value * base + digit;
    }
    // "-1" becomes 4294967295, which a caller storing it in an int sees as -1.
    return negative ? 0u - value : value;
}

} // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* file) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    if (file == nullptr) {
        return section == nullptr || key == nullptr ? CopyNameList({}, buffer, size)
                                                    : CopyValue(DefaultText(defaultValue), buffer, size);
    }
    const platform::PrivateProfile profile(file);
    // Tested before the key, so a null section lists the sections whatever the key is.
    if (section == nullptr) {
        return CopyNameList(profile.SectionNames(), buffer, size);
    }
    if (key == nullptr) {
        return CopyNameList(profile.KeyNames(section), buffer, size);
    }
    // A key that is present but empty yields an empty string here, not the default.
    const auto value = profile.Read(section, key);
    return value ? CopyValue(*value, buffer, size) : CopyValue(DefaultText(defaultValue), buffer, size);
}

namespace platform {

DWORD GetProfileString(const IniDocument& document, const char* section, const char* key,
                       const char* defaultValue, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    // A null section or key selects the default; this function lists no names.
    const auto value = section != nullptr && key != nullptr ? document.Value(section, key) : std::nullopt;
    return value ? CopyValue(*value, buffer, size) : CopyValue(DefaultText(defaultValue), buffer, size);
}

} // namespace platform

UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file) {
    if (section == nullptr || key == nullptr || file == nullptr) {
        return static_cast<UINT>(defaultValue);
    }
    const auto value = platform::PrivateProfile(file).Read(section, key);
    // An empty value counts as absent here, while "abc" goes on to the parser and gives 0.
    if (!value || value->empty()) {
        return static_cast<UINT>(defaultValue);
    }
    return ParseProfileInt(*value);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file) {
    if (file == nullptr || section == nullptr) {
        return FALSE;
    }
    const platform::PrivateProfile profile(file);
    // Tested before the value: a null key removes the whole section even when a value is given.
    if (key == nullptr) {
        return profile.DeleteSection(section) ? TRUE : FALSE;
    }
    if (value == nullptr) {
        return profile.DeleteKey(section, key) ? TRUE : FALSE;
    }
    return profile.Write(section, key, value) ? TRUE : FALSE;
}
