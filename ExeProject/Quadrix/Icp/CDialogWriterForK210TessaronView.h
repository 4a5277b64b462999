// The window of the ICP page (dialog template 150): the option boxes, Start, the upload row, the
// limit and "Increase Number" rows, the connection labels in their colours, the result lamp and
// the status line along the bottom, laid out by the settings' "UIStyle". Drawn from what the page
// shows after each page message; clicks and edits go to the page.
#pragma once

#include "Dialogs/CButtonSTView.h"
#include "Dialogs/CMyDialogView.h"
#include "Icp/CDialogWriterForK210Tessaron.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <functional>
#include <string>

class CDialogWriterForK210TessaronView : public CMyDialogView {
public:
    static constexpr int kTemplateId = 150;
    // Window ids: the control's place in sIcpPageShown plus this base; the labels after them.
    static constexpr int kIdBase = 2000;
    static constexpr int kIdMode = 2100;
    static constexpr int kIdStatus = 2101;
    static constexpr int kIdDongle = 2102;
    static constexpr int kIdBoard = 2103;
    static constexpr int kIdFirmware = 2104;
    static constexpr int kIdResultLamp = 2105;
    static constexpr int kIdProgress = 2106;
    static constexpr int kIdDeviceLine = 2107;

    // The upload file chooser; the window's save dialog unless a test puts its own.
    using FileChooser = std::function<std::string()>;

    CDialogWriterForK210TessaronView(wxWindow* parent, CDialogWriterForK210Tessaron& page, wxWindowID id = wxID_ANY);
    ~CDialogWriterForK210TessaronView() override;

    wxWindow* Control(sIcpPageShown::Id id) const { return m_controls[id]; }
    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // Redraws everything from what the page shows.
    void ShowPage();
    // The bottom rows stacked at full width (UI styles 0 and 3) or in two columns (style 1).
    bool IsTwoColumnLayout() const { return m_twoColumns; }

private:
    wxCheckBox* AddCheck(wxSizer* sizer, sIcpPageShown::Id id, const char* label);
    wxTextCtrl* AddEdit(wxSizer* sizer, sIcpPageShown::Id id, const char* caption, int digits);
    CButtonSTView* AddButton(wxSizer* sizer, sIcpPageShown::Id id, const char* label, const char* tip,
                        std::function<void()> action);
    wxStaticText* AddLabel(wxSizer* sizer, int id, const char* text);
    void LayoutBottom();
    std::string ChooseUploadFile();

    CDialogWriterForK210Tessaron& m_icp;
    std::array<wxWindow*, sIcpPageShown::kControlCount> m_controls{};
    std::array<wxStaticText*, sIcpPageShown::kControlCount> m_captions{};
    wxBoxSizer* m_sizer = nullptr;
    wxSizer* m_bottom = nullptr;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_mode = nullptr;
    wxStaticText* m_status = nullptr;
    wxStaticText* m_dongle = nullptr;
    wxStaticText* m_board = nullptr;
    wxStaticText* m_firmware = nullptr;
    wxStaticText* m_lamp = nullptr;
    wxStaticText* m_deviceLine = nullptr;
    bool m_twoColumns = false;
    bool m_showing = false;
    FileChooser m_chooser;
};
