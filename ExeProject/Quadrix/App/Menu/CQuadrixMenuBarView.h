// The main window's menu bar, drawn from the menu model. The window is a dialog, which carries
// no native menu bar: a row of flat buttons, one per menu, opens each menu as a pop-up wxMenu.
// Titles and items carry access keys (Alt+F opens "File"), and F10 opens the first menu.
// The model's ids are mapped to ids of our own above wxID_HIGHEST, since the model's generated
// ids (5000 up) fall among wx's stock ids, which may take stock labels, icons or accelerators.
#pragma once

#include "App/Menu/CQuadrixMenu.h"

#include <wx/panel.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class wxButton;
class wxKeyEvent;
class wxMenu;

class CQuadrixMenuBarView : public wxPanel {
public:
    // Pixels left and right of each title.
    static constexpr int kTitleMargin = 6;
    // `command` receives the model's id of a chosen item.
    CQuadrixMenuBarView(wxWindow* parent, const CQuadrixMenu& menu, std::function<void(int)> command);

    // Draws the model again when it changed.
    void Refresh();
    // The pop-up of a menu of the bar as it would open now (tests and scripts).
    std::unique_ptr<wxMenu> MakeMenu(size_t index);
    // The model's id of a wx id of the last menu made; 0 when unknown.
    int ModelId(int wxId) const;
    const std::vector<wxButton*>& Buttons() const { return m_buttons; }

private:
    // Pops up menu `index` of the bar below its title.
    void Open(size_t index);
    void OnCharHook(wxKeyEvent& event);
    void Fill(wxMenu& menu, const sMenuItem& popup);

    const CQuadrixMenu& m_menu;
    std::function<void(int)> m_command;
    std::vector<wxButton*> m_buttons;
    std::map<int, int> m_ids;
    int m_revision = -1;
};
