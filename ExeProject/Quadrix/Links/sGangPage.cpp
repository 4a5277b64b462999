/*
 * Passes the status, progress and device lines of gang box operations to the page's window or to
 * the console. Methods store the new value first, then PostStatus sends the colour and text
 * together, so a change to either one resends both. In console mode PostStatus does nothing, and
 * only ReportStatus and ReportProgress print. Both compare with the stored value there, so a
 * repeat stays silent.
 */
#include "Links/sGangPage.h"

#include "Common/Strings/StringFormat.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"

namespace {

void PrintLine(const char* kind, std::string_view text) {
    // The view need not end in a null byte, so its length is passed as the precision.
    ConsolePrint(FormatString("%s %.*s %s", kind, static_cast<int>(text.size()), text.data(), "\r\n"));
}

} // namespace

bool sGangPage::IsConsole() {
    return g_GlobalSetting.CommandParam.Console == 1;
}

void sGangPage::PostStatus() {
    if (!IsConsole()) {
        platform::PostMessageWithPayload(hWnd, kPageMessage, kCodeStatus, static_cast<LPARAM>(dwStatusColor),
                                         strStatus);
    }
}

void sGangPage::ReportStatus(std::string_view text, BOOL information) {
    if (IsConsole()) {
        // What differs is stored and printed, an empty text too: the next equal text then prints
        // again instead of being taken for the one still shown.
        if (text != strStatus) {
            strStatus = text;
            PrintLine(information == 1 ? kConsoleInformation : kConsoleError, text);
        }
        return;
    }
    strStatus = text;
    PostStatus();
}

void sGangPage::ClearStatus() {
    // Also lets a console print the same text again later.
    strStatus.clear();
    PostStatus();
}

void sGangPage::SetStatusColor(DWORD color) {
    dwStatusColor = color;
    PostStatus();
}

void sGangPage::ShowStatus(std::string_view text, DWORD color) {
    // Set before the report, so the single message carries the new colour with the new text.
    dwStatusColor = color;
    ReportStatus(text, color == kRed ? 0 : 1);
}

void sGangPage::ReportProgress(int percent) {
    if (percent == nPercent) {
        return;
    }
    // Starts at 0, so a first report of 0 is silent.
    nPercent = percent;
    strPercent = FormatString("%d %%", percent);
    if (IsConsole()) {
        PrintLine(kConsoleProgress, strPercent);
        return;
    }
    platform::PostMessageWithPayload(hWnd, kPageMessage, kCodeProgress, percent, strPercent);
    PostStatus();
}

void sGangPage::ResetProgress() {
    // Reported only when the progress was not already 0.
    ReportProgress(0);
}

void sGangPage::SetBusy(bool busy) {
    bBusy = busy;
    PostStatus();
}

void sGangPage::PostDeviceInfo() {
    if (!IsConsole()) {
        platform::PostMessageWithPayload(hWnd, kPageMessage, kCodeDeviceInfo, 0,
                                         strFirmwareLine + "\n" + strSPIFlash1Line + "\n" + strSPIFlash2Line);
    }
}

void sGangPage::EnableControls(bool enable) {
    if (!IsConsole()) {
        // SendMessageA returns only after the window has handled the message, so the caller waits
        // for the window's thread here.
        SendMessageA(hWnd, kPageMessage, kCodeControls, enable ? 1 : 0);
    }
}

void sGangPage::ClearDeviceInfo() {
    strFirmwareLine.clear();
    strSPIFlash1Line.clear();
    strSPIFlash2Line.clear();
}
