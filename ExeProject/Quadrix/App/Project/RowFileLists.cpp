/*
 * Turns a row's combo box into an ordered list of paths and carries such lists to and from the
 * user profile. ListOf fixes the order that both the profile and the project files rely on.
 */
#include "App/Project/RowFileLists.h"

#include "Dialogs/CMyFileCombobox.h"

#include <sys/stat.h>

namespace rowfiles {

namespace {

// stat follows symbolic links, so a link to a regular file passes, while a folder or an empty path
// does not.
bool FileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::string EntryKey(int index) {
    return "FILE" + std::to_string(index);
}

// With A, B, C in the row and A selected, the result is B, C, A. A negative selection means none,
// and then the list holds just the existing files in row order.
std::vector<std::string> ListOf(const CMyFileCombobox& combo) {
    std::vector<std::string> list;
    const int selected = combo.GetCurSel();
    std::string path;
    for (int index = 0; index < combo.GetCount(); ++index) {
        if (index != selected && combo.GetFile(index, path) == 1 && FileExists(path)) {
            list.push_back(path);
        }
    }
    if (selected >= 0 && combo.GetFile(selected, path) == 1) {
        list.push_back(path);
    }
    return list;
}

void Save(const platform::UserProfile& profile, const std::array<const CMyFileCombobox*, 4>& combos) {
    for (size_t row = 0; row < combos.size(); ++row) {
        const std::vector<std::string> list = ListOf(*combos[row]);
        // A shorter list than last time leaves no stale entries behind.
        for (int index = 0; index < kMaxEntries; ++index) {
            const size_t at = static_cast<size_t>(index);
            profile.WriteProfileString(kSections[row], EntryKey(index).c_str(),
                                       at < list.size() ? list[at].c_str() : nullptr);
        }
    }
}

// Adds to what the rows already hold, without clearing them, and leaves the selection to the
// caller.
void Load(const platform::UserProfile& profile, const std::array<CMyFileCombobox*, 4>& combos) {
    for (size_t row = 0; row < combos.size(); ++row) {
        for (int index = 0; index < kMaxEntries; ++index) {
            const std::string path = profile.GetProfileString(kSections[row], EntryKey(index).c_str());
            if (FileExists(path)) {
                combos[row]->AddFile(path);
            }
        }
    }
}

} // namespace rowfiles
