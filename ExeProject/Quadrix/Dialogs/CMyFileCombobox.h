// The recent-file list of one file row of the main dialog: at most ten entries, oldest first,
// newest last, no two with the same path. Each entry keeps its full path and the text shown
// for it (the path shortened to the list's width). The row tells its owner window when files
// were dropped on it or an entry was chosen, and drops the chosen entry again when the owner
// refuses it (a negative answer).
//
// A text is shortened when it is first asked for after the width or the list changed, not at
// each change: a box is resized many times while its window is laid out, and shortening ten
// long paths at every size would hold the window up for seconds while the window manager
// places it (it then kept a size from the middle of the opening: a title bar with no content).
//
// This is the control's state and behaviour; CMyFileComboboxView shows it in a combo box and
// forwards the user's selections and drops. User-interface thread only.
#pragma once

#include "Dialogs/PathCompaction.h"
#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CMyFileCombobox {
public:
    static constexpr int kMaxFiles = 10;
    // Sent (not posted) to the owner: wParam the owner's id for the row, lParam what happened.
    static constexpr UINT kNotifyMessage = WM_USER + 1;
    static constexpr LPARAM kFilesDropped = 1;
    static constexpr LPARAM kSelectionChanged = 2;

    CMyFileCombobox() = default;
    virtual ~CMyFileCombobox() = default;
    CMyFileCombobox(const CMyFileCombobox&) = delete;
    CMyFileCombobox& operator=(const CMyFileCombobox&) = delete;

    // The window told of drops and selections, and the id passed back to it as wParam.
    virtual void SetNotify(HWND window, int id);
    // Forgets every entry; nothing is selected.
    virtual void Clear();
    // Makes an existing file the newest entry (moving it there when it is listed already, and
    // dropping the oldest entry when the list is full). A file that does not exist is ignored.
    virtual void AddFile(std::string_view path);
    // The path of the entry at `index` (0 is the oldest): 1; else 0 with `path` emptied.
    virtual BOOL GetFile(int index, std::string& path) const;
    // Removes the first entry with exactly this path; nothing stays selected. 1, or 0 when no
    // entry has it (the list is then untouched).
    virtual BOOL RemoveFile(std::string_view path);
    // The text shown for an existing file, shortened to the display width (keeping what tells it
    // apart from listed files of the same name): 1; 0 when the file does not exist (`text`
    // untouched).
    virtual BOOL CompactPath(std::string_view path, std::string& text);

    // What the user did, forwarded by the view.
    // Files dropped on the row, in the drop's order: each is added and the newest selected, then
    // the owner is told (kFilesDropped).
    void OnDropFiles(std::span<const std::string> paths);
    // The user chose the entry at `index`; the owner is told (kSelectionChanged).
    void OnSelChange(int index);

    // The list as the combo box shows it.
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    std::vector<std::string> GetItemTexts() const;
    // The text shown for the entry at `index`; empty when there is none.
    std::string GetItemText(int index) const;
    int GetCurSel() const { return m_nCurSel; }
    // Selects an entry (-1 for none); returns the index, or -1 when it is out of range.
    int SetCurSel(int index);

    // The width entries are shortened to and how texts are measured; the entries are shortened
    // again when the width changes. Until a view sets it, entries show their whole path.
    void SetDisplayWidth(int width, TextMeasure measure);
    // Called after the entries or the selection changed, so the view can show them.
    void SetChangeHandler(std::function<void()> handler) { m_onChanged = std::move(handler); }

private:
    struct Entry {
        std::string path;
        // The path shortened to the display width; none until it is asked for.
        mutable std::optional<std::string> text;
    };

    // Tells the owner; on a negative answer drops the selected entry.
    void Notify(LPARAM what);
    void Changed();
    // The path shortened to the display width, keeping what tells it apart from the entries.
    std::string Shortened(std::string_view path) const;
    // The entries' texts are shortened again when next asked for.
    void ForgetTexts();

    HWND m_hNotifyWnd = nullptr;
    int m_nNotifyId = 0;
    std::vector<Entry> m_entries;
    int m_nCurSel = -1;
    int m_nDisplayWidth = -1; // -1: no limit
    TextMeasure m_measure;
    std::function<void()> m_onChanged;
};
