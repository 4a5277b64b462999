// What the windows of the two console-tool pages share: the option check boxes, Start, the
// progress bar, the status line in the status colour, the dongle and board labels in their
// colours, the mode, firmware and chip-name labels. Everything is drawn from what the page shows
// (sToolPageShown and the frame's sWriterPageShown) after each page message; clicks go to the page.
#pragma once

#include "Dialogs/CMyDialogView.h"
#include "Platform/WinTypes.h"
#include "Writers/CToolWriterPage.h"
#include "Writers/CWriterPageFrame.h"
#include "Writers/sToolPageShown.h"

#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <vector>

class CButtonSTView;

class CToolWriterPageView : public CMyDialogView {
public:
    // Control ids of dialogs 158 and 194.
    static constexpr int kIdDownload = 1033;
    static constexpr int kIdVerify = 1034;
    static constexpr int kIdStart = 1035;
    static constexpr int kIdProgress = 1036;
    static constexpr int kIdErase = 1044;
    static constexpr int kIdFirmware = 1045;
    static constexpr int kIdMode = 1061;
    static constexpr int kIdStatus = 1090;
    static constexpr int kIdDongle = 1091;
    static constexpr int kIdBoard = 1018;
    static constexpr int kIdLock = 1102;
    static constexpr int kIdBlankCheck = 1103;
    static constexpr int kIdChipName = 1110;

    // `otpControls`: dialog 158 has the Lock and Blank Check boxes and the firmware label.
    CToolWriterPageView(wxWindow* parent, CToolWriterPage& page, bool otpControls, wxWindowID id = wxID_ANY);
    ~CToolWriterPageView() override;

    CButtonSTView* StartButton() const { return m_start; }
    wxStaticText* StatusLine() const { return m_status; }
    wxGauge* ProgressBar() const { return m_progress; }
    // Redraws everything from what the page shows.
    void ShowPage();

private:
    struct Option {
        wxCheckBox* Box;
        const sToolPageShown::sControl sToolPageShown::*Control;
    };
    void AddOption(wxSizer* sizer, int id, const char* label,
                   const sToolPageShown::sControl sToolPageShown::*control);
    wxStaticText* AddLabel(int id, const char* text);

    CToolWriterPage& m_page;
    const bool m_otpControls;
    wxBoxSizer* m_sizer = nullptr;
    std::vector<Option> m_options;
    CButtonSTView* m_start = nullptr;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_status = nullptr;
    wxStaticText* m_dongle = nullptr;
    wxStaticText* m_board = nullptr;
    wxStaticText* m_mode = nullptr;
    wxStaticText* m_firmware = nullptr;
    wxStaticText* m_chipName = nullptr;
};
