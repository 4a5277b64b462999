// The window of the Sonavel2 gang page: "Whole Chip Erase", Download, Verify, Store Middle Data
// with its "Open Directory" link, "Program Config", Start, the SPI-flash ID and size edits, the "Support Chip
// Series" line, the CRC report box, the firmware line, the progress bar and the status line.
#pragma once

#include "Writers/CDialogWriterForQuadrixSonavel2.h"
#include "Writers/CGangWriterPageView.h"

#include "Platform/OpenFolder.h"

#include <functional>
#include <string>

class wxTextCtrl;
class wxHyperlinkCtrl;

class CDialogWriterForQuadrixSonavel2View : public CGangWriterPageView {
public:
    static constexpr int kIdCrcReport = 1086;
    static constexpr int kIdProgramConfig = 1100;

    CDialogWriterForQuadrixSonavel2View(wxWindow* parent, CDialogWriterForQuadrixSonavel2& page,
                                        wxWindowID id = wxID_ANY);

    wxTextCtrl* CrcReport() const { return m_crcReport; }
    wxHyperlinkCtrl* OpenDirectoryLink() const { return m_openDirectory; }

    // Opens a folder in the file manager; false with the text to show. Tests replace it.
    std::function<bool(const std::string&, std::string&)> m_openFolder =
        [](const std::string& folder, std::string& error) { return platform::OpenFolder(folder, &error); };

protected:
    void OnPageCode(WPARAM code) override;
    void OnStartClicked() override;

private:
    void OnOpenDirectory();

    CDialogWriterForQuadrixSonavel2& m_writer;
    wxTextCtrl* m_crcReport = nullptr;
    wxHyperlinkCtrl* m_openDirectory = nullptr;
};
