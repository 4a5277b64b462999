/*
 * Reads and writes settings in one INI file whose path is fixed at construction. The methods check
 * for a missing path and null names, then hand over to the private-profile functions; writes first
 * create the folder. An empty path makes reads give the default and writes return FALSE.
 */
#include "Platform/UserProfile.h"

#include "Platform/HomeFolder.h"
#include "Platform/PrivateProfile.h"
#include "Platform/WriteFolder.h"

#include <cstdlib>
#include <filesystem>

namespace platform {
std::string UserProfilePath() {
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty value fails this test too and falls back to the home folder.
    if (xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return {};
        }
        config = std::filesystem::path(home) / ".config";
    }
    return (config / "Flashpress" / "Flashpress.ini").string();
}

UserProfile::UserProfile() : m_path(UserProfilePath()) {}

UserProfile::UserProfile(std::string path) : m_path(std::move(path)) {}

std::string UserProfile::GetProfileString(const char* section, const char* entry,
                                          const char* defaultValue) const {
    std::string fallback = defaultValue != nullptr ? defaultValue : "";
    if (section == nullptr || entry == nullptr || m_path.empty()) {
        return fallback;
    }
    // value_or replaces only an absent entry; one that is present but empty comes back as "".
    return PrivateProfile(m_path).Read(section, entry).value_or(std::move(fallback));
}

UINT UserProfile::GetProfileInt(const char* section, const char* entry, int defaultValue) const {
    if (m_path.empty()) {
        // The result is unsigned: a default of -1 comes back as 4294967295, and a cast to int
        // restores it.
        return static_cast<UINT>(defaultValue);
    }
    return GetPrivateProfileIntA(section, entry, defaultValue, m_path.c_str());
}

bool UserProfile::MakeFolder() const {
    // Every missing level is made private, as the base-directory rules ask for the config folder.
    return MakePrivateFolders(std::filesystem::path(m_path).parent_path().string());
}

BOOL UserProfile::WriteProfileString(const char* section, const char* entry, const char* value) const {
    // A null entry is let through, since it asks for the section to be deleted.
    if (m_path.empty() || section == nullptr || !MakeFolder()) {
        return FALSE;
    }
    return WritePrivateProfileStringA(section, entry, value, m_path.c_str());
}

BOOL UserProfile::WriteProfileInt(const char* section, const char* entry, int value) const {
    // Passed on, a null entry would delete the whole section instead of storing a number.
    if (entry == nullptr) {
        return FALSE;
    }
    return WriteProfileString(section, entry, std::to_string(value).c_str());
}

} // namespace platform
