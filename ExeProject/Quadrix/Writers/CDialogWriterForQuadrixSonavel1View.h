// The window of the Sonavel1 gang page: the option check boxes, Start, UpdateFW, the SPI-flash ID
// and maximum-size edits, the upload row with its SPIFlash1/SPIFlash2 choice, the "Support Chip
// Series" line, the device-information lines, the progress bar and the status line.
#pragma once

#include "Writers/CDialogWriterForQuadrixSonavel1.h"
#include "Writers/CGangWriterPageView.h"

class CDialogWriterForQuadrixSonavel1View : public CGangWriterPageView {
public:
    CDialogWriterForQuadrixSonavel1View(wxWindow* parent, CDialogWriterForQuadrixSonavel1& page,
                                        wxWindowID id = wxID_ANY);

protected:
    void OnStartClicked() override;

private:
    CDialogWriterForQuadrixSonavel1& m_writer;
};
