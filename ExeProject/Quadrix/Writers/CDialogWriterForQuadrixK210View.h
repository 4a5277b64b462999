// The window of the K210 gang page: the option check boxes with the "Open Directory" link, the
// program-mode row (shown by code 7), Start, UpdateFW, the upload row with its SPIFlash1/SPIFlash2
// choice, the device-information lines, the progress bar and the status line.
#pragma once

#include "Writers/CDialogWriterForQuadrixK210.h"
#include "Writers/CGangWriterPageView.h"

#include <functional>
#include <string>

class wxChoice;
class wxHyperlinkCtrl;
class wxRadioButton;

class CDialogWriterForQuadrixK210View : public CGangWriterPageView {
public:
    static constexpr int kIdUploadSize = 1076;
    static constexpr int kIdUploadStart = 1077;
    static constexpr int kIdSPIFlash1 = 1083;
    static constexpr int kIdSPIFlash2 = 1084;
    static constexpr int kIdProgramMode = 1121;

    CDialogWriterForQuadrixK210View(wxWindow* parent, CDialogWriterForQuadrixK210& page,
                                    wxWindowID id = wxID_ANY);

    // Asks for the upload file (the save dialog); empty when the user gave none.
    std::function<std::string()> m_askUploadPath;

    wxButton* UpdateFWButton() const { return m_updateFW; }
    wxButton* UploadButton() const { return m_upload; }
    wxChoice* ProgramMode() const { return m_programMode; }

protected:
    void OnPageCode(WPARAM code) override;
    void OnStartClicked() override;
    // The options, and the program mode while its row is shown.
    void ReadOptions() override;

private:
    void OnUploadClicked();
    std::string AskUploadPathWithDialog();

    CDialogWriterForQuadrixK210& m_writer;
    wxChoice* m_programMode = nullptr;
    wxSizer* m_programModeRow = nullptr;
    wxButton* m_updateFW = nullptr;
    wxButton* m_upload = nullptr;
    wxRadioButton* m_spiFlash1 = nullptr;
    wxRadioButton* m_spiFlash2 = nullptr;
    wxHyperlinkCtrl* m_openDirectory = nullptr;
};
