#include "App/Menu/CQuadrixMenuBarView.h"

#include "Dialogs/WxTextView.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/sizer.h>

namespace {

// The pictures of the commands that carry one; the desktop decides whether menus show them.
wxArtID ArtOf(const CQuadrixMenu& menu, int32_t id) {
    switch (id) {
    case CQuadrixMenu::kLoad:
        return wxART_FILE_OPEN;
    case CQuadrixMenu::kSave:
        return wxART_FILE_SAVE;
    case CQuadrixMenu::kExport:
        return wxART_FILE_SAVE_AS;
    case CQuadrixMenu::kImport:
        return wxART_GO_DOWN;
    case CQuadrixMenu::kSelectWriter:
        return wxART_LIST_VIEW;
    case CQuadrixMenu::kExit:
        return wxART_QUIT;
    case CQuadrixMenu::kApplicationFolder:
        return wxART_FOLDER;
    case CQuadrixMenu::kProgramLogFolder:
        return wxART_FOLDER_OPEN;
    case CQuadrixMenu::kViewHelp:
        return wxART_HELP_BOOK;
    case CQuadrixMenu::kAbout:
        return wxART_INFORMATION;
    default:
        break;
    }
    switch (menu.Lookup(id).kind) {
    case CQuadrixMenu::eKind::Recent:
        return wxART_NORMAL_FILE;
    case CQuadrixMenu::eKind::Tool:
        return wxART_EXECUTABLE_FILE;
    default:
        return {};
    }
}

} // namespace

CQuadrixMenuBarView::CQuadrixMenuBarView(wxWindow* parent, const CQuadrixMenu& menu,
                                         std::function<void(int)> command)
    : wxPanel(parent), m_menu(menu), m_command(std::move(command)) {
    SetSizer(new wxBoxSizer(wxHORIZONTAL));
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        if (const int id = ModelId(event.GetId()); id != 0 && m_command) {
            m_command(id);
        }
    });
}

void CQuadrixMenuBarView::Refresh() {
    const std::vector<sMenuItem>& bar = m_menu.Bar();
    if (m_revision == m_menu.Revision() && m_buttons.size() == bar.size()) {
        return;
    }
    m_revision = m_menu.Revision();
    while (m_buttons.size() > bar.size()) {
        m_buttons.back()->Destroy();
        m_buttons.pop_back();
    }
    for (size_t index = 0; index < bar.size(); ++index) {
        if (index == m_buttons.size()) {
            auto* button = new wxButton(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                        wxBU_EXACTFIT | wxBORDER_NONE);
            // Room around each title, as a menu bar has, so that neighbouring titles read apart.
            GetSizer()->Add(button, 0, wxLEFT | wxRIGHT, kTitleMargin);
            button->Bind(wxEVT_BUTTON, [this, index, button](wxCommandEvent&) {
                std::unique_ptr<wxMenu> menu = MakeMenu(index);
                if (menu) {
                    PopupMenu(menu.get(), button->GetPosition() + wxPoint(0, button->GetSize().GetHeight()));
                }
            });
            m_buttons.push_back(button);
        }
        m_buttons[index]->SetLabel(ToWx(bar[index].text));
        m_buttons[index]->Enable(bar[index].enabled);
    }
    Layout();
}

std::unique_ptr<wxMenu> CQuadrixMenuBarView::MakeMenu(size_t index) {
    const std::vector<sMenuItem>& bar = m_menu.Bar();
    if (index >= bar.size()) {
        return nullptr;
    }
    m_ids.clear();
    auto menu = std::make_unique<wxMenu>();
    Fill(*menu, bar[index]);
    return menu;
}

void CQuadrixMenuBarView::Fill(wxMenu& menu, const sMenuItem& popup) {
    for (const sMenuItem& item : popup.items) {
        const int id = wxID_HIGHEST + 1 + static_cast<int>(m_ids.size());
        if (item.popup) {
            // The pop-up's own id is taken before its items take theirs.
            m_ids[id] = 0;
            auto* sub = new wxMenu();
            Fill(*sub, item);
            menu.Append(id, ToWx(item.text), sub);
            menu.Enable(id, item.enabled);
            continue;
        }
        m_ids[id] = item.id;
        auto* entry = new wxMenuItem(&menu, id, ToWx(item.text), wxEmptyString,
                                     item.checked ? wxITEM_CHECK : wxITEM_NORMAL);
        if (const wxArtID art = ArtOf(m_menu, item.id); !item.checked && !art.empty()) {
            entry->SetBitmap(wxArtProvider::GetBitmap(art, wxART_MENU));
        }
        menu.Append(entry);
        if (item.checked) {
            entry->Check(true);
        }
        entry->Enable(item.enabled);
    }
}

int CQuadrixMenuBarView::ModelId(int wxId) const {
    const auto found = m_ids.find(wxId);
    return found == m_ids.end() ? 0 : found->second;
}
