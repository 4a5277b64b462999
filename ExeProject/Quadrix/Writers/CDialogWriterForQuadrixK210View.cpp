#include "Writers/CDialogWriterForQuadrixK210View.h"

#include "App/sGlobalSetting.h"
#include "Dialogs/CMyEditView.h"
#include "Dialogs/WxTextView.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>

CDialogWriterForQuadrixK210View::CDialogWriterForQuadrixK210View(wxWindow* parent,
                                                                 CDialogWriterForQuadrixK210& page,
                                                                 wxWindowID id)
    : CGangWriterPageView(parent, page, page.Frame(), id), m_writer(page) {
    sGlobalSetting& setting = g_GlobalSetting;
    m_askUploadPath = [this] { return AskUploadPathWithDialog(); };

    auto* options = new wxBoxSizer(wxHORIZONTAL);
    AddOption(options, kIdErase, "Erase", setting.Erase);
    AddOption(options, kIdDownload, "Download", setting.Download);
    AddOption(options, kIdVerify, "Verify", setting.Verify);
    wxCheckBox* store = AddOption(options, kIdStore, "Store Middle Data", setting.Store);
    m_openDirectory = new wxHyperlinkCtrl(this, kIdOpenDirectory, "Open Directory",
                                          "file://" + ToWx(setting.StoreDataFolder));
    m_openDirectory->Show(setting.Store == 1);
    options->Add(m_openDirectory, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    store->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        m_openDirectory->Show(event.IsChecked());
        Layout();
    });
    m_sizer->Add(options);

    auto* modeRow = new wxBoxSizer(wxHORIZONTAL);
    const wxString modes[] = {"Program all data", "Program only boot loader"};
    m_programMode = new wxChoice(this, kIdProgramMode, wxDefaultPosition, wxDefaultSize, 2, modes);
    m_programMode->SetSelection(0);
    modeRow->Add(m_programMode, 0, wxALL, 3);
    AddOperatingControl(m_programMode);
    m_sizer->Add(modeRow);
    m_programModeRow = modeRow;
    m_sizer->Show(m_programModeRow, m_frame.Shown().OptionRowShown, true);

    auto* uploadRow = new wxBoxSizer(wxHORIZONTAL);
    uploadRow->Add(new wxStaticText(this, wxID_ANY, "Upload: Size 0x"), 0, wxALIGN_CENTER_VERTICAL | wxALL,
                   3);
    auto* uploadSize = new CMyEditView(this, kIdUploadSize, page.m_UploadSizeEdit);
    uploadRow->Add(uploadSize, 1, wxALL, 3);
    uploadRow->Add(new wxStaticText(this, wxID_ANY, "Start Position: 0x"), 0, wxALIGN_CENTER_VERTICAL | wxALL,
                   3);
    auto* uploadStart = new CMyEditView(this, kIdUploadStart, page.m_UploadStartEdit);
    uploadRow->Add(uploadStart, 1, wxALL, 3);
    m_spiFlash1 =
        new wxRadioButton(this, kIdSPIFlash1, "SPIFlash1", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_spiFlash2 = new wxRadioButton(this, kIdSPIFlash2, "SPIFlash2");
    m_spiFlash1->SetValue(page.m_bUploadSPIFlash1);
    m_spiFlash2->SetValue(!page.m_bUploadSPIFlash1);
    m_upload = new wxButton(this, kIdUpload, "Upload");
    m_upload->SetToolTip("Click to upload file");
    m_upload->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUploadClicked(); });
    for (wxWindow* control : std::initializer_list<wxWindow*>{m_spiFlash1, m_spiFlash2, m_upload}) {
        uploadRow->Add(control, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    }
    for (wxWindow* control :
         std::initializer_list<wxWindow*>{uploadSize, uploadStart, m_spiFlash1, m_spiFlash2, m_upload}) {
        AddOperatingControl(control);
    }
    m_sizer->Add(uploadRow, 0, wxEXPAND);

    m_updateFW = new wxButton(this, kIdUpdateFW, "UpdateFW");
    m_updateFW->SetToolTip("Click to check and update firmware");
    m_updateFW->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_writer.OnUpdateFW(); });
    m_updateFW->Show(setting.UpdateFW == 1);
    AddOperatingControl(m_updateFW);
    m_sizer->Add(m_updateFW, 0, wxALL, 3);

    AddStatusRows();
}

void CDialogWriterForQuadrixK210View::OnPageCode(WPARAM code) {
    if (code == CWriterPageFrame::kCodeDeviceInfo) {
        m_updateFW->Show(m_frame.Shown().UpdateFWShown);
        Layout();
    } else if (code == CWriterPageFrame::kCodeOptionRow) {
        m_sizer->Show(m_programModeRow, m_frame.Shown().OptionRowShown, true);
        Layout();
    }
}

void CDialogWriterForQuadrixK210View::ReadOptions() {
    CGangWriterPageView::ReadOptions();
    if (m_frame.Shown().OptionRowShown && m_programMode->GetSelection() != wxNOT_FOUND) {
        g_GlobalSetting.ProgramOption = m_programMode->GetSelection();
    }
}

void CDialogWriterForQuadrixK210View::OnStartClicked() {
    m_writer.OnStart();
}

void CDialogWriterForQuadrixK210View::OnUploadClicked() {
    m_writer.m_bUploadSPIFlash1 = m_spiFlash1->GetValue();
    const std::string path = m_askUploadPath ? m_askUploadPath() : std::string();
    if (!path.empty()) {
        m_writer.OnUpload(path);
    }
}

std::string CDialogWriterForQuadrixK210View::AskUploadPathWithDialog() {
    wxFileDialog dialog(this, "Save File ...", wxEmptyString, wxEmptyString, "Binary Files (*.bin)|*.bin",
                        wxFD_SAVE);
    if (dialog.ShowModal() != wxID_OK) {
        return {};
    }
    return FromWx(dialog.GetPath());
}
