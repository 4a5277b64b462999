/*
 * Turns the tool's callbacks into reports on the frame's page record, dropping repeated status and
 * phase values so the window isn't flooded. Console runs print text lines and skip colour reports.
 */
#include "Writers/CToolPageReports.h"

#include "Common/Strings/StringFormat.h"
#include "Settings/ProgramHelpers.h"

#include <string>

void CToolPageReports::Message(std::string_view text) {
    sGangPage& page = m_frame.Page();
    // Set before the comparison below, so a line equal to the current status still counts as
    // written in this run.
    m_bWritten = true;
    if (sGangPage::IsConsole()) {
        page.strStatus = text;
        ConsolePrint(FormatString("%s %.*s %s", kConsoleInformation, static_cast<int>(text.size()),
                                  text.data(), kConsoleLineEnd));
        return;
    }
    if (page.strStatus != text) {
        page.ReportStatus(text, 1);
    }
}

void CToolPageReports::Status(int value) {
    if (value == m_nLastStatus || sGangPage::IsConsole()) {
        return;
    }
    m_nLastStatus = value;
    sGangPage& page = m_frame.Page();
    // Posts the current text again. The copy keeps the argument from pointing into the very field
    // being reported.
    page.ReportStatus(std::string(page.strStatus), 1);
}

void CToolPageReports::Progress(int percent) {
    m_frame.Page().ReportProgress(percent);
}

void CToolPageReports::Result(int value) {
    // The last value starts at 0, so an ending without a beginning is ignored.
    if (value == m_nLastResult) {
        return;
    }
    m_nLastResult = value;
    m_frame.Page().SetBusy(value == 1);
}

void CToolPageReports::Report(std::string_view text, BOOL information) {
    m_frame.Page().ReportStatus(text, information);
}

void CToolPageReports::ClearBusy() {
    // Forgetting the last value lets the next run's 1 count as a change, even if this run never
    // reported 0.
    m_nLastResult = 0;
    if (m_frame.Page().bBusy) {
        m_frame.Page().SetBusy(false);
    }
}

void CToolPageReports::SetStatusColor(DWORD color) {
    sGangPage& page = m_frame.Page();
    if (page.dwStatusColor == color) {
        return;
    }
    page.dwStatusColor = color;
    if (!sGangPage::IsConsole()) {
        page.ReportStatus(std::string(page.strStatus), 1);
    }
}
