/*
 * Answers the keys of one INI either from a parsed document held in memory or, when there is none,
 * by asking the private-profile functions for the path at each read. Both kinds of read meet in
 * ReadString, which cuts and trims the raw text. A write goes to the file first, unless the INI
 * has none, and then into the held document, so that the two stay in step.
 */
#include "Common/FileIO/CZoIniFile.h"

#include "Platform/PathBasics.h"
#include "Platform/PrivateProfile.h"
#include "Platform/WholeFile.h"

#include <string>
#include <string_view>

CZoIniFile::CZoIniFile(const C_CUString& path) : m_path(path) {}

CZoIniFile CZoIniFile::Loaded(const C_CUString& path) {
    CZoIniFile file(path);
    std::string content;
    if (platform::ReadWholeFile(platform::ToSlashPath(path.str()), content) != platform::ReadStatus::Ok) {
        content.clear();
    }
    file.m_document = std::make_shared<platform::IniDocument>(platform::IniDocument::Parse(content));
    return file;
}

CZoIniFile CZoIniFile::InMemory(std::string_view text) {
    CZoIniFile file("");
    file.m_document = std::make_shared<platform::IniDocument>(platform::IniDocument::Parse(text));
    file.m_inMemory = true;
    return file;
}

bool CZoIniFile::WriteString(const char* section, const char* key, const char* value) const {
    // The file comes before the document: when this write fails, the document keeps the old value
    // and later reads do not show one the file never got.
    if (!m_inMemory && WritePrivateProfileStringA(section, key, value, GetFilePath().c_str()) == 0) {
        return false;
    }
    if (m_document) {
        if (section == nullptr || key == nullptr || !platform::IniDocument::IsStorableText(section) ||
            !platform::IniDocument::IsStorableText(key)) {
            return false;
        }
        if (value == nullptr) { // as the private-profile writer: no value deletes the key
            m_document->RemoveKey(section, key);
        } else if (!platform::IniDocument::IsStorableText(value)) {
            return false;
        } else {
            m_document->Set(section, key, value);
        }
    }
    return true;
}

C_CUString CZoIniFile::GetFilePath() const {
    return m_path;
}

// The result of ReadString can be ignored, as `value` starts empty and a false answer leaves it
// empty.
C_CUString CZoIniFile::GetString(const C_CUString& section, const C_CUString& key,
                                 const C_CUString& defaultValue) const {
    C_CUString value;
    ReadString(section, key, defaultValue, value);
    return value;
}

bool CZoIniFile::ReadString(const C_CUString& section, const C_CUString& key, const C_CUString& defaultValue,
                            C_CUString& out) const {
    char buffer[kMaxValue] = {};
    const DWORD length = m_document
                             ? platform::GetProfileString(*m_document, section.c_str(), key.c_str(),
                                                          defaultValue.c_str(), buffer, sizeof buffer)
                             : GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(),
                                                        buffer, sizeof buffer, m_path.c_str());
    if (length == 0) {
        return false;
    }
    std::string_view value(buffer, length);
    // Everything before the ';' stays: "Erase=1;c" is "1", not "".
    value = value.substr(0, value.find(';'));
    constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
    const size_t first = value.find_first_not_of(kWhiteSpace);
    // Text of blanks alone needs its own case, since substr throws for a start of npos. "  1 ;c"
    // is cut to "  1 ", first and last are both 2, and "1" is left.
    value = first == std::string_view::npos
                ? std::string_view()
                : value.substr(first, value.find_last_not_of(kWhiteSpace) - first + 1);
    // A value that is nothing but a comment still empties `out`, though the result is false.
    out = std::string(value);
    return !out.IsEmpty();
}
