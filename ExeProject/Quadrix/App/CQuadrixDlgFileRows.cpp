/*
 * Keeps the four file rows in step with the current chip and the files the user picks. A file
 * arrives from a row's combo or from the file chooser; an APROM object file is first checked
 * against the user-interface style, then the path goes into the global settings, the mode's chip
 * steps run and the row's watcher starts on the file. Text sent back for a row lands in the shown
 * state. Rows are numbered from 1, while the shown state and the watchers are indexed from 0.
 */
#include "App/CQuadrixDlg.h"

#include "App/QuadrixDlgCommon.h"
#include "Settings/sGlobalSetting.h"
#include "Common/Log/GetAppLogger.h"
#include "Platform/Prompt.h"
#include "Writers/ChipDatabase.h"
#include "Writers/ChipRecords.h"
#include "Settings/ProgramHelpers.h"

#include <string>

using namespace quadrixdlg;

// Turning a row off also clears its check box, but turning it on does not set the box again: after
// a chip without LDROM, the next chip with one gets an enabled, unchecked row.
void CQuadrixDlg::UpdateFileRowsForChip(const sChipInfo& chip) {
    sFileRowShown& spi = m_shown.rows[kRowSPIFlash - 1];
    sFileRowShown& ldrom = m_shown.rows[kRowLDROM - 1];
    sFileRowShown& data = m_shown.rows[kRowDataFlash - 1];
    spi.enabled = chip.EmbeddedSPIFSize != 0 || chip.HasExtSPIFlash == 1;
    if (!spi.enabled) {
        spi.checked = false;
    }
    ldrom.enabled = chip.LdRomSize != 0;
    if (!ldrom.enabled) {
        ldrom.checked = false;
    }
    switch (chip.SeriesEnum) {
    case 0x400001:
    case 0x500001:
    case 0x600001:
    case 0x800001:
        data.enabled = true;
        break;
    case 0x200001:
    case 0x200002:
        data.enabled = false;
        data.checked = false;
        break;
    default:
        // A series that is neither listed above nor an ICP chip leaves the data flash row as the
        // previous chip set it.
        if (IsICPChip(chip.SeriesEnum)) {
            data.enabled = false;
            data.checked = false;
        }
        break;
    }
    // Must come after the last change to the boxes, since the flags in the settings are copied
    // from them.
    StoreFileFlags();
}

void CQuadrixDlg::StoreFileFlags() {
    for (int row = 1; row <= kRowCount; ++row) {
        RowFlag(row) = m_shown.rows[static_cast<size_t>(row - 1)].checked ? 1 : 0;
    }
}

void CQuadrixDlg::SetRowChecked(int row, bool checked) {
    if (row < 1 || row > kRowCount) {
        return;
    }
    m_shown.rows[static_cast<size_t>(row - 1)].checked = checked;
    StoreFileFlags();
}

// Any number other than the first three rows yields the data flash path, so callers check the
// range first. The reference is into the global settings: assigning to it changes them directly.
std::string& CQuadrixDlg::RowPath(int row) {
    sGlobalSetting& setting = g_GlobalSetting;
    switch (row) {
    case kRowAPROM:
        return setting.FlashFile;
    case kRowLDROM:
        return setting.LDROMFile;
    case kRowSPIFlash:
        return setting.SPIFlashFile;
    default:
        return setting.DataFlashFile;
    }
}

BYTE& CQuadrixDlg::RowFlag(int row) {
    sGlobalSetting& setting = g_GlobalSetting;
    switch (row) {
    case kRowAPROM:
        return setting.UseFlashFile;
    case kRowLDROM:
        return setting.UseLDROMFile;
    case kRowSPIFlash:
        return setting.UseSPIFlashFile;
    default:
        return setting.UseDataFlashFile;
    }
}

// The combo already holds the new selection when this runs, so a refused APROM object empties the
// row's path and info, hides the chip information and returns E_FAIL.
LRESULT CQuadrixDlg::OnFileChangeMsg(WPARAM row, LPARAM) {
    if (row < 1 || row > kRowCount) {
        return 0;
    }
    const int index = static_cast<int>(row);
    std::string path;
    Combo(index).GetFile(Combo(index).GetCurSel(), path);
    if (index == kRowAPROM && CheckObjectForUI(path) == 0) {
        // Ending the watcher ends its watch with an empty info text.
        m_watchers[0] = std::make_unique<CWatchFile>(Window(), kRowAPROM);
        m_shown.rows[0].info.clear();
        RowPath(kRowAPROM).clear();
        m_shown.chipInfoShown = false;
        Show();
        return E_FAIL;
    }
    TakeRowFile(index, path, eRowSource::Combo);
    return 0;
}

LRESULT CQuadrixDlg::OnFileInfoMsg(const std::string& text, LPARAM row) {
    if (row >= 1 && row <= kRowCount) {
        m_shown.rows[static_cast<size_t>(row - 1)].info = text;
        Show();
    }
    return 1;
}

void CQuadrixDlg::OnBtnSelectFile(int row) {
    Trace("CQuadrixDlg::OnBtnSelectFile");
    const int mode = g_GlobalSetting.Mode;
    std::string filter = "Bin & Obj Files (*.bin;*.obj)|*.bin;*.obj";
    // Mode 3 takes object files only, and so do modes 1 and 2 unless the Sonavel writer page is
    // current.
    if (mode == 3 || ((mode == 1 || mode == 2) && m_nCurrentPageKind != sWriterPageRow::kSonavelWriter)) {
        filter = "Obj Files (*.obj)|*.obj";
    }
    const std::string path =
        m_pWindow != nullptr ? m_pWindow->AskOpenFile("Open File ...", filter) : std::string();
    if (path.empty()) {
        Trace("CQuadrixDlg::OnBtnSelectFile, end");
        return;
    }
    // Checked before the combo is touched, so a refused file leaves the row with the file it had.
    if ((mode == 1 || mode == 2) && row == kRowAPROM && CheckObjectForUI(path) == 0) {
        Trace("CQuadrixDlg::OnBtnSelectFile, end");
        return;
    }
    SetRowFile(row, path);
    Trace("CQuadrixDlg::OnBtnSelectFile, end");
}

void CQuadrixDlg::SetRowFile(int row, const std::string& path) {
    if (path.empty() || !m_shown.controlsEnabled || row < 1 || row > kRowCount) {
        return;
    }
    CMyFileCombobox& combo = Combo(row);
    combo.AddFile(path);
    combo.SetCurSel(combo.GetCount() - 1);
    TakeRowFile(row, path, eRowSource::Chooser);
}

// The row must be 1 to 4 and its watcher must exist, as it is dereferenced at once; OnDestroy
// releases the watchers.
void CQuadrixDlg::TakeRowFile(int row, const std::string& path, eRowSource source) {
    CWatchFile& watcher = *m_watchers[static_cast<size_t>(row - 1)];
    // Stored before the chip steps below, which are given no path of their own.
    RowPath(row) = path;
    if (m_pWindow != nullptr) {
        m_pWindow->ReleaseRunResults();
    }
    if (row != kRowAPROM) {
        watcher.StartWatch(path);
        return;
    }
    switch (g_GlobalSetting.Mode) {
    case 1:
        ChangeSpeechChipNameFromObj();
        ChangeSpeechTessaronAndPellockMode();
        break;
    case 2:
        SpeechChipSteps();
        StartTimer();
        break;
    case 3:
        ChangeOTPChipNameFromObj();
        KillTimer();
        // A file the user chose asks the lock question only for an object of a known chip.
        if (source == eRowSource::Combo || m_nObjChipValid == 1) {
            if (CMyDialog* otp = WriterPage(sWriterPageRow::kOTPGang); otp != nullptr) {
                SendMessageA(Row(sWriterPageRow::kOTPGang)->window(*otp), WM_USER + 4, 6, 0);
            }
        }
        break;
    default:
        SpeechChipSteps();
        break;
    }
    watcher.StartWatch(path);
}

// Returns 1 for whatever it cannot judge: another mode, another extension or an object whose chip
// information cannot be read. Only a chip code that does not fit the UIStyle gives 0, after a
// warning box.
int CQuadrixDlg::CheckObjectForUI(const std::string& path) {
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.Mode != 1 && setting.Mode != 2) {
        return 1;
    }
    // Code 7 of the writer pages: lParam 1 tells the page the object is a merged (or KVD5) one.
    const auto tellPage = [this](int kind, LPARAM merged) {
        if (CMyDialog* page = WriterPage(kind); page != nullptr && Row(kind)->window != nullptr) {
            SendMessageA(Row(kind)->window(*page), WM_USER + 4, 7, merged);
        }
    };
    // Sent before any return, so a merged state reported for an earlier file does not stay on the
    // page when the new file is not merged.
    if (setting.Mode == 1) {
        if (m_nCurrentPageKind == sWriterPageRow::kKVD5) {
            tellPage(sWriterPageRow::kKVD5, 1);
        } else {
            tellPage(sWriterPageRow::kICP, 0);
        }
    } else {
        tellPage(sWriterPageRow::kK210Gang, 0);
    }
    if (!HasObjExtension(path)) {
        return 1;
    }
    sObjChipInfo info;
    if (GetChipInfoFromObjFile(path, info) != 1) {
        return 1;
    }
    const DWORD code = info.SeriesEnum;
    const char* refusal = nullptr;
    if (setting.UIStyle == 0) {
        if (!IsK210SeriesChip(code) && code != 0x900009 && code != 0x90000A && code != 0x90000C) {
            refusal = "Curent UI unsupport this object file. (not speech format?)";
        }
    } else if (setting.UIStyle == 1 || setting.UIStyle == 2) {
        // With 0x900005, writer id 4 refuses the object; another writer accepts it, and a merge
        // count of 2 sends the page a 1 over the 0 sent above. 0x900012 is the reverse: accepted
        // with writer id 4 only.
        if (code == 0x900005 || code == 0x900006 || code == 0x90000E || code == 0x90000F) {
            if (setting.WriterId == 4) {
                refusal = "Curent UI unsupport to support this object file.(not KVD5 format?)";
            } else if (info.ObjMergeCount > 1) {
                tellPage(setting.Mode == 1 ? sWriterPageRow::kICP : sWriterPageRow::kK210Gang, 1);
            }
        } else if (!(code == 0x900012 && setting.WriterId == 4)) {
            refusal = "Curent UI unsupport to support this object file.(not KVD format?)";
        }
    }
    if (refusal != nullptr) {
        MessageBoxA(Window(), refusal, "OBJ Checking", MB_OK | MB_ICONWARNING);
        return 0;
    }
    return 1;
}
