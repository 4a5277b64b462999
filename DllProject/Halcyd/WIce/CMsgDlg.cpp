/*
 * Keeps the state of the firmware note and forwards its steps. Open, Percent and Close change the
 * fields under the lock, let go of it, tell the console note and last the dialog runner, so a
 * reader woken by that signal finds the new texts. Close leaves the texts and the open count as
 * they were.
 */
#include "WIce/CMsgDlg.h"

#include "Common/Strings/StringFormat.h"
#include "Dialogs/C_DialogRunner.h"

void CMsgDlg::Open(std::string_view text) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        ++m_opened;
        m_title = "Updating system F/W ......";
        // The flag is read here, so SetIcpFlag has to come before Open to have an effect on this
        // note.
        m_warning = m_icp ? kIcpWarning : kIceWarning;
        m_percent = "0%";
    }
    // Called outside the lock: m_lock is not recursive, and a listener that took a Snapshot on
    // this thread would deadlock.
    C_ConsoleIceNote::Instance().Open(text);
    C_DialogRunner::NoteChanged(*this);
}

void CMsgDlg::Percent(int percent) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_percent = FormatString("%d%%", percent);
    }
    C_ConsoleIceNote::Instance().Percent(percent);
    C_DialogRunner::NoteChanged(*this);
}

void CMsgDlg::Close() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = false;
    }
    C_ConsoleIceNote::Instance().Close();
    C_DialogRunner::NoteChanged(*this);
}

CMsgDlg::Shown CMsgDlg::Snapshot() const {
    // One lock covers the four fields, so they belong to the same step; separate getter calls
    // could straddle two.
    std::lock_guard<std::mutex> guard(m_lock);
    return Shown{m_open, m_title, m_warning, m_percent};
}

bool CMsgDlg::IsOpen() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
}

std::string CMsgDlg::Title() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_title;
}

std::string CMsgDlg::Warning() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_warning;
}

std::string CMsgDlg::PercentText() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_percent;
}

int CMsgDlg::Opened() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_opened;
}
