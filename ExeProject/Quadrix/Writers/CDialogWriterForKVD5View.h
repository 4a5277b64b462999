// The window of the bulk-transfer box's page (dialog 196): the Download box, Start, the progress
// bar, the status line in the status colour, the connection label in its colour, and the upload
// row with its hexadecimal size and the Upload button.
#pragma once

#include "Dialogs/CMyDialogView.h"
#include "Writers/CDialogWriterForKVD5.h"

#include <functional>
#include <string>

class CMyEditView;
class CButtonSTView;
class wxCheckBox;
class wxGauge;
class wxStaticText;

class CDialogWriterForKVD5View : public CMyDialogView {
public:
    static constexpr int kIdDownload = 1033;
    static constexpr int kIdStart = 1035;
    static constexpr int kIdProgress = 1036;
    static constexpr int kIdUpload = 1037;
    static constexpr int kIdUploadSize = 1076;
    static constexpr int kIdStatus = 1090;
    static constexpr int kIdConnection = 1091;
    static constexpr int kIdUploadLabel = 1127;

    CDialogWriterForKVD5View(wxWindow* parent, CDialogWriterForKVD5& page, wxWindowID id = wxID_ANY);
    ~CDialogWriterForKVD5View() override;

    // Asks for the upload file (the save dialog); empty when the user gave none.
    std::function<std::string()> m_askUploadPath;

    CButtonSTView* StartButton() const { return m_start; }
    CButtonSTView* UploadButton() const { return m_upload; }
    wxStaticText* StatusLine() const { return m_status; }
    wxStaticText* ConnectionLabel() const { return m_connection; }
    void ShowPage();

private:
    std::string AskUploadPathWithDialog();

    CDialogWriterForKVD5& m_page;
    wxCheckBox* m_download = nullptr;
    CButtonSTView* m_start = nullptr;
    CButtonSTView* m_upload = nullptr;
    CMyEditView* m_uploadSize = nullptr;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_status = nullptr;
    wxStaticText* m_connection = nullptr;
};
