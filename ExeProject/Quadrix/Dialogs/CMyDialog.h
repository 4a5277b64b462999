// The base of every page and of the main dialog: five operations through which the main dialog
// drives whichever page serves the current chip or writer without knowing its class. Each page
// overrides only what it supports; the defaults do nothing, so any of them may be called on any
// page. The page's window is its view (CMyDialogView), which holds the page and shows it.
//
// Calling order the main dialog keeps: InitializeDialog once the page's window exists, and before
// SaveConfig, LoadConfig or EnableConfig; StopAll while the window still exists. All five run on
// the user-interface thread.
#pragma once

class CZoIniFile;

class CMyDialog {
public:
    CMyDialog() = default;
    virtual ~CMyDialog() = default;
    CMyDialog(const CMyDialog&) = delete;
    CMyDialog& operator=(const CMyDialog&) = delete;

    // Builds or refreshes the page's contents (a chip page builds its grid on the first call and
    // applies its default configuration on every call).
    virtual void InitializeDialog() {}
    // Stops the page's worker and device activity.
    virtual void StopAll() {}
    // Writes the page's settings into the project INI file that `ini` holds the path of.
    virtual void SaveConfig(CZoIniFile& ini) { (void)ini; }
    // Reads the same settings back through `ini`.
    virtual void LoadConfig(CZoIniFile& ini) { (void)ini; }
    // Unlocks (true) or locks (false) the page's editable settings, e.g. while a device runs.
    virtual void EnableConfig(bool enable) { (void)enable; }
};
