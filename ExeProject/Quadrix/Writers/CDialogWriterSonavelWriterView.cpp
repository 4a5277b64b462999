/*
 * Adds no controls or behaviour of its own: the shared tool-page view builds and updates the whole
 * window.
 */
#include "Writers/CDialogWriterSonavelWriterView.h"

CDialogWriterSonavelWriterView::CDialogWriterSonavelWriterView(wxWindow* parent,
                                                               CDialogWriterSonavelWriter& page,
                                                               wxWindowID id)
    : CToolWriterPageView(parent, page, false, id) {}
