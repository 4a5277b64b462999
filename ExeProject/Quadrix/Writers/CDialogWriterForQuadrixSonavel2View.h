// The window of the Sonavel2 gang page: "Whole Chip Erase", Download, Verify, Store Middle Data
// and "Program Config", Start, the SPI-flash ID and size edits, the "Support Chip Series" line,
// the CRC report box, the firmware line, the progress bar and the status line.
#pragma once

#include "Writers/CDialogWriterForQuadrixSonavel2.h"
#include "Writers/CGangWriterPageView.h"

class wxTextCtrl;

class CDialogWriterForQuadrixSonavel2View : public CGangWriterPageView {
public:
    static constexpr int kIdCrcReport = 1086;
    static constexpr int kIdProgramConfig = 1100;

    CDialogWriterForQuadrixSonavel2View(wxWindow* parent, CDialogWriterForQuadrixSonavel2& page,
                                        wxWindowID id = wxID_ANY);

    wxTextCtrl* CrcReport() const { return m_crcReport; }

protected:
    void OnPageCode(WPARAM code) override;
    void OnStartClicked() override;

private:
    CDialogWriterForQuadrixSonavel2& m_writer;
    wxTextCtrl* m_crcReport = nullptr;
};
