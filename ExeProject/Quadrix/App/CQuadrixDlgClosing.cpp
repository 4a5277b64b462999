#include "App/CQuadrixDlg.h"

#include "App/Project/RowFileLists.h"
#include "App/QuadrixDlgCommon.h"
#include "App/TempFolderUsers.h"
#include "Settings/sGlobalSetting.h"
#include "Common/Log/GetAppLogger.h"
#include "Platform/RemoveTree.h"
#include "Platform/StopSource.h"
#include "Platform/UserProfile.h"

#include <string>

using namespace quadrixdlg;

void CQuadrixDlg::OnClose() {
    Trace("CQuadrixDlg::OnClose");
    if (!m_bClosed) {
        m_bClosed = true;
        // A worker may be waiting on a box that holds its reply: the stop request ends that wait
        // at once, so the pages' stops below do not wait for the box.
        platform::StopSource::Process().Request(platform::StopCause::WindowClose);
        // The table is in stop order.
        for (sPage& page : m_pages) {
            page.page->StopAll();
        }
    }
    Trace("CQuadrixDlg::OnClose, end");
}

void CQuadrixDlg::OnDestroy() {
    Trace("CQuadrixDlg::OnDestroy");
    OnClose();
    m_signalClose.reset();
    // A window that never started has no lists to keep: the user's stay as they are.
    if (m_bInitialized) {
        rowfiles::Save(platform::UserProfile(), {&Combo(1), &Combo(2), &Combo(3), &Combo(4)});
    }
    KillTimer();
    for (auto& watcher : m_watchers) {
        watcher.reset();
    }
    // Its thread may be waiting for the window to take a message: the stop delivers it.
    m_checker.Stop();
    m_pWindow = nullptr;
    m_window.Detach();
    // The temporary folders are per user and TMPDIR: another instance of ours (of another writer
    // mode) may be writing in them.
    const sGlobalSetting& setting = g_GlobalSetting;
    const size_t slash = setting.ExePath.rfind('/');
    const std::string fileName =
        slash == std::string::npos ? setting.ExePath : setting.ExePath.substr(slash + 1);
    std::string tempFolder = setting.ImportFolder;
    while (!tempFolder.empty() && tempFolder.back() == '/') {
        tempFolder.pop_back();
    }
    tempFolder = tempFolder.substr(0, tempFolder.rfind('/') == std::string::npos ? 0 : tempFolder.rfind('/'));
    if (!OtherInstanceUsesTempFolder(fileName, tempFolder)) {
        for (const std::string& folder : {setting.ImportFolder, setting.StoreDataFolder}) {
            std::string error;
            if (!folder.empty() && !platform::RemoveTree(folder, &error)) {
                GetAppLogger()->LogAt("CQuadrixDlg::OnDestroy, %s", 1, __FILE__, __LINE__, error.c_str());
            }
        }
    }
    // The window is gone: whoever asked it to close has the answer.
    m_registration.reset();
    Trace("CQuadrixDlg::OnDestroy, end");
}
