// Saving and loading the whole set-up as a project INI, as the File menu does it, but without
// touching the recent-project list. The export package writes the set-up through it and loads
// an unpacked one back.
#pragma once

#include <string>

class IProjectStore {
public:
    virtual ~IProjectStore() = default;
    // Writes the current set-up to the project file at `path`; false when it could not be saved.
    virtual bool SaveProject(const std::string& path) = 0;
    // Loads the project file at `path` as the current set-up; false when it could not be loaded.
    virtual bool LoadProject(const std::string& path) = 0;
};
