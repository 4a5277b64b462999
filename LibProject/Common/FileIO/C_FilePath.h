// Splits a path into drive, folder, file name and extension, and gives the short form of a folder
// (creating the folder first). Paths have no drive letters here, so the drive part is always
// empty; "\" is taken as "/". Parts have no length limit.
#pragma once

#include "Common/Strings/C_CUString.h"

class C_FilePath {
public:
    // Stores the path and fills the parts: folder up to and including the last "/", file name,
    // extension from the last "." of the file name on. A null or empty path empties them all.
    void Split(const char* path);

    const C_CUString& GetPath() const { return m_path; }
    const C_CUString& GetDrive() const { return m_drive; }
    const C_CUString& GetFolder() const { return m_folder; }
    const C_CUString& GetName() const { return m_name; }
    const C_CUString& GetExtension() const { return m_extension; }

    // The drive letter's number (0 for A); -30 when there is no drive, which is always here.
    signed char GetDriveNumber() const;

    // Drive, folder and file name (no extension) handed to MakeShortPath: that folder is made
    // sure to exist and its short form returned.
    C_CUString GetShortPath();
    // Drive and folder handed to MakeShortPath likewise.
    C_CUString GetShortFolder();

private:
    C_CUString m_path;
    C_CUString m_drive;
    C_CUString m_folder;
    C_CUString m_name;
    C_CUString m_extension;
    C_CUString m_result;
};

// Makes sure the folder `path` exists (a folder that cannot be created is reported in a box
// captioned "FilePath" with the system's text, and the work goes on) and puts its short form
// into `out`: Linux has no 8.3 names, so that is the path itself. Returns its length, or 0 (with
// a box, and `out` emptied) when the path does not exist.
int MakeShortPath(const char* path, C_CUString& out);
