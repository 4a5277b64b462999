// What the windows of the gang writer pages share: the option check boxes, Start, the status line,
// the progress bar and the device-information lines, kept up to date from the page messages.
//
// The page's worker posts to the page's own message target; the view has that target's queue
// delivered on the user-interface thread and redraws from what the page shows (sWriterPageShown)
// whenever a message was handled. The view never reads the worker's record.
#pragma once

#include "Dialogs/CMyDialogView.h"
#include "Platform/WinTypes.h"
#include "Writers/CWriterPageFrame.h"
#include "Writers/CWriterSPIFlashFields.h"

#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <functional>
#include <string>
#include <vector>

class CMyEdit;
class CMyEditView;
class CButtonSTView;
class wxRadioButton;

class CGangWriterPageView : public CMyDialogView {
public:
    // Control ids of the pages.
    static constexpr int kIdStatus = 1016;
    static constexpr int kIdDownload = 1033;
    static constexpr int kIdVerify = 1034;
    static constexpr int kIdStart = 1035;
    static constexpr int kIdProgress = 1036;
    static constexpr int kIdUpload = 1037;
    static constexpr int kIdErase = 1044;
    static constexpr int kIdInfo1 = 1045;
    static constexpr int kIdInfo2 = 1046;
    static constexpr int kIdInfo3 = 1047;
    static constexpr int kIdStore = 1049;
    static constexpr int kIdOpenDirectory = 1053;
    static constexpr int kIdUpdateFW = 1054;
    static constexpr int kIdSPIFlashId = 1010;
    static constexpr int kIdSPIFlashSize = 1011;
    static constexpr int kIdSupportSeries = 1111;
    static constexpr int kIdUploadSize = 1076;
    static constexpr int kIdUploadStart = 1077;
    static constexpr int kIdSPIFlash1 = 1083;
    static constexpr int kIdSPIFlash2 = 1084;
    // The device check's line while a run's result is shown.
    static constexpr int kIdDeviceLine = 1112;

    CGangWriterPageView(wxWindow* parent, CMyDialog& page, CWriterPageFrame& frame, wxWindowID id = wxID_ANY);
    ~CGangWriterPageView() override;

    // Shows the SPI-flash row and the "Support Chip Series" line as the page's chip selection left
    // them (after SetCurrentChip or SetSupportSeries).
    void ShowChip();

    // The result of the last run, held since it ended, gives way to what the page shows now (the
    // file or the chip it was made with changed).
    void ReleaseResult();

    // Asks for the upload file (the save dialog); empty when the user gave none.
    std::function<std::string()> m_askUploadPath;

    CButtonSTView* StartButton() const { return m_start; }
    CButtonSTView* UpdateFWButton() const { return m_updateFW; }
    CButtonSTView* UploadButton() const { return m_upload; }
    wxStaticText* StatusLine() const { return m_status; }
    wxStaticText* DeviceLine() const { return m_deviceLine; }
    wxGauge* ProgressBar() const { return m_progress; }

protected:
    // An option check box bound to a byte of the settings: shown checked from it, read into it
    // when a run starts.
    wxCheckBox* AddOption(wxSizer* sizer, int id, const char* label, BYTE& setting);
    // A control that code 4 turns off and on.
    void AddOperatingControl(wxWindow* control) { m_operating.push_back(control); }
    // Erase, Download, Verify and Store Middle Data, with the "Open Directory" link that Store
    // shows, as one row.
    void AddCaptureOptions();
    // The upload row: size and start edits, the SPIFlash1/SPIFlash2 choice (`spiFlash1` shows it
    // and takes it at each click) and Upload, which hands the file the user names to `upload`.
    void AddUploadRow(CMyEdit& size, CMyEdit& start, bool& spiFlash1,
                      std::function<void(std::string)> upload);
    // UpdateFW, shown as the settings allow and again after each device check.
    void AddUpdateFW(std::function<void()> onClick);
    // The SPI-flash ID and size edits behind their labels, and the "Support Chip Series" line.
    void AddSPIFlashRows(CWriterSPIFlashFields& fields, const char* sizeLabel,
                         const std::string& supportSeries);
    // A caption and its edit, kept on one line when the page's rows break.
    wxSizer* Captioned(const char* caption, wxWindow* edit);
    // Builds the common rows into the view's sizer (after the page's own rows).
    void AddStatusRows();
    // The options into the settings (a page with further choices reads them too).
    virtual void ReadOptions();
    // The option check boxes shown again from their settings (after a load or a question).
    void ShowOptions();
    // Called after every page message, with its code; the page views add their own controls.
    virtual void OnPageCode(WPARAM code);
    // Start was clicked.
    virtual void OnStartClicked() = 0;

    wxBoxSizer* m_sizer = nullptr;
    CWriterPageFrame& m_frame;

private:
    void ShowPage(WPARAM code);
    void OnUploadClicked();
    std::string AskUploadPathWithDialog();

    struct Option {
        wxCheckBox* box;
        BYTE* setting;
    };
    std::vector<Option> m_options;
    std::vector<wxWindow*> m_operating;
    CButtonSTView* m_start = nullptr;
    CButtonSTView* m_updateFW = nullptr;
    CButtonSTView* m_upload = nullptr;
    wxRadioButton* m_spiFlash1 = nullptr;
    bool* m_uploadSPIFlash1 = nullptr;
    std::function<void(std::string)> m_uploadHandler;
    wxStaticText* m_status = nullptr;
    wxStaticText* m_deviceLine = nullptr;
    wxGauge* m_progress = nullptr;
    // Where the last Start stands: asked for, running (its controls off), or its result shown.
    enum class eRun { None, Asked, Running, Held };
    eRun m_run = eRun::None;
    wxStaticText* m_info[3] = {};
    CWriterSPIFlashFields* m_spiFlash = nullptr;
    const std::string* m_supportSeriesText = nullptr;
    wxSizer* m_spiFlashRow = nullptr;
    CMyEditView* m_spiFlashId = nullptr;
    CMyEditView* m_spiFlashSize = nullptr;
    wxStaticText* m_supportSeries = nullptr;
};
