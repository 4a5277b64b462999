/*
 * Builds candidate paths one at a time and stops at the first that stat can reach, so the order of
 * folders, endings and alternatives is their priority. The two folder searches write `found` only
 * on success, whereas FindAlternativePath sets it in every case. Results are a snapshot: the file
 * may be gone by the time the caller opens it.
 */
#include "Common/FileIO/FileFindHelpers.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/Lists/I_CUStringList.h"
#include "Common/Strings/StringHelpers.h"

#include <sys/stat.h>

#include <string>

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string ListText(const I_CUStringList* list, int index) {
    return pathtext::Slashed(list->GetAt(index));
}

} // namespace

bool FindInFolderList(C_CUString& found, const I_CUStringList* folders, const char* path) {
    const std::string file = pathtext::Slashed(path);
    // Only a rooted path skips the list. A relative one with a folder part, such as "sub/a.ini",
    // is still looked for under each folder, unlike in FindFileInFolders.
    if (IsRootedPath(file.c_str())) {
        if (Exists(file)) {
            found = file;
            return true;
        }
        return false;
    }
    if (folders == nullptr) {
        return false;
    }
    for (int i = 0; i < folders->GetCount(); ++i) {
        const std::string candidate = ListText(folders, i) + file;
        if (Exists(candidate)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

int FindFileInFolders(const char* path, const I_CUStringList* folders, const I_CUStringList* endings,
                      C_CUString& found) {
    C_CUString folder;
    C_CUString name;
    C_CUString extension;
    SplitPathParts(path, &folder, &name, &extension);
    // A folder part, even a relative one, rules out the list: the path is tested as given, and a
    // relative one counts from the current directory.
    if (!folder.IsEmpty()) {
        const std::string file = pathtext::Slashed(path);
        if (Exists(file)) {
            found = file;
            return 1;
        }
        return 0;
    }
    if (folders == nullptr) {
        return 0;
    }
    for (int i = 0; i < folders->GetCount(); ++i) {
        const std::string dir = ListText(folders, i);
        // A name that has its own extension is tried with that one only; `endings` is not
        // consulted.
        if (!extension.IsEmpty()) {
            const std::string candidate = pathtext::Join(dir, name.str() + extension.str());
            if (Exists(candidate)) {
                found = candidate;
                return 1;
            }
            continue;
        }
        // All endings are tried in one folder before the next folder, so an early folder with the
        // last ending wins over a later folder with the first. With null `endings` a bare name is
        // never found.
        for (int j = 0; endings != nullptr && j < endings->GetCount(); ++j) {
            const std::string candidate = pathtext::Join(dir, name.str() + ListText(endings, j));
            if (Exists(candidate)) {
                found = candidate;
                return 1;
            }
        }
    }
    return 0;
}

int FindAlternativePath(C_CUString& found, const char* first, const char* middle, const char* last,
                        const char* alternatives) {
    const std::string tail = pathtext::Slashed(middle) + pathtext::Slashed(last);
    const std::string candidate = pathtext::Slashed(first) + tail;
    found = candidate;
    if (Exists(candidate)) {
        return 1;
    }
    if (alternatives == nullptr) {
        return 0;
    }
    // With "/a/", "m/", "f.txt" and alternatives "/b/;/c/" the tries are "/a/m/f.txt",
    // "/b/m/f.txt" and "/c/m/f.txt"; the third field is empty and ends the loop. The 1 returned
    // then does not mean that the file exists, so a caller that needs it must check `found`
    // itself.
    for (int field = 1;; ++field) {
        const C_CUString head = GetDelimitedField(alternatives, field);
        if (head.IsEmpty()) {
            found = candidate; // none of them: the caller gets the first candidate back
            return 1;
        }
        const std::string alternative = pathtext::Slashed(head.c_str()) + tail;
        if (Exists(alternative)) {
            found = alternative;
            return 1;
        }
    }
}
