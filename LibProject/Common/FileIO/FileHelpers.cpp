/*
 * Tests, creates, deletes and compares files and folders. Existence questions end in StatPath,
 * which the deleting, folder-creating and name-numbering functions build on, while length and
 * times come through the GetOstrelDll binding, and the two "newer" tests rest on FileTimes. The
 * functions that call the system directly mostly pass the path through pathtext::Slashed first, so
 * a null turns into an empty text that StatPath refuses. Only EnsureFolder shows a message; the
 * others report through their result alone.
 */
#include "Common/FileIO/FileHelpers.h"

#include "Common/FileIO/C_OstrelDll.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/Lists/I_CUStringList.h"
#include "Common/Msg/C_CUMsgHandler.h"
#include "Common/Strings/StringHelpers.h"
#include "Common/Strings/StringListText.h"
#include "Platform/StringTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

const platform::StringResource kFolderNotCreatedText(kMsgFolderNotCreated,
                                                     "The folder '%s' could not be created.");

// stat follows symbolic links: a link to a folder counts as a folder, a dangling link as missing.
// Any other stat failure, such as a parent folder that may not be searched, reads as missing too.
bool StatPath(const std::string& path, struct stat& info) {
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// The list joined with commas; empty for a null or empty list.
std::string CommaText(const I_CUStringList* list) {
    // The call with a null buffer only measures, and its count includes the terminating NUL: for
    // "a,b" it is 4, and the resize below cuts the text back to 3.
    const int size = ListToCommaText(list, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string text(static_cast<size_t>(size), '\0');
    ListToCommaText(list, text.data());
    text.resize(static_cast<size_t>(size) - 1);
    return text;
}

} // namespace

int FileExists(const char* path) {
    struct stat info {};
    return StatPath(pathtext::Slashed(path), info) && !S_ISDIR(info.st_mode) ? 1 : 0;
}

int IsExistingDirectory(const char* path) {
    struct stat info {};
    return StatPath(pathtext::Slashed(path), info) && S_ISDIR(info.st_mode) ? 1 : 0;
}

int DeleteFileIfExists(const char* path) {
    const std::string file = pathtext::Slashed(path);
    if (file.empty()) {
        return 0;
    }
    // FileExists refuses folders, so a folder gives 2 here and never reaches unlink.
    if (!FileExists(file.c_str())) {
        return 2;
    }
    // A file that stays behind must not be reported as gone.
    return ::unlink(file.c_str()) == 0 ? 1 : 0;
}

int CreateFolderTree(const char* path) {
    std::string folder = pathtext::Slashed(path);
    // Trailing separators would leave an empty last component; the size test keeps the root "/"
    // whole.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty()) {
        return 0;
    }
    // Walk up to the first part that exists, collecting the missing ones.
    std::vector<std::string> missing;
    // With "/a/b/c" and only "/a" present, this collects "/a/b/c" and "/a/b", then stops at "/a".
    // A relative path ends the walk when no separator is left.
    for (std::string part = folder; !part.empty();) {
        struct stat info {};
        if (StatPath(part, info)) {
            if (!S_ISDIR(info.st_mode)) {
                return 0;
            }
            break;
        }
        missing.push_back(part);
        const size_t slash = part.rfind('/');
        if (slash == std::string::npos) {
            part.clear();
        } else {
            // "/a" shortens to "/", not to an empty text.
            part.erase(slash == 0 ? 1 : slash);
        }
    }
    // Runs from the top down, because mkdir needs the parent in place. EEXIST passes when a folder
    // is there: another process may have made it meanwhile, and "a//b" collects "a/" as well as
    // "a". Folders already made stay when a later one fails.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0 && !(errno == EEXIST && IsExistingDirectory(it->c_str()))) {
            return 0;
        }
    }
    return 1;
}

int CreateFolderTreeLong(const char* path) {
    return CreateFolderTree(path);
}

// An empty path fails both attempts, so it ends in the message box as well.
int EnsureFolder(const char* path) {
    if (IsExistingDirectory(path) || CreateFolderTree(path)) {
        return 1;
    }
    const std::string folder = pathtext::Slashed(path);
    g_MsgHandler.BoxById(kMsgPathCaption, kMsgFolderNotCreated, 0, folder.c_str());
    return 0;
}

bool MakeNumberedFileName(const char* path, C_CUString& numbered) {
    C_CUString folder;
    C_CUString name;
    C_CUString extension;
    SplitPathParts(path, &folder, &name, &extension);
    for (int i = 1; i <= 99; ++i) {
        // For "/d/log.txt" the first candidate is "/d/log[1].txt". `path` itself is not tested.
        const std::string candidate =
            folder.str() + name.str() + "[" + std::to_string(i) + "]" + extension.str();
        struct stat info {};
        // A folder of that name counts as taken too. The name is only looked up, not reserved or
        // created.
        if (!StatPath(candidate, info)) {
            numbered = candidate;
            return true;
        }
    }
    return false;
}

bool IsElfFile(const char* path) {
    const std::string file = pathtext::Slashed(path);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    unsigned char magic[4] = {};
    const ssize_t got = ::read(fd, magic, sizeof(magic));
    ::close(fd);
    // A short file gives fewer than four bytes, and a folder opens but cannot be read; both fail
    // the count.
    return got == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

int IsFileNewer(const char* a, const char* b) {
    FILETIME writeA{};
    FILETIME writeB{};
    // `a` is read first, so the answer is 0 when neither file's times can be read. Equal times
    // also give 0.
    if (!FileTimes(a, nullptr, nullptr, &writeA)) {
        return 0;
    }
    if (!FileTimes(b, nullptr, nullptr, &writeB)) {
        return 1;
    }
    return platform::FileTimeTicks(writeA) > platform::FileTimeTicks(writeB) ? 1 : 0;
}

int IsAnyFileNewer(const I_CUStringList* paths, const char* b) {
    if (paths == nullptr) {
        return 0;
    }
    // When the times of `b` cannot be read, the first entry whose own times can be read is enough
    // for 1.
    for (int i = 0; i < paths->GetCount(); ++i) {
        if (IsFileNewer(paths->GetAt(i), b)) {
            return 1;
        }
    }
    return 0;
}

// The joined texts are compared whole, so the order of the entries counts: "a", "b" against "b",
// "a" gives 1.
int ListsDifferNoCase(const I_CUStringList* a, const I_CUStringList* b) {
    const std::string textA = CommaText(a);
    const std::string textB = CommaText(b);
    if (textA.empty() || textB.empty()) {
        return textA.empty() == textB.empty() ? 0 : 1;
    }
    return CompareTextNoCase(textA.c_str(), textB.c_str()) == 0 ? 0 : 1;
}

int32_t FileLength(const char* path) {
    return GetOstrelDll().GetFileLen(path);
}

int FileTimes(const char* path, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    // The binding always gets three records: an outside library need not accept null ones.
    FILETIME times[3] = {};
    // The outs are filled only after this test, so a failure leaves the caller's records
    // untouched.
    if (!GetOstrelDll().GetFileTimes(path, &times[0], &times[1], &times[2])) {
        return 0;
    }
    if (creation != nullptr) {
        *creation = times[0];
    }
    if (lastAccess != nullptr) {
        *lastAccess = times[1];
    }
    if (lastWrite != nullptr) {
        *lastWrite = times[2];
    }
    return 1;
}
