#include "Writers/CDialogWriterForQuadrixSonavel1View.h"

#include "App/sGlobalSetting.h"
#include "Dialogs/CMyEditView.h"
#include "Dialogs/WxTextView.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>

namespace {

wxBoxSizer* LabelledEdit(wxWindow* parent, wxBoxSizer* row, const char* label, int id, CMyEdit& edit,
                         CMyEditView*& view) {
    row->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    view = new CMyEditView(parent, id, edit);
    row->Add(view, 1, wxALL, 3);
    return row;
}

} // namespace

CDialogWriterForQuadrixSonavel1View::CDialogWriterForQuadrixSonavel1View(
    wxWindow* parent, CDialogWriterForQuadrixSonavel1& page, wxWindowID id)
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

    AddSPIFlashRows(page.SPIFlash(), "SPIFlash Max Size: 0x", page.SupportSeriesText());

    auto* uploadRow = new wxBoxSizer(wxHORIZONTAL);
    CMyEditView* uploadSize = nullptr;
    CMyEditView* uploadStart = nullptr;
    LabelledEdit(this, uploadRow, "Upload: Size 0x", kIdUploadSize, page.m_UploadSizeEdit, uploadSize);
    LabelledEdit(this, uploadRow, "Start Position: 0x", kIdUploadStart, page.m_UploadStartEdit, uploadStart);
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

void CDialogWriterForQuadrixSonavel1View::OnPageCode(WPARAM code) {
    if (code == CWriterPageFrame::kCodeDeviceInfo) {
        m_updateFW->Show(m_frame.Shown().UpdateFWShown);
        Layout();
    }
}

void CDialogWriterForQuadrixSonavel1View::OnStartClicked() {
    m_writer.OnStart();
}

void CDialogWriterForQuadrixSonavel1View::OnUploadClicked() {
    m_writer.m_bUploadSPIFlash1 = m_spiFlash1->GetValue();
    const std::string path = m_askUploadPath ? m_askUploadPath() : std::string();
    if (!path.empty()) {
        m_writer.OnUpload(path);
    }
}

std::string CDialogWriterForQuadrixSonavel1View::AskUploadPathWithDialog() {
    wxFileDialog dialog(this, "Save File ...", wxEmptyString, wxEmptyString, "Binary Files (*.bin)|*.bin",
                        wxFD_SAVE);
    if (dialog.ShowModal() != wxID_OK) {
        return {};
    }
    return FromWx(dialog.GetPath());
}
