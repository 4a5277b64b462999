#include "App/Menu/CQuadrixMenuBarView.h"

#include "Dialogs/WxTextView.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <cctype>
#include <set>
#include <string>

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

// The text with its access key marked: the first letter or digit that no sibling took yet
// (none when all are taken). A "&" of the text itself stays a character.
wxString WithAccessKey(const std::string& text, std::set<char>& taken) {
    std::string marked;
    bool done = false;
    for (const char c : text) {
        if (c == '&') {
            marked += "&&";
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (!done && byte < 0x80 && std::isalnum(byte) != 0 &&
            taken.insert(static_cast<char>(std::tolower(byte))).second) {
            marked += '&';
            done = true;
        }
        marked += c;
    }
    return ToWx(marked);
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
    // F10 opens the first menu, as on a desktop program's menu bar (Alt with a title's key
    // presses its button).
    parent->Bind(wxEVT_CHAR_HOOK, &CQuadrixMenuBarView::OnCharHook, this);
}

void CQuadrixMenuBarView::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_F10 && event.GetModifiers() == wxMOD_NONE && !m_buttons.empty() &&
        m_buttons.front()->IsEnabled()) {
        Open(0);
        return;
    }
    // Alt with a title's key opens its menu here: a focused control (the chip page's grid) would
    // take the key before the window's own access keys see it.
    const int key = event.GetKeyCode();
    if (event.GetModifiers() == wxMOD_ALT && key > 0 && key < 0x80 && std::isalnum(key) != 0) {
        for (size_t index = 0; index < m_buttons.size(); ++index) {
            const wxString label = m_buttons[index]->GetLabel();
            const int mark = label.Find('&');
            if (mark != wxNOT_FOUND && static_cast<size_t>(mark) + 1 < label.size() &&
                std::tolower(static_cast<int>(label[static_cast<size_t>(mark) + 1].GetValue())) == std::tolower(key) &&
                m_buttons[index]->IsEnabled()) {
                Open(index);
                return;
            }
        }
    }
    event.Skip();
}

void CQuadrixMenuBarView::Open(size_t index) {
    std::unique_ptr<wxMenu> menu = MakeMenu(index);
    if (menu && index < m_buttons.size()) {
        const wxButton* button = m_buttons[index];
        PopupMenu(menu.get(), button->GetPosition() + wxPoint(0, button->GetSize().GetHeight()));
    }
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
            button->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { Open(index); });
            m_buttons.push_back(button);
        }
        m_buttons[index]->Enable(bar[index].enabled);
    }
    std::set<char> taken;
    for (size_t index = 0; index < bar.size(); ++index) {
        m_buttons[index]->SetLabel(WithAccessKey(bar[index].text, taken));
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
    std::set<char> taken;
    for (const sMenuItem& item : popup.items) {
        const wxString label = WithAccessKey(item.text, taken);
        const int id = wxID_HIGHEST + 1 + static_cast<int>(m_ids.size());
        if (item.popup) {
            // The pop-up's own id is taken before its items take theirs.
            m_ids[id] = 0;
            auto* sub = new wxMenu();
            Fill(*sub, item);
            menu.Append(id, label, sub);
            menu.Enable(id, item.enabled);
            continue;
        }
        m_ids[id] = item.id;
        auto* entry =
            new wxMenuItem(&menu, id, label, wxEmptyString, item.checked ? wxITEM_CHECK : wxITEM_NORMAL);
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
