// The program's per-user profile: what the system kept in its registry profile (the writer
// choice, the USB tool's device id, recent-file lists) lives in an INI file of ours,
// $XDG_CONFIG_HOME/Flashpress/Flashpress.ini (or $HOME/.config/Flashpress/Flashpress.ini), read and
// written with the private-profile functions (so safely, with CRLF lines). The calls have the
// shape of the application object's profile calls the pages use.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

namespace platform {

// The profile file of the current user, from the environment at the time of the call. Empty when
// neither an absolute XDG_CONFIG_HOME nor a home folder is known.
std::string UserProfilePath();

class UserProfile {
public:
    // The current user's file (the path is taken now).
    UserProfile();
    explicit UserProfile(std::string path);

    const std::string& Path() const { return m_path; }

    // The entry's text; the default (null means "") when the section or entry is absent.
    std::string GetProfileString(const char* section, const char* entry,
                                 const char* defaultValue = nullptr) const;
    // The entry as a number (GetPrivateProfileIntA rules); the default when absent.
    UINT GetProfileInt(const char* section, const char* entry, int defaultValue) const;
    // Stores the text; a null value deletes the entry, a null entry the section. The folder is
    // created (0700: the profile is nobody else's business) when missing.
    BOOL WriteProfileString(const char* section, const char* entry, const char* value) const;
    // Stores the number in decimal.
    BOOL WriteProfileInt(const char* section, const char* entry, int value) const;

private:
    bool MakeFolder() const;

    std::string m_path;
};

} // namespace platform
