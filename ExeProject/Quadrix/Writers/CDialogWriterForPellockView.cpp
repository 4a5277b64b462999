#include "Writers/CDialogWriterForPellockView.h"

namespace {

CToolWriterPageView::sPage Access(CDialogWriterForPellock& page) {
    CToolWriterPageView::sPage access;
    access.Frame = &page.Frame();
    access.Shown = &page.Shown();
    access.SetOptionChecked = [&page](int id, bool checked) { page.SetOptionChecked(id, checked); };
    access.Start = [&page] { page.OnStart(); };
    access.SetViewListener = [&page](std::function<void(WPARAM)> listener) {
        page.SetViewListener(std::move(listener));
    };
    access.OtpControls = true;
    return access;
}

} // namespace

CDialogWriterForPellockView::CDialogWriterForPellockView(wxWindow* parent, CDialogWriterForPellock& page,
                                                         wxWindowID id)
    : CToolWriterPageView(parent, page, Access(page), id) {}
