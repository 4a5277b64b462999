/*
 * Keeps the recent paths in memory and mirrors them to numbered profile keys. Load has to run
 * before the first Remember, because each save rewrites all ten places from memory.
 */
#include "App/Project/CRecentProjects.h"

#include <algorithm>
#include <sys/stat.h>
#include <utility>

namespace {

std::string Key(int index) {
    return "FilePath_" + std::to_string(index);
}

} // namespace

CRecentProjects::CRecentProjects(platform::UserProfile profile) : m_profile(std::move(profile)) {}

// Skipped places close up: if only FilePath_0 and FilePath_2 pass, they become entries 0 and 1.
void CRecentProjects::Load() {
    m_paths.clear();
    for (int index = 0; index < kMaxProjects; ++index) {
        const std::string path = m_profile.GetProfileString(kSection, Key(index).c_str());
        struct stat info {};
        if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            m_paths.push_back(path);
        }
    }
}

void CRecentProjects::Remember(const std::string& path) {
    // Removing the path first keeps it from appearing twice when it is already listed.
    m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), path), m_paths.end());
    m_paths.push_back(path);
    // An eleventh path pushes out index 0, the oldest.
    while (m_paths.size() > static_cast<size_t>(kMaxProjects)) {
        m_paths.erase(m_paths.begin());
    }
    Save();
}

void CRecentProjects::Save() const {
    // Places past the list are emptied, so a shorter list leaves nothing stale behind.
    for (int index = 0; index < kMaxProjects; ++index) {
        const size_t at = static_cast<size_t>(index);
        m_profile.WriteProfileString(kSection, Key(index).c_str(),
                                     at < m_paths.size() ? m_paths[at].c_str() : "");
    }
}
