/*
 * Shows one small wxWidgets dialog per open note. Update looks up the note's address in a static
 * map, then makes, refreshes or destroys the dialog as the snapshot and mayOpen direct. The map
 * has no lock and the windows belong to the GUI thread, so Update has to be called there.
 */
#include "WIce/CMsgDlgView.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <map>

namespace {

constexpr int kPercentId = 1059;
constexpr int kWarningId = 1061;

class NoteWindow final : public wxDialog {
public:
    explicit NoteWindow(wxWindow* parent)
        : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        // The fixed width gives the fit below something to size by while the label is still empty.
        m_warning = new wxStaticText(this, kWarningId, "", wxDefaultPosition, wxSize(320, -1));
        m_percent = new wxStaticText(this, kPercentId, "0%");
        sizer->Add(m_warning, 0, wxALL, 10);
        sizer->Add(m_percent, 0, wxALIGN_CENTER | wxALL, 10);
        SetSizerAndFit(sizer);
    }
    void Show(const CMsgDlg::Shown& shown) {
        SetTitle(shown.title);
        m_warning->SetLabel(shown.warning);
        m_percent->SetLabel(shown.percent);
        // Repaints at once instead of waiting for the event loop.
        Update();
    }

private:
    wxStaticText* m_warning = nullptr;
    wxStaticText* m_percent = nullptr;
};

// The weak reference turns null when a dialog is destroyed from elsewhere, for instance with its
// parent, so a stale entry reads as no window.
std::map<const void*, wxWeakRef<NoteWindow>>& Windows() {
    static std::map<const void*, wxWeakRef<NoteWindow>> windows;
    return windows;
}

} // namespace

void CMsgDlgView::Update(const void* note, const CMsgDlg::Shown& shown, bool mayOpen) {
    auto& windows = Windows();
    auto found = windows.find(note);
    NoteWindow* window = found != windows.end() ? found->second.get() : nullptr;
    if (!shown.open) {
        if (window != nullptr) {
            window->Destroy();
        }
        if (found != windows.end()) {
            windows.erase(found);
        }
        return;
    }
    if (window == nullptr) {
        if (!mayOpen) {
            return;
        }
        window = new NoteWindow(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
        windows[note] = window;
        // Qualified, because the Show of NoteWindow hides the base class's.
        window->wxDialog::Show();
    }
    window->Show(shown);
}
