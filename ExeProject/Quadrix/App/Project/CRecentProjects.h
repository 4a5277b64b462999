// The recent project list: at most ten project paths, oldest first, kept in the user's profile
// (section "Recent File", "FilePath_0".."FilePath_9").
#pragma once

#include "Platform/UserProfile.h"

#include <string>
#include <vector>

class CRecentProjects {
public:
    static constexpr int kMaxProjects = 10;
    static constexpr const char* kSection = "Recent File";

    explicit CRecentProjects(platform::UserProfile profile = platform::UserProfile());

    // Reads the list; empty values and paths that name no existing file are left out.
    void Load();
    // Moves the path to the newest place (dropping the oldest beyond ten) and writes the list.
    void Remember(const std::string& path);

    const std::vector<std::string>& Paths() const { return m_paths; }

private:
    void Save() const;

    platform::UserProfile m_profile;
    std::vector<std::string> m_paths;
};
