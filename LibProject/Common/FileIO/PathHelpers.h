// Joining, splitting and resolving paths, and the folder of this module.
//
// "/" is the separator. "\" is accepted in every path that comes in (files written on the old
// system carry it) and turned into "/"; every path built here uses "/". There are no drive
// letters: a path is rooted when it starts with a separator. Case is kept, and path components
// are compared byte for byte (Linux file names are case-sensitive). Texts have no length limit.
#pragma once

#include "Common/Strings/C_CUString.h"

class C_CUStringList;
class I_CUStringList;

// Path types of ResolvePath and the INI value helpers.
inline constexpr int kPathTypeText = 0;           // not a path: the value is taken as text
inline constexpr int kPathTypeFile = 3;           // an existing file (else message 0xA102)
inline constexpr int kPathTypeFolder = 4;         // an existing folder (else message 0xA101)
inline constexpr int kPathTypeOptionalFile = 5;   // as 3; list entries that fail are skipped
inline constexpr int kPathTypeOptionalFolder = 6; // as 4; list entries that fail are skipped

// Message resources of the path helpers (caption 0xA000, the path or value as the argument).
inline constexpr UINT kMsgPathCaption = 0xA000;
inline constexpr UINT kMsgFolderMissing = 0xA101;
inline constexpr UINT kMsgFileMissing = 0xA102;
inline constexpr UINT kMsgValueNotWritten = 0xA103;
inline constexpr UINT kMsgFolderNotCreated = 0xA104;
inline constexpr UINT kMsgNumberedKeyNotRemoved = 0xA105;

// base + "/" + relative, after: trailing separators of the base dropped; then, as long as one
// applies, a leading "/" or "./" of the relative path dropped, or a leading "../" dropped while
// the base loses its last component (when it still has a separator). So "/a/b/" and "../../c.txt"
// give "/c.txt". A null text counts as empty.
C_CUString CombinePath(const char* base, const char* relative);

// The base with each further part appended (leading separators of a part dropped, one "/"
// between), "." and ".." components resolved. The list of parts ends with a null.
C_CUString AppendPath(const char* base, ...) __attribute__((sentinel));

// Splits a path into folder (up to and including the last separator, "" when there is none),
// file name and extension (from the last "." of the file name on, "" when there is none). Each
// out may be null. 1; 0 for a null path (outs emptied).
int SplitPathParts(const char* path, C_CUString* folder, C_CUString* name, C_CUString* extension);

// The folder of the file of the module held in g_hInstance (the executable while it is unset),
// in its own case. flag 0: without a trailing "/"; flag 1: with one.
C_CUString GetModuleDirectory(int flag);

// The path up to (not including) the separator after its n-th component; the root of a rooted
// path is its first component and comes back as "/". Empty when the path has fewer than n
// components or n < 1. "/A/B": 1 -> "/", 2 -> "/A", 3 -> "/A/B", 4 -> "".
C_CUString GetPathHead(const char* path, int n);

// True when the path starts with "/" (or "\").
bool IsRootedPath(const char* path);

// Rewrites the absolute `path` relative to the absolute folder `base` ("/a/b/" with "/a/c/f.bin"
// gives "../c/f.bin", with "/a/b/f.bin" gives "f.bin"). Components are compared byte for byte.
// A path whose first component differs from the base's (a relative one) stays as it is.
void MakeRelativePath(const char* base, C_CUString& path);

// Clears `output`, then adds each text of `input` made relative to `base`, stopping at the first
// empty text.
void MakeRelativePathList(const char* base, const I_CUStringList* input, C_CUStringList* output);

// An empty or relative path is joined to `folder` and its "." and ".." components resolved; a
// rooted path stays. Then the check of the type (see kPathType...); a failed check shows its
// message in `msgMode` (0 silent, 1 box, 2 report, 3 console). 1, or 0 when the check fails (the
// path is resolved either way).
int ResolvePath(const char* folder, C_CUString& path, int type, int msgMode);

// Clears `output`, resolves each text of `input` against `folder` with message mode 1 and adds
// the result whether the check passed or not. 1 when the output is not empty.
int ResolvePathList(const char* folder, const I_CUStringList* input, C_CUStringList* output, int type);
