// The project INI of the main window: the four file rows (lists and enable boxes), the chip and
// the settings of the chip property page and of the writer page.
//
// A save writes everything into a temporary file beside the project and renames it over the old
// file only when every write went through, so a failed save leaves the old project as it was.
// A load empties the rows, refills them from the project's lists (missing files skipped), selects
// the last file of each row and makes it the row's current file; a row left without files has no
// current file and no watcher, so nothing stale is programmed from it.
//
// As an IProjectStore it is the export package's way to the set-up; the recent project list is
// the main window's business and stays untouched here.
#pragma once

#include "App/Export/IProjectStore.h"

#include <string>

class CQuadrixDlg;

class CQuadrixProject : public IProjectStore {
public:
    explicit CQuadrixProject(CQuadrixDlg& dialog) : m_dialog(dialog) {}

    // False with Error() set when the project could not be written; the old file is kept.
    bool SaveProject(const std::string& path) override;
    // False when there is no project file at the path (nothing changes then).
    bool LoadProject(const std::string& path) override;

    // What the last failed save could not do, and with what path.
    const std::string& Error() const { return m_error; }

private:
    CQuadrixDlg& m_dialog;
    std::string m_error;
};
