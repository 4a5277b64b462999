// The writer choice of writer mode 1: which of the ICP writer, the OTP/USB writer tools, the
// Sonavel writer tool and the KVD5 writer serves the window. The list and its note follow the UI
// style and which console tools are installed; OK maps the chosen caption to the writer id and
// reads the "don't ask me" box. CDlgWriterSelectView shows it as dialog 189.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDlgWriterSelect {
public:
    static constexpr int kIdCombo = 1106;
    static constexpr int kIdNote = 1107;
    static constexpr int kIdRemember = 1109;

    CDlgWriterSelect() = default;

    // Fills the list and the note and preselects by the current writer id. The tools are probed
    // here: their runners tell whether each is installed.
    void OnInitDialog();
    // The chosen caption into the writer id (UI styles 0 and 1) and the box into the remember
    // flag.
    void OnOK();

    const std::vector<std::string>& Items() const { return m_items; }
    const std::string& Note() const { return m_note; }
    int GetCurSel() const { return m_nCurSel; }
    // The view's selection and check box, read by OnOK.
    void SetCurSel(int index) { m_nCurSel = index; }
    bool m_bChecked = false;
    // Nonzero: the choice is remembered and not asked again at start.
    int32_t m_bRemember = 0;

private:
    void Add(const char* caption, const char* noteLine);
    int Find(const std::string& caption) const;

    std::vector<std::string> m_items;
    std::string m_note;
    int m_nCurSel = -1;
};
