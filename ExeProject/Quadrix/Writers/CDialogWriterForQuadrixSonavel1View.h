// The window of the Sonavel1 gang page: the option check boxes, Start, UpdateFW, the SPI-flash ID
// and maximum-size edits, the upload row with its SPIFlash1/SPIFlash2 choice, the "Support Chip
// Series" line, the device-information lines, the progress bar and the status line.
#pragma once

#include "Writers/CDialogWriterForQuadrixSonavel1.h"
#include "Writers/CGangWriterPageView.h"

#include <functional>
#include <string>

class CMyEditView;
class wxRadioButton;
class wxHyperlinkCtrl;

class CDialogWriterForQuadrixSonavel1View : public CGangWriterPageView {
public:
    static constexpr int kIdUploadSize = 1076;
    static constexpr int kIdUploadStart = 1077;
    static constexpr int kIdSPIFlash1 = 1083;
    static constexpr int kIdSPIFlash2 = 1084;

    CDialogWriterForQuadrixSonavel1View(wxWindow* parent, CDialogWriterForQuadrixSonavel1& page,
                                        wxWindowID id = wxID_ANY);

    // Asks for the upload file (the save dialog); empty when the user gave none.
    std::function<std::string()> m_askUploadPath;

    wxButton* UpdateFWButton() const { return m_updateFW; }
    wxButton* UploadButton() const { return m_upload; }

protected:
    void OnPageCode(WPARAM code) override;
    void OnStartClicked() override;

private:
    void OnUploadClicked();
    std::string AskUploadPathWithDialog();

    CDialogWriterForQuadrixSonavel1& m_writer;
    wxButton* m_updateFW = nullptr;
    wxButton* m_upload = nullptr;
    wxRadioButton* m_spiFlash1 = nullptr;
    wxRadioButton* m_spiFlash2 = nullptr;
    wxHyperlinkCtrl* m_openDirectory = nullptr;
};
