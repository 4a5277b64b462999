// The window of the OTP gang page: Download, Verify and Enable Lock, Start, UpdateFW, the
// supply-command list with Run, the device-information lines, the progress bar and the status
// line.
#pragma once

#include "Writers/CDialogWriterForQuadrixOTP.h"
#include "Writers/CGangWriterPageView.h"

class wxChoice;

class CDialogWriterForQuadrixOTPView : public CGangWriterPageView {
public:
    static constexpr int kIdEnableLock = 1102;
    static constexpr int kIdSupplyList = 1114;
    static constexpr int kIdRun = 1115;

    CDialogWriterForQuadrixOTPView(wxWindow* parent, CDialogWriterForQuadrixOTP& page,
                                   wxWindowID id = wxID_ANY);
    ~CDialogWriterForQuadrixOTPView() override;

    wxButton* RunButton() const { return m_run; }
    wxChoice* SupplyList() const { return m_supplies; }

protected:
    void OnStartClicked() override;

private:
    CDialogWriterForQuadrixOTP& m_writer;
    wxButton* m_run = nullptr;
    wxChoice* m_supplies = nullptr;
};
