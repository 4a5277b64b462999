// The window of the programming adapter's page (dialog 194).
#pragma once

#include "Writers/CDialogWriterSonavelWriter.h"
#include "Writers/CToolWriterPageView.h"

class CDialogWriterSonavelWriterView : public CToolWriterPageView {
public:
    CDialogWriterSonavelWriterView(wxWindow* parent, CDialogWriterSonavelWriter& page,
                                   wxWindowID id = wxID_ANY);
};
