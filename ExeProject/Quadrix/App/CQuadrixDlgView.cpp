#include "App/CQuadrixDlgView.h"

#include "App/CDlgWriterSelectView.h"
#include "App/Menu/CQuadrixMenuBarView.h"
#include "App/Update/CDlgVersionUpdateView.h"
#include "Dialogs/CButtonSTView.h"
#include "Dialogs/CDialogScrollerView.h"
#include "Dialogs/CMyFileComboboxView.h"
#include "Dialogs/CMyTabControlView.h"
#include "Dialogs/ChipPages/CChipPropertyPageView.h"
#include "Dialogs/WxTextView.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/CGangWriterPageView.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

constexpr const char* kRowLabels[4] = {"APROM", "LDROM", "SPI Flash", "Data Flash"};

void PumpSoon() {
    if (wxTheApp != nullptr) {
        wxTheApp->CallAfter([] { platform::PumpThreadMessages(); });
    }
}

} // namespace

CQuadrixDlgView::CQuadrixDlgView(CQuadrixDlg& dialog, std::unique_ptr<platform::IDeviceEvents> deviceEvents)
    : wxDialog(nullptr, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX),
      m_dialog(dialog), m_deviceEvents(std::move(deviceEvents)), m_timer(this) {
    m_dialog.WindowTarget().SetWakeup(&PumpSoon);

    // The menu bar stays at the top; everything below it scrolls on a screen too small for it.
    auto* outer = new wxBoxSizer(wxVERTICAL);
    m_menuBar = new CQuadrixMenuBarView(this, m_dialog.Menu(), [this](int id) {
        m_dialog.OnCommand(id);
        platform::PumpThreadMessages();
    });
    outer->Add(m_menuBar, 0, wxEXPAND);
    m_scroller = new CDialogScrollerView(this);
    // Its content sets the window's largest size, not its least: smaller, it scrolls.
    m_scroller->SetMinSize(wxSize(kSmallestSize / 2, kSmallestSize / 2));
    outer->Add(m_scroller, 1, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    BuildRows(sizer);

    // The writer page comes right after the rows in the keyboard order (it holds Start), the chip
    // page after it; on screen the chip page is on the left.
    auto* pages = new wxBoxSizer(wxVERTICAL);
    m_tabs = new CMyTabControlView(m_scroller, CQuadrixDlg::kTabId, m_dialog.Tabs());
    pages->Add(m_tabs, 0, wxEXPAND);
    m_pageArea = new wxPanel(m_scroller);
    // Sizers' least sizes: a page that needs more gets more (a window's own least size would cut
    // its controls down to nothing).
    m_pageArea->SetSizer(new wxBoxSizer(wxVERTICAL));
    m_pageArea->GetSizer()->SetMinSize(wxSize(480, 360));
    pages->Add(m_pageArea, 1, wxEXPAND | wxALL, 5);

    auto* chipInfo = new wxStaticBoxSizer(wxVERTICAL, m_scroller, "Chip Information");
    m_chipBox = chipInfo->GetStaticBox();
    m_chipName = new wxStaticText(m_chipBox, CQuadrixDlg::kChipNameId, "");
    chipInfo->Add(m_chipName, 0, wxALL, 4);
    m_packageLine = new wxStaticText(m_chipBox, CQuadrixDlg::kPackageLineId, "");
    chipInfo->Add(m_packageLine, 0, wxLEFT | wxRIGHT, 4);
    m_chipArea = new wxPanel(m_chipBox);
    auto* chipSizer = new wxBoxSizer(wxVERTICAL);
    for (int page = 0; page < CQuadrixDlg::kChipPageCount; ++page) {
        auto* view = new CChipPropertyPageView(m_chipArea, m_dialog.ChipPage(page));
        view->Hide();
        chipSizer->Add(view, 1, wxEXPAND);
        m_chipPages[static_cast<size_t>(page)] = view;
    }
    // The chip page's least size is the sizer's, not the panel's: a panel's own least size would
    // hold the page to it, and the page asks for the room its names and options need.
    chipSizer->SetMinSize(wxSize(380, 360));
    m_chipArea->SetSizer(chipSizer);
    chipInfo->Add(m_chipArea, 1, wxEXPAND | wxALL, 4);

    auto* lower = new wxBoxSizer(wxHORIZONTAL);
    lower->Add(chipInfo, 0, wxEXPAND | wxALL, 4);
    lower->Add(pages, 1, wxEXPAND | wxALL, 4);
    sizer->Add(lower, 1, wxEXPAND);
    m_scroller->SetSizer(sizer);
    SetSizer(outer);

    m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        event.Skip();
        if (event.GetEventObject() == m_tabs && m_started) {
            m_dialog.OnTabChange(event.GetSelection());
        }
    });
    Bind(wxEVT_TIMER, &CQuadrixDlgView::OnTimerEvent, this);
    Bind(wxEVT_CLOSE_WINDOW, &CQuadrixDlgView::OnCloseWindow, this);
    Bind(wxEVT_IDLE, &CQuadrixDlgView::OnIdleEvent, this);

    m_started = m_dialog.OnInitDialog(*this);
    if (!m_started) {
        return;
    }
    // The notebook's tabs are chosen by the mode; the pages show below them.
    for (int tab = 0; tab < m_dialog.Tabs().GetItemCount(); ++tab) {
        auto* empty = new wxPanel(m_tabs, wxID_ANY, wxDefaultPosition, wxSize(-1, 1));
        m_tabs->AddPage(empty, ToWx(m_dialog.Tabs().GetItemText(tab)), tab == m_dialog.Tabs().GetCurSel());
    }
    ShowState();
    FitToScreen();
    m_scroller->Scroll(0, 0);
    if (m_deviceEvents) {
        std::string error;
        CQuadrixDlg* target = &m_dialog;
        if (!m_deviceEvents->Start(
                [target](const platform::DeviceEvent& event) { target->PostDeviceEvent(event); }, &error)) {
            // The window still works; the page then checks its box only on the user's actions.
            wxLogDebug("%s", ToWx(error));
        }
    }
}

CQuadrixDlgView::~CQuadrixDlgView() {
    FinishClose();
    m_dialog.WindowTarget().SetWakeup({});
}

void CQuadrixDlgView::BuildRows(wxSizer* sizer) {
    auto* files = new wxStaticBoxSizer(wxVERTICAL, m_scroller, "File");
    wxWindow* box = files->GetStaticBox();
    for (int row = 1; row <= CQuadrixDlg::kRowCount; ++row) {
        const size_t index = static_cast<size_t>(row - 1);
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        m_checks[index] = new wxCheckBox(box, CQuadrixDlg::kCheckIds[index], kRowLabels[index],
                                         wxDefaultPosition, wxSize(100, -1));
        line->Add(m_checks[index], 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
        m_combos[index] = new CMyFileComboboxView(box, CQuadrixDlg::kComboIds[index], m_dialog.Combo(row));
        line->Add(m_combos[index], 1, wxALIGN_CENTER_VERTICAL | wxALL, 2);
        m_loads[index] =
            new CButtonSTView(box, CQuadrixDlg::kLoadIds[index], "Load...", m_dialog.LoadButton(row));
        line->Add(m_loads[index], 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
        m_opens[index] =
            new CButtonSTView(box, CQuadrixDlg::kOpenFolderIds[index], "...", m_dialog.OpenFolderButton(row));
        line->Add(m_opens[index], 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
        auto* rowSizer = new wxBoxSizer(wxVERTICAL);
        rowSizer->Add(line, 0, wxEXPAND);
        m_infos[index] = new wxStaticText(box, CQuadrixDlg::kInfoIds[index], "", wxDefaultPosition,
                                          wxDefaultSize, wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
        rowSizer->Add(m_infos[index], 0, wxEXPAND | wxLEFT, 106);
        files->Add(rowSizer, 0, wxEXPAND | wxBOTTOM, 2);
        m_rowSizers[index] = rowSizer;

        m_checks[index]->Bind(wxEVT_CHECKBOX, [this, row, index](wxCommandEvent& event) {
            m_dialog.SetRowChecked(row, event.IsChecked());
            m_dialog.OnCommand(CQuadrixDlg::kCheckIds[index]);
        });
        m_loads[index]->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) {
            m_dialog.OnCommand(CQuadrixDlg::kLoadIds[index]);
        });
        m_opens[index]->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) {
            m_dialog.OnCommand(CQuadrixDlg::kOpenFolderIds[index]);
        });
    }
    sizer->Add(files, 0, wxEXPAND | wxALL, 4);
}

CMyDialogView* CQuadrixDlgView::WriterPageView(int kind) const {
    for (const sPageView& page : m_pageViews) {
        if (page.kind == kind) {
            return page.view;
        }
    }
    return nullptr;
}

void CQuadrixDlgView::SetTimer(UINT id, UINT elapseMs) {
    if (id == CQuadrixDlg::kDeviceCheckTimer) {
        m_timer.StartOnce(static_cast<int>(elapseMs));
    }
}

void CQuadrixDlgView::KillTimer(UINT id) {
    if (id == CQuadrixDlg::kDeviceCheckTimer) {
        m_timer.Stop();
    }
}

void CQuadrixDlgView::OnTimerEvent(wxTimerEvent&) {
    m_dialog.OnTimer(CQuadrixDlg::kDeviceCheckTimer);
}

void CQuadrixDlgView::ShowState() {
    const sQuadrixDlgShown& shown = m_dialog.Shown();
    if (GetTitle() != ToWx(shown.title)) {
        SetTitle(ToWx(shown.title));
    }
    m_checks[0]->SetLabel(ToWx(shown.apromLabel));
    for (size_t index = 0; index < shown.rows.size(); ++index) {
        const sFileRowShown& row = shown.rows[index];
        m_scroller->GetSizer()->Show(m_rowSizers[index], row.visible, true);
        m_rowSizers[index]->ShowItems(row.visible);
        const bool enabled = shown.controlsEnabled && row.enabled;
        m_checks[index]->SetValue(row.checked);
        m_checks[index]->Enable(enabled);
        m_combos[index]->Enable(enabled);
        m_loads[index]->Enable(enabled);
        m_opens[index]->Enable(enabled);
        m_loads[index]->ShowTooltip();
        m_opens[index]->ShowTooltip();
        if (m_infos[index]->GetLabel() != ToWx(row.info)) {
            m_infos[index]->SetLabel(ToWx(row.info));
        }
    }
    m_tabs->Enable(shown.controlsEnabled);
    m_chipBox->SetLabel(ToWx(shown.chipCaption));
    m_chipName->SetLabel(ToWx(shown.chipName));
    m_chipName->Show(shown.chipInfoShown);
    m_packageLine->SetLabel(ToWx(shown.packageLine));
    m_packageLine->SetForegroundColour(shown.packageColour == 255 ? *wxRED : *wxBLACK);
    m_packageLine->Show(shown.chipInfoShown);
    for (int page = 0; page < CQuadrixDlg::kChipPageCount; ++page) {
        m_chipPages[static_cast<size_t>(page)]->Show(page == shown.chipPage);
    }
    for (const sPageView& page : m_pageViews) {
        page.view->Show(page.kind == shown.writerKind);
        if (auto* gang = dynamic_cast<CGangWriterPageView*>(page.view); gang != nullptr) {
            gang->ShowChip();
        }
    }
    FitChipPageToNarrowScreen();
    m_chipArea->Layout();
    m_pageArea->Layout();
    m_scroller->FitInside();
    Layout();
}

void CQuadrixDlgView::FitChipPageToNarrowScreen() {
    if (g_GlobalSetting.Mode != 1) {
        return;
    }
    // Writer mode 1 fits a screen 1024 pixels wide: the chip page gives up what it would take
    // beyond that (its cut cells show their text as tooltips).
    const wxSize content = m_scroller->GetSizer()->GetMinSize();
    const int over = ClientToWindowSize(content).x - kNarrowScreenWidth;
    if (over > 0) {
        const int room = std::max(m_chipArea->GetEffectiveMinSize().x - over, 1);
        for (CChipPropertyPageView* page : m_chipPages) {
            page->LimitWidth(room);
        }
    }
}

wxSize CQuadrixDlgView::FullSize() {
    FitChipPageToNarrowScreen();
    const wxSize content = m_scroller->GetSizer()->GetMinSize();
    return ClientToWindowSize(wxSize(content.x, content.y + m_menuBar->GetBestSize().y));
}

void CQuadrixDlgView::FitToScreen() {
    // The size that shows every control: the largest the window may take.
    m_scroller->GetSizer()->Layout();
    const wxSize full = FullSize();
    SetMinSize(wxSize(std::min(kSmallestSize, full.x), std::min(kSmallestSize, full.y)));
    SetMaxSize(full);
    // On a smaller screen the window takes the screen's work area and scrolls.
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area =
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxSize size(std::min(full.x, area.width), std::min(full.y, area.height));
    SetSize(size);
    // A window that no longer fits where it stands moves just enough to fit.
    const wxPoint at = GetPosition();
    const wxPoint inside(std::max(area.x, std::min(at.x, area.GetRight() + 1 - size.x)),
                         std::max(area.y, std::min(at.y, area.GetBottom() + 1 - size.y)));
    if (inside != at) {
        Move(inside);
    }
    m_fittedFull = full;
    m_fittedSize = GetSize();
    m_scroller->FitInside();
    Layout();
}

void CQuadrixDlgView::OnIdleEvent(wxIdleEvent& event) {
    event.Skip();
    if (!m_started || m_closing || !IsShown() || IsIconized() || IsMaximized()) {
        return;
    }
    // Only growth counts: a window that shrank with a line emptied for a run would jump back and forth.
    const wxSize full = FullSize();
    if (full.x <= m_fittedFull.x && full.y <= m_fittedFull.y) {
        return;
    }
    if (GetSize() == m_fittedSize) {
        FitToScreen();
        return;
    }
    // Resized by the user: the size stays, the largest size follows the content.
    m_fittedFull = full;
    SetMaxSize(full);
}

void CQuadrixDlgView::CreatePageWindow(const sWriterPageRow& row, CMyDialog& page) {
    if (row.makeView == nullptr) {
        return;
    }
    CMyDialogView* view = row.makeView(m_pageArea, page);
    view->Hide();
    m_pageArea->GetSizer()->Add(view, 1, wxEXPAND);
    m_pageViews.push_back({row.kind, view});
}

int CQuadrixDlgView::RunWriterSelect(CDlgWriterSelect& dialog) {
    if (m_runWriterSelect) {
        return m_runWriterSelect(dialog);
    }
    CDlgWriterSelectView view(this, dialog);
    return view.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
}

std::string CQuadrixDlgView::AskOpenFile(std::string_view title, std::string_view filter) {
    if (m_askOpenFile) {
        return m_askOpenFile(filter);
    }
    wxFileDialog chooser(this, ToWx(title), "", "", ToWx(filter), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return chooser.ShowModal() == wxID_OK ? FromWx(chooser.GetPath()) : std::string();
}

std::string CQuadrixDlgView::AskSaveFile(std::string_view title, std::string_view filter) {
    if (m_askSaveFile) {
        return m_askSaveFile(filter);
    }
    wxFileDialog chooser(this, ToWx(title), "", "", ToWx(filter), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    return chooser.ShowModal() == wxID_OK ? FromWx(chooser.GetPath()) : std::string();
}

void CQuadrixDlgView::ShowMenu() {
    if (m_menuBar != nullptr) {
        m_menuBar->Refresh();
    }
}

void CQuadrixDlgView::CreateUpdateNotice(CDlgVersionUpdate& notice) {
    if (m_notice == nullptr) {
        m_notice = new CDlgVersionUpdateView(this, notice);
    }
}

void CQuadrixDlgView::PlaceUpdateNotice() {
    if (m_notice != nullptr) {
        m_notice->Move(GetScreenPosition());
    }
}

void CQuadrixDlgView::ShowUpdateNotice() {
    if (m_notice != nullptr) {
        m_notice->ShowState();
    }
}

void CQuadrixDlgView::CloseMainWindow() {
    if (!m_started) {
        return; // the start was cancelled: the window is never shown
    }
    // From a fresh event: the close stops the pages, which delivers messages of its own.
    CallAfter([this] { Close(); });
}

void CQuadrixDlgView::ReleaseRunResults() {
    for (const sPageView& page : m_pageViews) {
        if (auto* gang = dynamic_cast<CGangWriterPageView*>(page.view); gang != nullptr) {
            gang->ReleaseResult();
        }
    }
}

void CQuadrixDlgView::Raise() {
    Iconize(false);
    Show();
    wxDialog::Raise();
}

void CQuadrixDlgView::OnCloseWindow(wxCloseEvent&) {
    FinishClose();
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        Hide();
    }
}

void CQuadrixDlgView::FinishClose() {
    if (m_closing || !m_started) {
        return;
    }
    m_closing = true;
    m_timer.Stop();
    if (m_deviceEvents) {
        m_deviceEvents->Stop();
    }
    m_dialog.OnClose();
    m_dialog.OnDestroy();
}
