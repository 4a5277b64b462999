/*
 * Lays out the Sonavel1 gang page and passes Start, upload and UpdateFW on to the page object. The
 * view keeps only a reference, and its edits are the page's own, so the page must outlive it.
 */
#include "Writers/CDialogWriterForQuadrixSonavel1View.h"

CDialogWriterForQuadrixSonavel1View::CDialogWriterForQuadrixSonavel1View(
    wxWindow* parent, CDialogWriterForQuadrixSonavel1& page, wxWindowID id)
    : CGangWriterPageView(parent, page, page.Frame(), id), m_writer(page) {
    AddCaptureOptions();
    AddSPIFlashRows(page.SPIFlash(), "SPIFlash Max Size: 0x", page.SupportSeriesText());
    AddUploadRow(page.m_UploadSizeEdit, page.m_UploadStartEdit, page.m_bUploadSPIFlash1,
                 [this](std::string path) { m_writer.OnUpload(std::move(path)); });
    AddUpdateFW([this] { m_writer.OnUpdateFW(); });
    AddStatusRows();
}

void CDialogWriterForQuadrixSonavel1View::OnStartClicked() {
    m_writer.OnStart();
}
