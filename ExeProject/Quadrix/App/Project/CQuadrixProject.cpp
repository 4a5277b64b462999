/*
 * Moves the main window's set-up to and from an INI file, taking every value from the dialog and
 * giving it back there. Saving writes the chip name, row lists and enable flags itself, then lets
 * the chip page and the writer page add their settings to the same temporary file, and finishes
 * with the rename. Loading goes in dependent steps: row files, enable flags, row selections with
 * their watchers, then the chip, then the two pages, and last the window refresh. Both directions
 * pick the chip page by the series held in g_GlobalSetting.CurrentChip at that moment.
 */
#include "App/Project/CQuadrixProject.h"

#include "App/CQuadrixDlg.h"
#include "App/Project/RowFileLists.h"
#include "Common/FileIO/CZoIniFile.h"
#include "Common/Log/GetAppLogger.h"
#include "Platform/IniDocument.h"
#include "Platform/PathBasics.h"
#include "Platform/PrivateProfile.h"
#include "Platform/ProtectedLinks.h"
#include "Platform/Prompt.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/UniqueTempFile.h"
#include "Platform/WholeFile.h"
#include "Settings/sGlobalSetting.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kChipSection = "CHIP_INFO";
constexpr const char* kChipKey = "Chip_Name";
constexpr const char* kEnableKey = "Enable";

void ShowUnknownSeries(HWND window, DWORD series) {
    char text[64];
    std::snprintf(text, sizeof text, "UnKnow Series Type: %X", static_cast<unsigned>(series));
    MessageBoxA(window, text, "", MB_OK);
}

// The temporary file beside `target` that the save writes; removed unless it replaced the target.
class TempProjectFile {
public:
    // The temporary name lies in the target's own folder, because rename cannot cross file
    // systems. A target "/a/b.ini" gives the prefix "/a/.b.ini." and a bare "b.ini" gives
    // "./.b.ini."; the leading dot hides the file from plain listings.
    explicit TempProjectFile(const std::string& target) {
        const size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        // Made through the one output open: another user's link on the way is refused, named.
        const int fd = platform::OpenUniqueOutput(folder + "/." + name + ".", {}, m_path, m_error);
        // An empty path is the mark of failure: SaveProject tests it, and the destructor then has
        // nothing to remove.
        if (fd < 0) {
            m_path.clear();
            return;
        }
        // The project gets the old file's permissions when it was the writer's own, else a new
        // file's: another user's 0666 project must not make ours writable by all.
        struct stat old {};
        // The mask 07777 drops the file type bits of st_mode and keeps the permission bits.
        // Without an old file of this user, a umask of 022 gives 0644.
        const mode_t mode = ::stat(target.c_str(), &old) == 0 && old.st_uid == ::geteuid()
                                ? (old.st_mode & 07777)
                                : (0666 & ~platform::CurrentUmask());
        ::fchmod(fd, mode);
        ::close(fd);
    }
    // Runs on every return of SaveProject, so each failed save cleans up here without code of its
    // own.
    ~TempProjectFile() {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    // A copy would hold the same path, and the first of the two to be destroyed would unlink the
    // file the other still needs.
    TempProjectFile(const TempProjectFile&) = delete;
    TempProjectFile& operator=(const TempProjectFile&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }
    // On success the path is cleared, which disarms the destructor. On failure it stays set, so
    // the temporary file is still removed.
    bool RenameOver(const std::string& target) {
        if (::rename(m_path.c_str(), target.c_str()) != 0) {
            m_error = "cannot replace it: " + std::string(std::strerror(errno));
            return false;
        }
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
    std::string m_error;
};

} // namespace

// Nothing touches the target before the final rename. The old error text is cleared first, so
// Error() speaks of this save alone.
bool CQuadrixProject::SaveProject(const std::string& path) {
    m_error.clear();
    CQuadrixDlg& dialog = m_dialog;
    const std::string target = platform::ToSlashPath(path);
    TempProjectFile temp(target);
    if (temp.Path().empty()) {
        m_error = "Cannot create a temporary project file beside " + target + ": " + temp.Error();
        return false;
    }
    // This object and the PrivateProfile below address the same temporary file: the pages write
    // through this one, the rows and the chip name through the other.
    CZoIniFile ini(temp.Path());
    // The first value that could not be stored, with its cause.
    std::string cause;
    const platform::PrivateProfile project(temp.Path());
    // Only the first failure's cause is kept, since later ones often follow from it. The result
    // goes back to the caller, which gathers it in `written`.
    const auto store = [&](const char* section, const std::string& key, const std::string& value) {
        std::string error;
        if (project.Write(section, key, value, &error)) {
            return true;
        }
        if (cause.empty()) {
            cause = "[" + std::string(section) + "] " + key + ": " + error;
        }
        return false;
    };
    bool written = store(kChipSection, kChipKey, dialog.Shown().chipName);
    for (int row = 1; row <= CQuadrixDlg::kRowCount; ++row) {
        // Rows count from 1 in the dialog's calls, while the section and row arrays count from 0.
        const size_t index = static_cast<size_t>(row - 1);
        const char* section = rowfiles::kSections[index];
        const std::vector<std::string> list = rowfiles::ListOf(dialog.Combo(row));
        // The temporary file starts out new, so a short list needs no emptying of the places after
        // it.
        for (size_t entry = 0; entry < list.size(); ++entry) {
            // The store call stands left of the &&, so it runs even after an earlier failure, and
            // one failure keeps `written` false to the end.
            written = store(section, rowfiles::EntryKey(static_cast<int>(entry)), list[entry]) && written;
        }
        written = store(section, kEnableKey, dialog.Shown().rows[index].checked ? "1" : "0") && written;
    }
    const DWORD series = g_GlobalSetting.CurrentChip.SeriesEnum;
    const int chipPage = CQuadrixDlg::ChipPageFor(series);
    // A negative page number means the series has no chip page. The user is told, and the save
    // goes on without those settings.
    if (chipPage >= 0) {
        dialog.ChipPage(chipPage).SaveConfig(ini);
    } else {
        ShowUnknownSeries(dialog.Window(), series);
    }
    if (CMyDialog* writer = dialog.WriterPage(dialog.WantedKind()); writer != nullptr) {
        writer->SaveConfig(ini);
    }
    // Tested before the target is looked at, so an incomplete temporary file never gets as far as
    // the rename.
    if (!written) {
        m_error = "Cannot write the project " + target + ": a value could not be stored (" + cause + ")";
        return false;
    }
    // Another user's file planted under the name in a shared sticky folder is not replaced.
    if (std::string refusal; !platform::PassesOutputRules(target, &refusal)) {
        m_error = "Cannot replace the project " + target + ": " + refusal;
        return false;
    }
    if (!temp.RenameOver(target)) {
        m_error = "Cannot replace the project " + target + ": " + temp.Error();
        return false;
    }
    return true;
}

// The checks at the top come before any change to the dialog. Past them the rows are emptied and
// refilled, so there is no way back to the former set-up.
bool CQuadrixProject::LoadProject(const std::string& path) {
    CQuadrixDlg& dialog = m_dialog;
    const std::string file = platform::ToSlashPath(path);
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // The rows' paths are read as they stand: a ';' in a file name is no comment.
    std::string content;
    if (platform::ReadWholeFile(file, content) != platform::ReadStatus::Ok) {
        content.clear();
    }
    const platform::IniDocument document = platform::IniDocument::Parse(content);
    // A missing key reads as an empty string, which the callers take as no file, an unchecked row
    // or no chip name.
    const auto read = [&](const char* section, const std::string& key) {
        char buffer[4096] = {};
        const DWORD length =
            platform::GetProfileString(document, section, key.c_str(), "", buffer, sizeof buffer);
        return std::string(buffer, length);
    };

    for (int row = 1; row <= CQuadrixDlg::kRowCount; ++row) {
        const char* section = rowfiles::kSections[static_cast<size_t>(row - 1)];
        CMyFileCombobox& combo = dialog.Combo(row);
        combo.Clear();
        // All places are tried, since a gap does not end the list: with FILE1 missing on disk,
        // FILE0 and FILE2 are still added and become neighbours in the row.
        for (int entry = 0; entry < rowfiles::kMaxEntries; ++entry) {
            const std::string value = read(section, rowfiles::EntryKey(entry));
            struct stat entryInfo {};
            if (!value.empty() && ::stat(value.c_str(), &entryInfo) == 0 && S_ISREG(entryInfo.st_mode)) {
                combo.AddFile(value);
            }
        }
    }
    for (int row = 1; row <= CQuadrixDlg::kRowCount; ++row) {
        const char* section = rowfiles::kSections[static_cast<size_t>(row - 1)];
        // Only a value that atoi reads as 1 checks the row; an absent key gives 0 and unchecks it.
        dialog.SetRowChecked(row, std::atoi(read(section, kEnableKey).c_str()) == 1);
    }
    // Needs the filled rows of the first loop. The saved list has the selected file last, so files
    // A, B, C with B selected come back as A, C, B, and index 2 selects B again.
    for (int row = 1; row <= CQuadrixDlg::kRowCount; ++row) {
        CMyFileCombobox& combo = dialog.Combo(row);
        std::unique_ptr<CWatchFile>& watcher = dialog.m_watchers[static_cast<size_t>(row - 1)];
        std::string selected;
        if (combo.GetCount() > 0) {
            combo.SetCurSel(combo.GetCount() - 1);
            combo.GetFile(combo.GetCount() - 1, selected);
        }
        // Set for an empty row too, so the path of the former project does not stay behind.
        dialog.RowPath(row) = selected;
        if (selected.empty()) {
            // Ending the watcher ends its watch with an empty info text.
            watcher = std::make_unique<CWatchFile>(dialog.Window(), row);
            dialog.m_shown.rows[static_cast<size_t>(row - 1)].info.clear();
        } else {
            watcher->StartWatch(selected);
        }
    }

    // Must come before the series and the wanted writer kind are read below, as both are meant to
    // describe the project's chip and not the one shown before.
    dialog.SelectChip(read(kChipSection, kChipKey));
    CZoIniFile ini = CZoIniFile::Loaded(file);
    const DWORD series = g_GlobalSetting.CurrentChip.SeriesEnum;
    const int chipPage = CQuadrixDlg::ChipPageFor(series);
    if (chipPage >= 0) {
        dialog.ChipPage(chipPage).LoadConfig(ini);
    } else {
        ShowUnknownSeries(dialog.Window(), series);
    }
    // A null page means there is no writer page for this kind, and its settings are skipped.
    if (CMyDialog* writer = dialog.WriterPage(dialog.WantedKind()); writer != nullptr) {
        writer->LoadConfig(ini);
    }
    // Comes last, when rows, chip and pages all hold the loaded values.
    dialog.ModeRefresh();
    dialog.Show();
    return true;
}
