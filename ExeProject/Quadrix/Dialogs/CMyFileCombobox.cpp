/*
 * Keeps a bounded list of existing files and a selection, and shortens their paths for display
 * only on request. Adding or removing a file clears the cached texts before the change handler
 * runs, so a view that reads them back at once gets fresh ones. Drops and choices first update
 * this state, then go to the owner window, whose negative answer takes the selected entry out
 * again.
 */
#include "Dialogs/CMyFileCombobox.h"

#include "Common/FileIO/FileHelpers.h"

#include <algorithm>

void CMyFileCombobox::SetNotify(HWND window, int id) {
    m_hNotifyWnd = window;
    m_nNotifyId = id;
}

void CMyFileCombobox::Clear() {
    m_entries.clear();
    m_nCurSel = -1;
    Changed();
}

void CMyFileCombobox::AddFile(std::string_view path) {
    std::string text;
    // Serves as the existence test here; the shortened text is thrown away, since GetItemText
    // makes the entry's own later.
    if (CompactPath(path, text) == 0) {
        return;
    }
    if (m_entries.size() >= static_cast<size_t>(kMaxFiles)) {
        m_entries.erase(m_entries.begin());
    }
    const auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& entry) { return entry.path == path; });
    if (same != m_entries.end()) {
        m_entries.erase(same);
    }
    m_entries.push_back(Entry{std::string(path), {}});
    // Positions have shifted, so the old index could name another file; OnDropFiles selects again
    // afterwards.
    m_nCurSel = -1;
    ForgetTexts();
    Changed();
}

BOOL CMyFileCombobox::GetFile(int index, std::string& path) const {
    path.clear();
    if (index < 0 || index >= GetCount()) {
        return 0;
    }
    path = m_entries[static_cast<size_t>(index)].path;
    return 1;
}

BOOL CMyFileCombobox::RemoveFile(std::string_view path) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry& entry) { return entry.path == path; });
    if (found == m_entries.end()) {
        return 0;
    }
    m_entries.erase(found);
    m_nCurSel = -1;
    ForgetTexts();
    Changed();
    return 1;
}

BOOL CMyFileCombobox::CompactPath(std::string_view path, std::string& text) {
    const std::string file(path);
    if (FileExists(file.c_str()) == 0) {
        return 0;
    }
    text = Shortened(file);
    return 1;
}

std::string CMyFileCombobox::Shortened(std::string_view path) const {
    if (m_nDisplayWidth < 0 || !m_measure) {
        return std::string(path);
    }
    // Files of one name in different folders keep shown what tells them apart.
    std::vector<std::string> others;
    others.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        others.push_back(entry.path);
    }
    return CompactPathText(path, m_nDisplayWidth, m_measure, DifferingFolderPart(path, others));
}

// Clears every text, not just one: each depends on the width and on the other listed paths, so one
// file coming or going can alter the rest.
void CMyFileCombobox::ForgetTexts() {
    for (Entry& entry : m_entries) {
        entry.text.reset();
    }
}

void CMyFileCombobox::OnDropFiles(std::span<const std::string> paths) {
    for (const std::string& path : paths) {
        AddFile(path);
        // AddFile puts an accepted file last, so count - 1 is its index; the owner gets one
        // message for the whole drop.
        SetCurSel(GetCount() - 1);
    }
    Notify(kFilesDropped);
}

void CMyFileCombobox::OnSelChange(int index) {
    SetCurSel(index);
    Notify(kSelectionChanged);
}

std::vector<std::string> CMyFileCombobox::GetItemTexts() const {
    std::vector<std::string> texts;
    texts.reserve(m_entries.size());
    for (int index = 0; index < GetCount(); ++index) {
        texts.push_back(GetItemText(index));
    }
    return texts;
}

std::string CMyFileCombobox::GetItemText(int index) const {
    if (index < 0 || index >= GetCount()) {
        return {};
    }
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    // Filled from a const method, which is why the cached text is mutable.
    if (!entry.text) {
        entry.text = Shortened(entry.path);
    }
    return *entry.text;
}

int CMyFileCombobox::SetCurSel(int index) {
    // With 3 entries, 3 or -5 becomes -1; the handler runs only when the selection really moves.
    const int selected = index >= 0 && index < GetCount() ? index : -1;
    if (selected != m_nCurSel) {
        m_nCurSel = selected;
        Changed();
    }
    return selected;
}

void CMyFileCombobox::SetDisplayWidth(int width, TextMeasure measure) {
    const bool changed = width != m_nDisplayWidth;
    m_nDisplayWidth = width;
    m_measure = std::move(measure);
    if (!changed || m_entries.empty()) {
        return;
    }
    // Entries added before the box had its size (a window's remembered files) were shortened to
    // the width it had then: they are shortened again, when they are next shown.
    ForgetTexts();
    Changed();
}

void CMyFileCombobox::Notify(LPARAM what) {
    if (m_hNotifyWnd == nullptr) {
        return;
    }
    // Returns only once the owner has handled the message, so the selection read below is the one
    // it left.
    const LRESULT answer = SendMessageA(m_hNotifyWnd, kNotifyMessage, static_cast<WPARAM>(m_nNotifyId), what);
    if (answer < 0) {
        // The owner does not take the chosen file: it leaves the list.
        std::string path;
        if (GetFile(GetCurSel(), path) != 0) {
            RemoveFile(path);
        }
    }
}

void CMyFileCombobox::Changed() {
    if (m_onChanged) {
        m_onChanged();
    }
}
