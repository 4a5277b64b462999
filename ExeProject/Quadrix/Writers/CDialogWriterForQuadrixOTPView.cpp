/*
 * Builds the controls of the OTP gang page and forwards Start, Run and the firmware update to the
 * page object. The option boxes are tied to the global settings and the page's EnableLock; when
 * the page changes these itself, it calls back so that the boxes are redrawn.
 */
#include "Writers/CDialogWriterForQuadrixOTPView.h"

#include "Dialogs/CFlowSizerView.h"
#include "Dialogs/WxTextView.h"
#include "Settings/sGlobalSetting.h"

#include <wx/button.h>
#include <wx/choice.h>

CDialogWriterForQuadrixOTPView::CDialogWriterForQuadrixOTPView(wxWindow* parent,
                                                               CDialogWriterForQuadrixOTP& page,
                                                               wxWindowID id)
    : CGangWriterPageView(parent, page, page.Frame(), id), m_writer(page) {
    sGlobalSetting& setting = g_GlobalSetting;
    auto* options = new CFlowSizerView;
    AddOption(options, kIdDownload, "Download", setting.Download);
    AddOption(options, kIdVerify, "Verify", setting.Verify);
    AddOption(options, kIdEnableLock, "Enable Lock", page.EnableLock);
    m_sizer->Add(options, 0, wxEXPAND);
    page.m_optionsChanged = [this] { ShowOptions(); };

    auto* supplyRow = new wxBoxSizer(wxHORIZONTAL);
    m_supplies = new wxChoice(this, kIdSupplyList);
    // Filled from the same array OnRun searches, so each text the user can pick matches a row
    // there.
    for (const char* command : CDialogWriterForQuadrixOTP::kSupplyCommands) {
        m_supplies->Append(command);
    }
    // Preselects a row so that Run has a command to send from the beginning.
    m_supplies->SetSelection(0);
    m_run = new wxButton(this, kIdRun, "Run");
    m_run->SetToolTip("Run this produce");
    m_run->Bind(wxEVT_BUTTON,
                [this](wxCommandEvent&) { m_writer.OnRun(FromWx(m_supplies->GetStringSelection())); });
    supplyRow->Add(m_supplies, 0, wxALL, 3);
    supplyRow->Add(m_run, 0, wxALL, 3);
    AddOperatingControl(m_supplies);
    AddOperatingControl(m_run);
    m_sizer->Add(supplyRow);

    AddUpdateFW([this] { m_writer.OnUpdateFW(); });
    AddStatusRows();
}

CDialogWriterForQuadrixOTPView::~CDialogWriterForQuadrixOTPView() {
    // The callback holds this view's address, so it is cleared before the view goes; the page must
    // therefore still exist here.
    m_writer.m_optionsChanged = {};
}

void CDialogWriterForQuadrixOTPView::OnStartClicked() {
    m_writer.OnStart();
}
