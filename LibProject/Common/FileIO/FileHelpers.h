// Testing, creating, deleting and measuring files and folders.
//
// "\" in a path is taken as "/". A path that does not exist is never an error here: the tests
// answer 0.
#pragma once

#include "Common/Strings/C_CUString.h"
#include "Platform/FileTime.h"

#include <cstdint>

class I_CUStringList;

// 1 when the path is not empty and names an existing file (anything but a folder), else 0.
int FileExists(const char* path);

// Nonzero when the path names an existing folder.
int IsExistingDirectory(const char* path);

// 0 for an empty path; an existing file: 1 when it was deleted, 0 when it could not be; 2 when
// there is no such file.
int DeleteFileIfExists(const char* path);

// Creates the folder and every missing folder above it. 1, or 0 at the first folder that cannot
// be created or when an existing part of the path is a file.
int CreateFolderTree(const char* path);

// The same; kept for the callers of the long-path form, which a Linux path does not need.
int CreateFolderTreeLong(const char* path);

// 1 when the folder exists or could be created; else message box 0xA104 with the path and 0.
int EnsureFolder(const char* path);

// The first of "name[1].ext" ... "name[99].ext" (same folder) that does not exist, into
// `numbered`: true, or false (and `numbered` unchanged) when all 99 exist.
bool MakeNumberedFileName(const char* path, C_CUString& numbered);

// True when the first four bytes are 0x7F "ELF"; a file that cannot be read is not one.
bool IsElfFile(const char* path);

// 0 when the times of `a` cannot be read; 1 when those of `b` cannot; else 1 when a was last
// written later than b, 0 otherwise.
int IsFileNewer(const char* a, const char* b);

// 1 when IsFileNewer holds for any path of the list (a null list holds none).
int IsAnyFileNewer(const I_CUStringList* paths, const char* b);

// Compares the two lists joined with commas, ASCII case ignored: 0 equal, 1 different. Two empty
// (or null) lists are equal; an empty one and another are different.
int ListsDifferNoCase(const I_CUStringList* a, const I_CUStringList* b);

// The file's length in bytes through the module's file-attribute binding (C_OstrelDll): -1 when
// the file cannot be opened (or is too long to be told in 31 bits).
int32_t FileLength(const char* path);

// The file's times through the same binding; each out may be null. Nonzero when they were read.
int FileTimes(const char* path, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
