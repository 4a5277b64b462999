#include "Common/FileIO/CZoIniFile.h"

#include "Platform/PrivateProfile.h"

#include <string>
#include <string_view>

CZoIniFile::CZoIniFile(const C_CUString& path) : m_path(path) {}

C_CUString CZoIniFile::GetFilePath() const {
    return m_path;
}

C_CUString CZoIniFile::GetString(const C_CUString& section, const C_CUString& key,
                                 const C_CUString& defaultValue) const {
    C_CUString value;
    ReadString(section, key, defaultValue, value);
    return value;
}

bool CZoIniFile::ReadString(const C_CUString& section, const C_CUString& key, const C_CUString& defaultValue,
                            C_CUString& out) const {
    char buffer[kMaxValue + 1] = {};
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), buffer,
                                                  sizeof buffer, m_path.c_str());
    if (length == 0) {
        return false;
    }
    std::string_view value(buffer, length);
    // Everything before the ';' stays: "Erase=1;c" is "1", not "".
    value = value.substr(0, value.find(';'));
    constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
    const size_t first = value.find_first_not_of(kWhiteSpace);
    value = first == std::string_view::npos
                ? std::string_view()
                : value.substr(first, value.find_last_not_of(kWhiteSpace) - first + 1);
    out = std::string(value);
    return !out.IsEmpty();
}
