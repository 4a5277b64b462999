/*
 * Works on paths as text; only ResolvePath, and ResolvePathList through it, check the disk.
 * Incoming paths are slashed first, so the searches look for "/" alone and a null counts as empty;
 * IsRootedPath tests both separators itself. MakeRelativePath and ResolvePath are counterparts:
 * one expresses an absolute path relative to a folder, the other joins such a path to the folder
 * again and can check that the target exists.
 */
#include "Common/FileIO/PathHelpers.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/Lists/C_CUStringList.h"
#include "Common/Msg/C_CUMsgHandler.h"
#include "Common/Sys/ModuleInstance.h"
#include "Platform/ModuleHandle.h"
#include "Platform/StringTable.h"

#include <cstdarg>
#include <string>
#include <string_view>

namespace {

// Without a text of its own a missing file or folder would be reported by an empty box.
const platform::StringResource kFolderMissingText(kMsgFolderMissing, "The folder '%s' does not exist.");
const platform::StringResource kFileMissingText(kMsgFileMissing, "The file '%s' does not exist.");

bool StartsWith(std::string_view text, std::string_view start) {
    // substr clamps the length, so a text shorter than `start` compares unequal instead of being
    // read past its end.
    return text.substr(0, start.size()) == start;
}

} // namespace

C_CUString CombinePath(const char* base, const char* relative) {
    std::string head = pathtext::Slashed(base);
    const std::string tail = pathtext::Slashed(relative);
    std::string_view rest = tail;
    // A base of "/" becomes empty here, and the "/" put in before the rest makes the result rooted
    // again. An empty base gives a rooted result in the same way.
    while (!head.empty() && head.back() == '/') {
        head.pop_back();
    }
    for (;;) {
        if (StartsWith(rest, "/")) {
            rest.remove_prefix(1);
        } else if (StartsWith(rest, "./")) {
            rest.remove_prefix(2);
        } else if (StartsWith(rest, "../")) {
            rest.remove_prefix(3);
            const size_t last = head.rfind('/');
            // A head without a separator keeps its one component: "a" and "../x" give "a/x".
            if (last != std::string::npos) {
                head.erase(last);
            }
        } else {
            // Only leading components are handled. An inner one, as in "x/../y", or a lone ".."
            // with no "/" after it stays in the text.
            break;
        }
    }
    return C_CUString(head + "/" + std::string(rest));
}

C_CUString AppendPath(const char* base, ...) {
    std::string path = pathtext::Slashed(base);
    va_list args;
    va_start(args, base);
    // The first null ends the list, so a null in the middle drops the parts after it.
    for (const char* part = va_arg(args, const char*); part != nullptr; part = va_arg(args, const char*)) {
        const std::string slashed = pathtext::Slashed(part);
        std::string_view more = slashed;
        // Appended to an empty base, a part therefore stays relative: "" and "/x" give "x".
        while (StartsWith(more, "/")) {
            more.remove_prefix(1);
        }
        path = pathtext::Join(path, more);
    }
    va_end(args);
    // Runs once over the whole path, so a part can cancel a component of an earlier one: "/a/b"
    // and "../c" give "/a/c".
    return C_CUString(pathtext::Canonical(path));
}

// All parts are cut into strings of their own before the first out is assigned, so `path` may
// point into one of the outs.
int SplitPathParts(const char* path, C_CUString* folder, C_CUString* name, C_CUString* extension) {
    std::string text = pathtext::Slashed(path);
    const size_t slash = text.rfind('/');
    const std::string folderPart = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
    // Searched in the file name only, so a dot in a folder name does not count. "x.tar.gz" splits
    // into "x.tar" and ".gz"; ".profile" has an empty name and is all extension.
    const size_t dot = file.rfind('.');
    if (folder != nullptr) {
        *folder = folderPart;
    }
    if (name != nullptr) {
        *name = dot == std::string::npos ? file : file.substr(0, dot);
    }
    if (extension != nullptr) {
        *extension = dot == std::string::npos ? std::string() : file.substr(dot);
    }
    return path != nullptr ? 1 : 0;
}

C_CUString GetModuleDirectory(int flag) {
    // The module's own spelling: on Linux another case is another folder.
    C_CUString folder;
    const std::string file = platform::ModuleFilePath(g_hInstance);
    SplitPathParts(file.c_str(), &folder, nullptr, nullptr);
    std::string result = folder.str();
    // Also ensures that the text is not empty, which the back() calls below rely on.
    if (result.empty() || result.front() != '/') {
        result.insert(result.begin(), '/');
    }
    // With flag 0 the root folder "/" comes back as an empty text. Values other than 0 and 1 leave
    // the text as it is.
    if (flag == 0) {
        if (result.back() == '/') {
            result.pop_back();
        }
    } else if (flag == 1 && result.back() != '/') {
        result += '/';
    }
    return C_CUString(result);
}

C_CUString GetPathHead(const char* path, int n) {
    const std::string text = pathtext::Slashed(path);
    if (n < 1 || text.empty()) {
        return C_CUString();
    }
    // `end` is the start of the current component until the n-th is reached, then the cut
    // position. "/A/B" with n = 2: the separator at 0 moves it to 1, the next one at 2 ends the
    // search, and the first two characters are "/A".
    size_t end = 0;
    for (int component = 1;; ++component) {
        const size_t slash = text.find('/', end);
        if (component == n) {
            end = slash == std::string::npos ? text.size() : slash;
            break;
        }
        if (slash == std::string::npos) {
            return C_CUString(); // fewer than n components
        }
        end = slash + 1;
    }
    // Happens only for n = 1 with a leading "/", where the first component is the empty text
    // before it.
    if (end == 0) {
        return C_CUString("/"); // the root of a rooted path
    }
    return C_CUString(text.substr(0, end));
}

bool IsRootedPath(const char* path) {
    return path != nullptr && (path[0] == '/' || path[0] == '\\');
}

void MakeRelativePath(const char* base, C_CUString& path) {
    std::string folder = pathtext::Slashed(base);
    std::string rest = pathtext::Slashed(path.c_str());
    // Closes the last folder name with "/", so the loop below compares it like the others and
    // counts it as a level.
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    const size_t folderFirst = folder.find('/');
    const size_t pathFirst = rest.find('/');
    // Compares the text before the first "/", which is empty for rooted paths. A path without any
    // separator also leaves here, in slashed form.
    if (pathFirst != folderFirst || folder.compare(0, folderFirst, rest, 0, pathFirst) != 0) {
        path = rest; // another root: nothing to be relative to
        return;
    }
    folder.erase(0, folderFirst + 1);
    rest.erase(0, pathFirst + 1);

    bool differ = false;
    // Strips equal leading components from both texts. "/a/b/" and "/a/c/f.bin" lose "a", then "b"
    // and "c" differ, leaving "b/" and "c/f.bin". Comparing the separator positions first rules
    // out names that merely begin alike.
    for (size_t next = folder.find('/'); next != std::string::npos; next = folder.find('/')) {
        // Byte for byte: a case-blind match would point at another file on Linux.
        if (rest.find('/') != next || folder.compare(0, next, rest, 0, next) != 0) {
            differ = true;
            break;
        }
        folder.erase(0, next + 1);
        rest.erase(0, next + 1);
    }
    std::string result;
    if (differ) {
        // Each "/" left in the base is one level to climb. With no difference the base is used up
        // and the rest is already relative. The folder itself without its final "/" counts as
        // differing: "/a/b" against "/a/b/" gives "../b".
        for (char c : folder) {
            if (c == '/') {
                result += "../";
            }
        }
    }
    path = result + rest;
}

void MakeRelativePathList(const char* base, const I_CUStringList* input, C_CUStringList* output) {
    if (output == nullptr) {
        return;
    }
    // Cleared before `input` is read, so the two must not be the same list.
    output->RemoveAll();
    if (input == nullptr) {
        return;
    }
    for (int i = 0; i < input->GetCount(); ++i) {
        const char* text = input->GetAt(i);
        if (text == nullptr || text[0] == '\0') {
            break;
        }
        // MakeRelativePath rewrites its argument, so it gets a copy and the input list stays
        // unchanged.
        C_CUString relative(text);
        MakeRelativePath(base, relative);
        output->Add(relative.c_str());
    }
}

int ResolvePath(const char* folder, C_CUString& path, int type, int msgMode) {
    std::string resolved = pathtext::Slashed(path.c_str());
    // Only a joined path is made canonical: a rooted "/a/../b" keeps its "..". An empty path
    // resolves to `folder` itself.
    if (resolved.empty() || resolved.front() != '/') {
        resolved = pathtext::Canonical(pathtext::Join(pathtext::Slashed(folder), resolved));
    }
    // Assigned before the check, so the caller has the resolved path even when the result is 0;
    // ResolveFields and ResolvePathList depend on this.
    path = resolved;
    switch (type) {
    case kPathTypeFile:
    case kPathTypeOptionalFile:
        if (!FileExists(path.c_str())) {
            g_MsgHandler.ShowById(msgMode, kMsgPathCaption, kMsgFileMissing, 0, path.c_str());
            return 0;
        }
        return 1;
    case kPathTypeFolder:
    case kPathTypeOptionalFolder:
        if (!IsExistingDirectory(path.c_str())) {
            g_MsgHandler.ShowById(msgMode, kMsgPathCaption, kMsgFolderMissing, 0, path.c_str());
            return 0;
        }
        return 1;
    // Text and unknown types are resolved like the others but not looked up on the disk.
    default:
        return 1;
    }
}

int ResolvePathList(const char* folder, const I_CUStringList* input, C_CUStringList* output, int type) {
    if (output == nullptr) {
        return 0;
    }
    output->RemoveAll();
    if (input != nullptr) {
        for (int i = 0; i < input->GetCount(); ++i) {
            C_CUString path(input->GetAt(i));
            // The result is dropped on purpose of the contract: each failing entry shows its own
            // box and is still added, so the final result tells only whether there are entries,
            // not whether they exist.
            ResolvePath(folder, path, type, 1);
            output->Add(path.c_str());
        }
    }
    return output->GetCount() > 0 ? 1 : 0;
}
