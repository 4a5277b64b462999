// The window of the K210 gang page: the option check boxes with the "Open Directory" link, the
// program-mode row (shown by code 7), Start, UpdateFW, the upload row with its SPIFlash1/SPIFlash2
// choice, the device-information lines, the progress bar and the status line.
#pragma once

#include "Writers/CDialogWriterForQuadrixK210.h"
#include "Writers/CGangWriterPageView.h"

class wxChoice;

class CDialogWriterForQuadrixK210View : public CGangWriterPageView {
public:
    static constexpr int kIdProgramMode = 1121;

    CDialogWriterForQuadrixK210View(wxWindow* parent, CDialogWriterForQuadrixK210& page,
                                    wxWindowID id = wxID_ANY);

    wxChoice* ProgramMode() const { return m_programMode; }

protected:
    void OnPageCode(WPARAM code) override;
    void OnStartClicked() override;
    // The options, and the program mode while its row is shown.
    void ReadOptions() override;

private:
    CDialogWriterForQuadrixK210& m_writer;
    wxChoice* m_programMode = nullptr;
    wxSizer* m_programModeRow = nullptr;
};
