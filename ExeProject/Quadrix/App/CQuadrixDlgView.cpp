#include "App/CQuadrixDlgView.h"

#include "App/CDlgWriterSelectView.h"
#include "App/Menu/CQuadrixMenuBarView.h"
#include "App/Update/CDlgVersionUpdateView.h"
#include "Dialogs/CButtonSTView.h"
#include "Dialogs/CDialogScrollerView.h"
#include "Dialogs/CFlowSizerView.h"
#include "Dialogs/CMyFileComboboxView.h"
#include "Dialogs/CMyTabControlView.h"
#include "Dialogs/COwnerDrawnButtonView.h"
#include "Dialogs/ChipPages/CChipPropertyPageView.h"
#include "Dialogs/WxTextView.h"
#include "Platform/SafeFileWriter.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/CGangWriterPageView.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/propgrid/propgrid.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace {

constexpr const char* kRowLabels[4] = {"APROM", "LDROM", "SPI Flash", "Data Flash"};
// Borders around the chip page's and the writer page's columns, and around the writer page.
constexpr int kColumnBorder = 4;
constexpr int kPageBorder = 5;
// The least room of the chip page and of the writer page, in lines and characters of the
// window's font, so a larger font keeps them in proportion; never more than the screen leaves.
constexpr int kAreaLines = 20;
constexpr int kChipAreaChars = 24;
constexpr int kPageAreaChars = 30;
// How long after the window first shows, how often and how many times at most it is put back
// into the work area when the window manager placed it elsewhere (a manager that insists is not
// fought for ever).
constexpr auto kPlacingTime = std::chrono::seconds(5);
constexpr int kPlacingCheckMs = 200;
constexpr int kPlacingMoves = 10;
// How often the window is fitted again for a frame the window manager changed.
constexpr int kFrameFits = 3;
// A frame wider or higher than this is a window's size read in passing, not its frame.
constexpr int kLargestFrame = 100;

void PumpSoon() {
    if (wxTheApp != nullptr) {
        wxTheApp->CallAfter([] { platform::PumpThreadMessages(); });
    }
}

} // namespace

CQuadrixDlgView::CQuadrixDlgView(CQuadrixDlg& dialog, std::unique_ptr<platform::IDeviceEvents> deviceEvents)
    : wxDialog(nullptr, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX),
      m_dialog(dialog), m_deviceEvents(std::move(deviceEvents)), m_timer(this, CQuadrixDlg::kDeviceCheckTimer),
      m_layoutReportTimer(this, CQuadrixDlg::kDeviceCheckTimer + 1),
      m_placingTimer(this, CQuadrixDlg::kDeviceCheckTimer + 2) {
    m_dialog.WindowTarget().SetWakeup(&PumpSoon);

    // The menu bar stays at the top; everything below it scrolls on a screen too small for it.
    auto* outer = new wxBoxSizer(wxVERTICAL);
    m_menuBar = new CQuadrixMenuBarView(this, m_dialog.Menu(), [this](int id) {
        m_dialog.OnCommand(id);
        platform::PumpThreadMessages();
    });
    outer->Add(m_menuBar, 0, wxEXPAND);
    m_scroller = new CDialogScrollerView(this);
    // The content takes the window's width (its rows break to it): only its height scrolls.
    m_scroller->SetScrollRate(0, CDialogScrollerView::kLineStep);
    m_scroller->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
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
    // Its least size is its sizer's, set from the screen and the font (FitContentToScreen): a page
    // that needs more gets more (a window's own least size would cut its controls down to nothing).
    m_pageArea->SetSizer(new wxBoxSizer(wxVERTICAL));
    pages->Add(m_pageArea, 1, wxEXPAND | wxALL, kPageBorder);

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
    // The chip page's least size is the sizer's, not the panel's (set in FitContentToScreen): a
    // panel's own least size would hold the page to it, and the page asks for the room its names
    // and options need.
    m_chipArea->SetSizer(chipSizer);
    chipInfo->Add(m_chipArea, 1, wxEXPAND | wxALL, 4);
    m_chipColumn = chipInfo;

    m_lower = new wxBoxSizer(wxHORIZONTAL);
    m_lower->Add(chipInfo, 0, wxEXPAND | wxALL, kColumnBorder);
    m_lower->Add(pages, 1, wxEXPAND | wxALL, kColumnBorder);
    sizer->Add(m_lower, 1, wxEXPAND);
    m_scroller->SetSizer(sizer);
    SetSizer(outer);

    m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        event.Skip();
        if (event.GetEventObject() == m_tabs && m_started) {
            m_dialog.OnTabChange(event.GetSelection());
            // The tab's page shows other controls: its rows break anew.
            LayOutContent();
        }
    });
    Bind(wxEVT_TIMER, &CQuadrixDlgView::OnTimerEvent, this, m_timer.GetId());
    Bind(wxEVT_CLOSE_WINDOW, &CQuadrixDlgView::OnCloseWindow, this);
    Bind(wxEVT_IDLE, &CQuadrixDlgView::OnIdleEvent, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { PutInWorkArea(); }, m_placingTimer.GetId());
    Bind(wxEVT_DISPLAY_CHANGED, [this](wxDisplayChangedEvent& event) {
        event.Skip();
        m_screenWidth = 0;
    });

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
    if (const char* report = std::getenv("FLASHPRESS_LAYOUT_REPORT"); report != nullptr && report[0] != '\0') {
        m_layoutReport = report;
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { WriteLayoutReport(); }, m_layoutReportTimer.GetId());
        m_layoutReportTimer.Start(500);
    }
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
        m_checks[index] = new wxCheckBox(box, CQuadrixDlg::kCheckIds[index], kRowLabels[index]);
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
        m_infoItems[index] = rowSizer->Add(m_infos[index], 0, wxEXPAND | wxLEFT, 0);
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
    AlignRowChecks();
}

void CQuadrixDlgView::AlignRowChecks() {
    int width = 0;
    for (wxCheckBox* check : m_checks) {
        check->InvalidateBestSize();
        width = std::max(width, check->GetBestSize().x);
    }
    for (size_t index = 0; index < m_checks.size(); ++index) {
        m_checks[index]->SetMinSize(wxSize(width, -1));
        // The information line starts under the file box: past the check box and the borders.
        m_infoItems[index]->SetBorder(width + 3 * 2);
    }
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

namespace {

bool SameShown(const sQuadrixDlgShown& a, const sQuadrixDlgShown& b) {
    for (size_t row = 0; row < a.rows.size(); ++row) {
        const sFileRowShown& x = a.rows[row];
        const sFileRowShown& y = b.rows[row];
        if (x.visible != y.visible || x.enabled != y.enabled || x.checked != y.checked || x.info != y.info) {
            return false;
        }
    }
    return a.title == b.title && a.apromLabel == b.apromLabel && a.chipCaption == b.chipCaption &&
           a.chipName == b.chipName && a.chipInfoShown == b.chipInfoShown && a.packageLine == b.packageLine &&
           a.packageColour == b.packageColour && a.controlsEnabled == b.controlsEnabled &&
           a.chipPage == b.chipPage && a.writerKind == b.writerKind;
}

} // namespace

void CQuadrixDlgView::ShowState() {
    const sQuadrixDlgShown& shown = m_dialog.Shown();
    // The watchers report every half second whether or not their file changed: a window with
    // nothing new to show touches nothing, or an idle window would keep redrawing its rows and
    // its page.
    if (m_lastShown && SameShown(*m_lastShown, shown)) {
        return;
    }
    m_lastShown = shown;
    bool relayout = false;
    const auto setLabel = [&relayout](wxWindow* window, const std::string& text) {
        const wxString label = ToWx(text);
        if (window->GetLabel() != label) {
            window->SetLabel(label);
            relayout = true;
        }
    };
    const auto show = [&relayout](wxWindow* window, bool visible) {
        if (window->Show(visible)) {
            relayout = true;
        }
    };
    if (GetTitle() != ToWx(shown.title)) {
        SetTitle(ToWx(shown.title));
    }
    if (m_checks[0]->GetLabel() != ToWx(shown.apromLabel)) {
        setLabel(m_checks[0], shown.apromLabel);
        AlignRowChecks();
    }
    for (size_t index = 0; index < shown.rows.size(); ++index) {
        const sFileRowShown& row = shown.rows[index];
        wxSizer* sizer = m_scroller->GetSizer();
        if (m_checks[index]->IsShown() != row.visible) {
            sizer->Show(m_rowSizers[index], row.visible, true);
            m_rowSizers[index]->ShowItems(row.visible);
            relayout = true;
        }
        const bool enabled = shown.controlsEnabled && row.enabled;
        if (m_checks[index]->GetValue() != row.checked) {
            m_checks[index]->SetValue(row.checked);
        }
        m_checks[index]->Enable(enabled);
        m_combos[index]->Enable(enabled);
        m_combos[index]->SetNoFileTip("No " + m_checks[index]->GetLabel() + " file chosen");
        m_loads[index]->Enable(enabled);
        m_opens[index]->Enable(enabled);
        m_loads[index]->ShowTooltip();
        m_opens[index]->ShowTooltip();
        if (m_infos[index]->GetLabel() != ToWx(row.info)) {
            // A line of fixed height, cut to the row's width: no layout needed.
            m_infos[index]->SetLabel(ToWx(row.info));
        }
    }
    m_tabs->Enable(shown.controlsEnabled);
    setLabel(m_chipBox, shown.chipCaption);
    setLabel(m_chipName, shown.chipName);
    show(m_chipName, shown.chipInfoShown);
    setLabel(m_packageLine, shown.packageLine);
    const wxColour packageColour = shown.packageColour == 255 ? *wxRED : *wxBLACK;
    if (m_packageLine->GetForegroundColour() != packageColour) {
        m_packageLine->SetForegroundColour(packageColour);
        m_packageLine->Refresh();
    }
    show(m_packageLine, shown.chipInfoShown);
    for (int page = 0; page < CQuadrixDlg::kChipPageCount; ++page) {
        show(m_chipPages[static_cast<size_t>(page)], page == shown.chipPage);
    }
    for (const sPageView& page : m_pageViews) {
        show(page.view, page.kind == shown.writerKind);
        if (auto* gang = dynamic_cast<CGangWriterPageView*>(page.view);
            gang != nullptr && page.kind == shown.writerKind) {
            gang->ShowChip();
        }
    }
    if (!relayout && m_shownOnce) {
        return;
    }
    m_shownOnce = true;
    LayOutContent();
}

void CQuadrixDlgView::LayOutContent() {
    ReportLayoutSoon();
    FitContentToScreen();
    m_chipArea->Layout();
    m_pageArea->Layout();
    m_scroller->FitInside();
    Layout();
}

wxRect CQuadrixDlgView::WorkArea() {
    const int display = wxDisplay::GetFromWindow(this);
    return wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
}

int CQuadrixDlgView::ScreenWidth() {
    // Asking the screen is a round trip to the display: the fits of an idle window ask often.
    if (m_screenWidth <= 0) {
        const wxRect area = WorkArea();
        // Writer mode 1 is laid out for a screen 1024 pixels wide, whatever this one is.
        m_screenWidth = area.width;
    }
    return m_screenWidth;
}

void CQuadrixDlgView::FitContentToScreen() {
    const int lineHeight = GetCharHeight();
    const int charWidth = GetCharWidth();
    const auto arrange = [&](int room, int descriptionRows) {
        // First everything whole, the writer page as narrow as its widest control.
        for (CChipPropertyPageView* page : m_chipPages) {
            page->LimitWidth(0);
            page->LimitDescriptionRows(descriptionRows);
        }
        for (const sPageView& page : m_pageViews) {
            if (CFlowSizerView::SetWidthWithin(page.view->GetSizer(), 1)) {
                page.view->InvalidateBestSize();
            }
        }
        m_chipArea->GetSizer()->SetMinSize(wxSize(std::min(kChipAreaChars * charWidth, room / 2), kAreaLines * lineHeight));
        m_pageArea->GetSizer()->SetMinSize(wxSize(0, kAreaLines * lineHeight));
        m_lower->SetOrientation(wxHORIZONTAL);
        // The chip page beside the writer page when both fit the width, else above it.
        const int chipColumn = m_chipColumn->GetMinSize().x + 2 * kColumnBorder;
        const bool stacked = m_lower->GetMinSize().x > room;
        m_lower->SetOrientation(stacked ? wxVERTICAL : wxHORIZONTAL);
        // The writer page's rows take what is left, no more than one line each needs.
        const int pageRoom = (stacked ? room : room - chipColumn) - 2 * kColumnBorder - 2 * kPageBorder;
        for (const sPageView& page : m_pageViews) {
            CFlowSizerView::SetWidthWithin(page.view->GetSizer(), 0);
            page.view->InvalidateBestSize();
            const int oneLine = page.view->GetSizer()->GetMinSize().x;
            CFlowSizerView::SetWidthWithin(page.view->GetSizer(), std::max(std::min(oneLine, pageRoom), 1));
            page.view->InvalidateBestSize();
        }
        m_pageArea->GetSizer()->SetMinSize(
            wxSize(std::max(std::min(kPageAreaChars * charWidth, pageRoom), 0), kAreaLines * lineHeight));
        // A column of its own too narrow for the chip page's texts: the page gives up the rest (its
        // cut names and options show whole as tooltips).
        const int over = m_scroller->GetSizer()->GetMinSize().x - room;
        if (over > 0) {
            const int width = std::max(m_chipArea->GetEffectiveMinSize().x - over, 1);
            for (CChipPropertyPageView* page : m_chipPages) {
                page->LimitWidth(width);
            }
        }
    };
    // The client area's width: the work area's less the frame's sides.
    const int room = ScreenWidth() - FrameSize().x;
    const auto tooHigh = [this] {
        const wxSize content = m_scroller->GetSizer()->GetMinSize();
        return ClientToWindowSize(wxSize(content.x, content.y + m_menuBar->GetBestSize().y)).y > WorkArea().height;
    };
    arrange(room, 0);
    // On a low screen the chip page's description gives its rows to the fields, down to none;
    // content still taller than the work area scrolls, and the scroll bar takes its width from
    // the rows.
    if (tooHigh()) {
        arrange(room, 1);
        if (tooHigh()) {
            arrange(room, -1);
            if (tooHigh()) {
                arrange(room - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_scroller), -1);
            }
        }
    }
}

wxSize CQuadrixDlgView::FrameSize() const {
    // A window not yet mapped may report a client area of nothing: no frame is known then.
    const wxSize client = GetClientSize();
    const wxSize frame = GetSize() - client;
    if (client.x <= 0 || client.y <= 0 || frame.x < 0 || frame.y < 0 || frame.x > kLargestFrame ||
        frame.y > kLargestFrame) {
        return wxSize(0, 0);
    }
    return frame;
}

wxSize CQuadrixDlgView::FullSize() {
    const wxSize content = m_scroller->GetSizer()->GetMinSize();
    return ClientToWindowSize(wxSize(content.x, content.y + m_menuBar->GetBestSize().y));
}

void CQuadrixDlgView::FitToScreen() {
    FitContentToScreen();
    // The size that shows every control: the largest the window may take.
    m_scroller->GetSizer()->Layout();
    const wxSize full = FullSize();
    SetMinSize(wxSize(std::min(kSmallestSize, full.x), std::min(kSmallestSize, full.y)));
    SetMaxSize(full);
    // On a smaller screen the window takes the screen's work area and scrolls.
    const wxRect area = WorkArea();
    const wxSize size(std::min(full.x, area.width), std::min(full.y, area.height));
    SetSize(size);
    if (const wxPoint at = GetPosition(), inside = PlaceInWorkArea(at, size); inside != at) {
        Move(inside);
    }
    m_fittedFull = full;
    m_fittedSize = GetSize();
    ReportLayoutSoon();
    m_scroller->FitInside();
    Layout();
}

wxPoint CQuadrixDlgView::PlaceInWorkArea(const wxPoint& at, const wxSize& size) {
    const wxRect area = WorkArea();
    // A window as wide as the work area starts at its origin: a window manager that cascades its
    // windows would push its right part off the screen.
    if (size.x >= area.width) {
        return area.GetTopLeft();
    }
    return wxPoint(std::max(area.x, std::min(at.x, area.GetRight() + 1 - size.x)),
                   std::max(area.y, std::min(at.y, area.GetBottom() + 1 - size.y)));
}

void CQuadrixDlgView::KeepInWorkArea() {
    // The window manager places the window when it first shows, where its own policy says, tells
    // the program only later, and may ignore a move or a size asked for too soon after: for a
    // while the place and size are checked and put right. After that, where the user moves it is
    // the user's choice.
    if (m_placingSince || !IsShown()) {
        return;
    }
    m_placingSince = std::chrono::steady_clock::now();
    m_placingTimer.Start(kPlacingCheckMs);
}

void CQuadrixDlgView::PutInWorkArea() {
    if (m_closing || std::chrono::steady_clock::now() - *m_placingSince > kPlacingTime ||
        m_placingMoves >= kPlacingMoves) {
        m_placingTimer.Stop();
        return;
    }
    if (!IsShown() || IsIconized() || IsMaximized()) {
        return;
    }
    // A size asked for as the window showed may have been ignored as well.
    if (m_fittedSize.x > 0 && GetSize() != m_fittedSize) {
        ++m_placingMoves;
        SetSize(m_fittedSize);
    }
    const wxPoint at = GetPosition();
    if (const wxPoint inside = PlaceInWorkArea(at, GetSize()); inside != at) {
        ++m_placingMoves;
        Move(inside);
    }
}

void CQuadrixDlgView::OnIdleEvent(wxIdleEvent& event) {
    event.Skip();
    if (!m_started || m_closing || !IsShown() || IsIconized() || IsMaximized()) {
        return;
    }
    // The window manager tells the frame's size only once the window is shown: the window is
    // fitted again for it (a few times at most: a frame that keeps changing is not chased).
    if (const wxSize frame = FrameSize(); frame != m_seenFrame) {
        m_seenFrame = frame;
        if (m_frameFits < kFrameFits) {
            ++m_frameFits;
            FitToScreen();
        }
    }
    KeepInWorkArea();
    // Only growth counts: a window that shrank with a line emptied for a run would jump back and forth.
    const wxSize full = FullSize();
    if (full.x <= m_fittedFull.x && full.y <= m_fittedFull.y) {
        return;
    }
    if (GetSize() == m_fittedSize) {
        FitToScreen();
        return;
    }
    // Resized by the user (or by the window manager): the size stays; content grown wider than
    // the window is arranged again for the screen's width (it never scrolls sideways), and the
    // largest size follows the content.
    if (full.x > GetSize().x) {
        LayOutContent();
    }
    m_fittedFull = FullSize();
    SetMaxSize(m_fittedFull);
}

void CQuadrixDlgView::CreatePageWindow(const sWriterPageRow& row, CMyDialog& page) {
    if (row.makeView == nullptr) {
        return;
    }
    CMyDialogView* view = row.makeView(m_pageArea, page);
    view->Hide();
    m_lastShown.reset(); // the next ShowState shows it when it is the page of the mode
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
    m_layoutReportTimer.Stop();
    m_placingTimer.Stop();
    if (m_deviceEvents) {
        m_deviceEvents->Stop();
    }
    m_dialog.OnClose();
    m_dialog.OnDestroy();
}

void CQuadrixDlgView::ReportLayoutSoon() {
    if (m_layoutReport.empty() || m_closing) {
        return;
    }
    // The toolkit moves the controls a moment after a layout: the reports go on for a while
    // after each change, or one written before the move would be taken for the rested one.
    m_sameLayoutReports = 0;
    if (!m_layoutReportTimer.IsRunning()) {
        m_layoutReportTimer.Start(500);
    }
}

void CQuadrixDlgView::WriteLayoutReport() {
    // A window not on the screen has no places to tell, nor one whose content the window manager
    // has not given room yet (it maps a window before it gives it its size): a report of that
    // moment, slow to make with long paths in the rows, would stand for seconds as the rested one.
    if (!IsShownOnScreen() || m_scroller->GetClientSize().x <= 1 || m_scroller->GetClientSize().y <= 1) {
        return;
    }
    std::ostringstream out;
    const auto rect = [&out](const std::string& name, const wxRect& r) {
        out << name << ' ' << r.x << ' ' << r.y << ' ' << r.width << ' ' << r.height << '\n';
    };
    // A control's text and the width it needs to show it whole, beside the width it has.
    const auto fit = [&out](const std::string& name, int need, int have, const wxString& text) {
        out << "fit " << name << ' ' << need << ' ' << have << ' ' << FromWx(text) << '\n';
    };
    const auto control = [&](const std::string& name, wxWindow* window) {
        rect(name, window->GetScreenRect());
        if (!window->GetLabel().empty()) {
            fit(name, window->GetBestSize().x, window->GetSize().x, window->GetLabel());
        }
    };
    const int display = wxDisplay::GetFromWindow(this);
    rect("screen", wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetGeometry());
    rect("workarea", WorkArea());
    rect("window", GetScreenRect());
    rect("content", m_scroller->GetScreenRect());
    // All that the content holds, the part scrolled out of view included.
    rect("virtual", wxRect(wxPoint(0, 0), m_scroller->GetVirtualSize()));
    // Each tab of the notebook where a click chooses it: the toolkit tells which tab a point is
    // on, not where a tab stands.
    std::map<int, wxRect> tabs;
    for (int y = 0; y < m_tabs->GetSize().y; y += 2) {
        for (int x = 0; x < m_tabs->GetSize().x; x += 2) {
            if (const int tab = m_tabs->HitTest(wxPoint(x, y)); tab != wxNOT_FOUND) {
                tabs[tab].Union(wxRect(m_tabs->ClientToScreen(wxPoint(x, y)), wxSize(1, 1)));
            }
        }
    }
    for (const auto& [tab, r] : tabs) {
        rect("tab" + std::to_string(tab), r);
    }
    for (int row = 1; row <= CQuadrixDlg::kRowCount; ++row) {
        const size_t index = static_cast<size_t>(row - 1);
        if (!m_combos[index]->IsShown()) {
            continue;
        }
        const std::string n = std::to_string(row);
        control("check" + n, m_checks[index]);
        rect("combo" + n, m_combos[index]->GetScreenRect());
        control("load" + n, m_loads[index]);
        control("open" + n, m_opens[index]);
        out << "room" << n << ' ' << m_combos[index]->TextRoom() << '\n';
        // Each entry as the box shows it, and as its drop-down list does with the path it tells.
        // Measuring ten long paths twice a second would keep the window busy while the window
        // manager places it: the lines are made again only when the entries or the rooms change.
        const CMyFileComboboxView& combo = *m_combos[index];
        out << "listroom" << n << ' ' << combo.ListTextRoom() << '\n';
        std::ostringstream key;
        key << combo.TextRoom() << ' ' << combo.ListTextRoom() << '\n';
        for (unsigned item = 0; item < combo.GetCount(); ++item) {
            key << FromWx(combo.GetString(item)) << '\n';
        }
        auto& [entriesKey, entries] = m_reportedEntries[index];
        if (key.str() != entriesKey) {
            std::ostringstream lines;
            for (unsigned item = 0; item < combo.GetCount(); ++item) {
                const wxString text = combo.ShownText(item);
                lines << "entry" << n << ' ' << combo.GetTextExtent(text).x << ' ' << FromWx(text) << '\n';
                const wxString listed = combo.ListText(item, combo.ListTextRoom());
                lines << "item" << n << ' ' << combo.GetTextExtent(listed).x << ' ' << FromWx(listed) << '\n';
                lines << "itemtip" << n << ' ' << FromWx(combo.ListTip(item)) << '\n';
            }
            entriesKey = key.str();
            entries = lines.str();
        }
        out << entries;
        out << "tip" << n << ' ' << FromWx(m_combos[index]->GetToolTipText()) << '\n';
    }
    for (CChipPropertyPageView* page : m_chipPages) {
        if (!page->IsShown()) {
            continue;
        }
        wxPropertyGrid* grid = page->Grid();
        rect("chipgrid", wxRect(grid->GetScreenPosition(), grid->GetClientSize()));
        const int splitter = grid->GetSplitterPosition();
        const int valueRoom = grid->GetClientSize().x - splitter;
        const auto field = [&](const std::string& name, wxPGProperty* property) {
            wxRect cell = grid->GetPropertyRect(property, property);
            cell.SetPosition(grid->ClientToScreen(grid->CalcScrolledPosition(cell.GetPosition())));
            rect(name, cell);
            // The name after its margin and its indent under its group; the value after its
            // cell's padding.
            const int depth = static_cast<int>(std::max(1u, property->GetDepth()));
            fit(name + "name",
                grid->GetMarginWidth() + (depth - 1) * grid->GetRowHeight() / 2 +
                    grid->GetTextExtent(property->GetLabel()).x,
                splitter, property->GetLabel());
            const wxString value = property->GetValueAsString();
            fit(name + "value", grid->GetTextExtent(value).x + 4, valueRoom, value);
        };
        for (int group = 0; page->GroupProperty(group) != nullptr; ++group) {
            if (page->GroupProperty(group)->IsVisible()) {
                field("chipgroup" + std::to_string(group), page->GroupProperty(group));
            }
        }
        int shown = 0;
        for (int item = 0; page->ItemProperty(item) != nullptr; ++item) {
            wxPGProperty* property = page->ItemProperty(item);
            if (property->IsVisible()) {
                field("chipfield" + std::to_string(shown++), property);
            }
        }
    }
    for (const sPageView& page : m_pageViews) {
        if (!page.view->IsShown()) {
            continue;
        }
        // Every control of the writer page a run is set up and started with.
        int shown = 0;
        std::function<void(wxWindow*)> walk = [&](wxWindow* window) {
            for (wxWindow* child : window->GetChildren()) {
                if (!child->IsShown()) {
                    continue;
                }
                const bool button = dynamic_cast<COwnerDrawnButtonView*>(child) != nullptr ||
                                    dynamic_cast<wxButton*>(child) != nullptr;
                if (button && child->GetLabel() == "Start") {
                    control("start", child);
                } else if (button || dynamic_cast<wxCheckBox*>(child) != nullptr ||
                           dynamic_cast<wxRadioButton*>(child) != nullptr ||
                           dynamic_cast<wxTextCtrl*>(child) != nullptr || dynamic_cast<wxChoice*>(child) != nullptr) {
                    control("pagecontrol" + std::to_string(shown++), child);
                }
                walk(child);
            }
        };
        walk(page.view);
    }
    // A window whose layout rests writes no more (its idle costs stay what they are without a
    // report) until its content changes again.
    if (out.str() == m_lastLayoutReport) {
        if (++m_sameLayoutReports >= 4) {
            m_layoutReportTimer.Stop();
        }
        return;
    }
    m_lastLayoutReport = out.str();
    m_sameLayoutReports = 0;
    // Written whole, then put in place (a reader never sees half a report), under the output rules
    // as every file the program writes: a diagnostic is no way to write through another user's link.
    if (std::string error; !platform::SafeFileWriter::WriteFile(m_layoutReport, out.str() + "end\n", &error)) {
        m_layoutReportTimer.Stop();
        std::fprintf(stderr, "Warning: the layout report is not written: %s\n", error.c_str());
        m_layoutReport.clear();
    }
}
