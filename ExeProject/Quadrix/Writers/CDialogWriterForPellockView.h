// The window of the OTP and USB programming tools' page (dialog 158).
#pragma once

#include "Writers/CDialogWriterForPellock.h"
#include "Writers/CToolWriterPageView.h"

class CDialogWriterForPellockView : public CToolWriterPageView {
public:
    CDialogWriterForPellockView(wxWindow* parent, CDialogWriterForPellock& page, wxWindowID id = wxID_ANY);
};
