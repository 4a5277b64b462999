#include "Writers/CDialogWriterSonavelWriterView.h"

namespace {

CToolWriterPageView::sPage Access(CDialogWriterSonavelWriter& page) {
    CToolWriterPageView::sPage access;
    access.Frame = &page.Frame();
    access.Shown = &page.Shown();
    access.SetOptionChecked = [&page](int id, bool checked) { page.SetOptionChecked(id, checked); };
    access.Start = [&page] { page.OnStart(); };
    access.SetViewListener = [&page](std::function<void(WPARAM)> listener) {
        page.SetViewListener(std::move(listener));
    };
    return access;
}

} // namespace

CDialogWriterSonavelWriterView::CDialogWriterSonavelWriterView(wxWindow* parent,
                                                               CDialogWriterSonavelWriter& page,
                                                               wxWindowID id)
    : CToolWriterPageView(parent, page, Access(page), id) {}
