/*
 * Hands the page to the shared tool view, which builds and drives the window.
 */
#include "Writers/CDialogWriterForPellockView.h"

CDialogWriterForPellockView::CDialogWriterForPellockView(wxWindow* parent, CDialogWriterForPellock& page,
                                                         wxWindowID id)
    : CToolWriterPageView(parent, page, true, id) {}
