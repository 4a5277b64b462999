#include "Dialogs/CMyFileComboboxView.h"

#include "Dialogs/WxTextView.h"
#include "GuiFixture.h"
#include "Support/TempDir.h"

#include <wx/dcsvg.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/settings.h>

#include <filesystem>
#include <string>

using platform::Message;
using platform::MessageRecorder;

namespace {

// The box with its drawing open to the test: what it draws for an item goes to an SVG file,
// whose text elements then tell what a user would read.
class DrawnFileCombo : public CMyFileComboboxView {
public:
    using CMyFileComboboxView::CMyFileComboboxView;

    std::string Drawn(const std::filesystem::path& file, int item, int flags, const wxRect& rect) const {
        {
            wxSVGFileDC dc(wxString::FromUTF8(file.string()), rect.GetRight() + 1, rect.GetBottom() + 1);
            dc.SetFont(GetFont());
            OnDrawItem(dc, rect, item, flags);
        }
        return testsupport::ReadAll(file);
    }
};

class FileComboView : public GuiTest {
protected:
    FileComboView() {
        for (int i = 0; i < 3; ++i) {
            m_files.push_back(m_dir.Write("f" + std::to_string(i) + ".bin", "x"));
        }
        m_row.SetNotify(&m_owner, 2);
        m_view = new DrawnFileCombo(Frame(), wxID_ANY, m_row); // the frame owns its children
    }

    // The user picks entry `index` in the box.
    void Choose(int index) {
        m_view->SetSelection(index);
        wxCommandEvent event(wxEVT_COMBOBOX);
        event.SetInt(index);
        Deliver(m_view, event);
    }

    testsupport::TempDir m_dir;
    std::vector<std::string> m_files;
    LRESULT m_answer = 0;
    MessageRecorder m_owner{[this](const Message&) { return m_answer; }};
    CMyFileCombobox m_row;
    DrawnFileCombo* m_view = nullptr;
};

// A file of that name under as many folders as make its whole path `length` bytes long.
std::string LongPath(const testsupport::TempDir& dir, size_t length, const std::string& name) {
    const size_t base = dir.Path().string().size() + 1;
    std::string relative;
    for (size_t left = length - base - name.size(); left > 0; left = length - base - relative.size() - name.size()) {
        // Folder names of 150 bytes (a name may have 255), the last one making up the length.
        const size_t folder = left > 201 ? 150 : left - 1;
        relative += std::string(folder, static_cast<char>('a' + relative.size() % 26)) + "/";
    }
    return dir.Write(relative + name, "x");
}

} // namespace

TEST_F(FileComboView, ShowsTheRowAndTellsTheOwnerOfAChoice) {
    for (const std::string& file : m_files) {
        m_row.AddFile(file);
    }
    ASSERT_EQ(m_view->GetCount(), 3u);
    EXPECT_EQ(m_view->GetSelection(), wxNOT_FOUND);

    Choose(1);
    EXPECT_EQ(m_row.GetCurSel(), 1);
    const auto messages = m_owner.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, WM_USER + 1);
    EXPECT_EQ(messages[0].wParam, 2u);
    EXPECT_EQ(messages[0].lParam, 2);
    EXPECT_EQ(m_view->GetSelection(), 1);
}

TEST_F(FileComboView, AnEntryTheOwnerRefusesLeavesTheBox) {
    for (const std::string& file : m_files) {
        m_row.AddFile(file);
    }
    m_answer = E_FAIL;
    Choose(0);
    EXPECT_EQ(m_view->GetCount(), 2u);
    EXPECT_EQ(m_view->GetSelection(), wxNOT_FOUND);
    std::string path;
    m_row.GetFile(0, path);
    EXPECT_EQ(path, m_files[1]);
}

TEST_F(FileComboView, FilesDroppedOnTheBoxAreAddedAndTheNewestChosen) {
    auto* target = dynamic_cast<wxFileDropTarget*>(m_view->GetDropTarget());
    ASSERT_NE(target, nullptr);
    wxArrayString drop;
    for (const std::string& file : m_files) {
        drop.push_back(wxString::FromUTF8(file));
    }
    drop.push_back(wxString::FromUTF8(m_dir / "missing.bin"));
    EXPECT_TRUE(target->OnDropFiles(5, 5, drop));

    EXPECT_EQ(m_view->GetCount(), 3u);
    EXPECT_EQ(m_view->GetSelection(), 2);
    const auto messages = m_owner.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].lParam, 1);
}

TEST_F(FileComboView, EntriesAreShortenedToTheBoxWidth) {
    m_view->SetSize(wxSize(160, -1));
    const std::string deep =
        m_dir.Write(std::string(60, 'd') + "/" + std::string(60, 'e') + "/file.bin", "x");
    m_row.AddFile(deep);
    const wxString shown = m_view->ShownText(0);
    EXPECT_LE(m_view->GetTextExtent(shown).GetWidth(), m_view->TextRoom());
    EXPECT_TRUE(shown.EndsWith("/file.bin")) << shown;
    EXPECT_NE(shown.find("..."), wxString::npos) << shown;
    std::string path;
    m_row.GetFile(0, path);
    EXPECT_EQ(path, deep) << "the entry keeps its whole path";
    // The list's item is the whole path, and so is the box's value once it is chosen.
    EXPECT_EQ(FromWx(m_view->GetString(0)), deep);
    Choose(0);
    EXPECT_EQ(FromWx(m_view->GetValue()), deep);
}

// The box asks for the same width whatever its paths: its row gives it its width, and the toolkit
// needs no more than that for the shortened entries.
TEST_F(FileComboView, ItsWidthComesFromItsRowNotFromItsPaths) {
    const int empty = m_view->GetBestSize().x;
    const std::string longPath = m_dir.Write(std::string(170, 'l') + "/aprom.bin", "x");
    m_row.AddFile(longPath);
    m_view->InvalidateBestSize();
    EXPECT_EQ(m_view->GetBestSize().x, empty);
    EXPECT_LT(empty, 300);
    m_view->SetSize(wxSize(400, -1));
    Flush();
    EXPECT_LE(m_view->WidthForEntries(), 400) << FromWx(m_view->ShownText(0));
}

TEST_F(FileComboView, EntriesAddedBeforeLayoutAreShortenedAgainAndTheChoiceShowsItsPath) {
    // As a window's remembered files: added while the box is small, three files of one name whose
    // paths differ only in their last folder, under a temporary folder of whatever length.
    m_view->SetSize(wxSize(120, -1));
    std::vector<std::string> same;
    const char* folders[] = {"release-8k", "release-40k", "debug"};
    for (const char* folder : folders) {
        same.push_back(m_dir.Write(std::string(40, 'p') + "/" + std::string(40, 'q') + "/" + folder + "/aprom.bin", "x"));
        m_row.AddFile(same.back());
    }
    for (const int width : {700, 400, 280}) {
        SCOPED_TRACE(width);
        m_view->SetSize(wxSize(width, -1));
        Flush();
        ASSERT_EQ(m_view->GetCount(), 3u);
        for (unsigned i = 0; i < 3; ++i) {
            const wxString shown = m_view->ShownText(i);
            EXPECT_LE(m_view->GetTextExtent(shown).GetWidth(), m_view->TextRoom()) << shown;
            EXPECT_TRUE(shown.EndsWith("/aprom.bin")) << shown;
            EXPECT_NE(shown.find(wxString::FromUTF8(folders[i])), wxString::npos) << shown;
        }
    }
    Choose(1);
    EXPECT_EQ(m_view->GetToolTipText(), wxString::FromUTF8(same[1]));
}

// Before a file is chosen the box still tells what it is for; once one is, its whole path.
TEST_F(FileComboView, TheTooltipTellsTheRowBeforeAFileIsChosen) {
    EXPECT_EQ(m_view->GetToolTipText(), "No file chosen") << "a box made for no row in particular";
    m_view->SetNoFileTip("No APROM file chosen");
    EXPECT_EQ(m_view->GetToolTipText(), "No APROM file chosen");
    for (const std::string& file : m_files) {
        m_row.AddFile(file);
    }
    EXPECT_EQ(m_view->GetToolTipText(), "No APROM file chosen") << "remembered files, none chosen";
    Choose(2);
    EXPECT_EQ(FromWx(m_view->GetToolTipText()), m_files[2]);
    m_view->SetNoFileTip("No Flash file chosen");
    EXPECT_EQ(FromWx(m_view->GetToolTipText()), m_files[2]) << "the chosen file's path stays";
    m_answer = E_FAIL;
    Choose(0);
    EXPECT_EQ(m_view->GetToolTipText(), "No Flash file chosen") << "the refused file left the box";
}

// The box draws the chosen entry shortened to its width; the list draws each entry's whole path,
// shortened only where the list is too narrow for it.
TEST_F(FileComboView, TheBoxDrawsTheShortenedEntryAndTheListTheWholePath) {
    m_view->SetSize(wxSize(200, -1));
    Flush();
    const std::string deep =
        m_dir.Write(std::string(60, 'd') + "/" + std::string(60, 'e') + "/file.bin", "x");
    m_row.AddFile(m_files[0]);
    m_row.AddFile(deep);
    Choose(1);
    const std::string shown = FromWx(m_view->ShownText(1));
    ASSERT_NE(shown, deep);
    ASSERT_TRUE(shown.ends_with("/file.bin")) << shown;
    const auto text = [](const std::string& drawn, const std::string& t) {
        return drawn.find(">" + t + "<") != std::string::npos;
    };

    const std::filesystem::path svg = m_dir.Path() / "drawn.svg";
    const std::string box = m_view->Drawn(svg, 1, wxODCB_PAINTING_CONTROL, m_view->GetTextRect());
    EXPECT_TRUE(text(box, shown)) << box;
    EXPECT_FALSE(text(box, deep)) << box;

    const int wide = m_view->GetTextExtent(wxString::FromUTF8(deep)).GetWidth() + 20;
    const std::string list = m_view->Drawn(svg, 1, 0, wxRect(0, 0, wide, 20));
    EXPECT_TRUE(text(list, deep)) << list;
    EXPECT_TRUE(text(m_view->Drawn(svg, 0, 0, wxRect(0, 0, wide, 20)), m_files[0]));

    // A list narrower than the path: as much of it as fits, the file name whole.
    const int narrow = wide / 2;
    const wxString listed = m_view->ListText(1, narrow);
    EXPECT_TRUE(text(m_view->Drawn(svg, 1, 0, wxRect(0, 0, narrow + 4, 20)), FromWx(listed)));
    EXPECT_TRUE(listed.EndsWith("/file.bin")) << listed;
    EXPECT_NE(listed.find("..."), wxString::npos) << listed;
    EXPECT_LE(m_view->GetTextExtent(listed).GetWidth(), narrow);
    EXPECT_GT(m_view->GetTextExtent(listed).GetWidth(), narrow - 2 * m_view->GetCharWidth() - 10) << listed;
}

// The longest path the system opens (4095 bytes) makes the list no wider than the screen: the
// list is as wide as the screen allows, the path is shortened to it, and hovering it tells it
// whole.
TEST_F(FileComboView, TheListKeepsToTheScreenAndTellsTheLongestPathOnHover) {
    const std::string longest = LongPath(m_dir, 4095, "aprom.bin");
    ASSERT_EQ(longest.size(), 4095u);
    m_row.AddFile(m_files[0]);
    m_row.AddFile(longest);
    ASSERT_EQ(m_view->GetCount(), 2u);
    m_view->SetSize(wxSize(300, -1));
    Flush();

    m_view->ShowPopup();
    Flush();
    wxWindow* popup = m_view->GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxRect dropped = popup->GetScreenRect();
    EXPECT_TRUE(screen.Contains(dropped)) << dropped.x << "," << dropped.y << " " << dropped.width << "x"
                                          << dropped.height << " on " << screen.width << "x" << screen.height;
    EXPECT_GE(dropped.width, m_view->ListWidthLimit() - 4) << "as wide as the screen allows";
    EXPECT_EQ(m_view->ListWidthLimit(), screen.width);

    // What the list draws an entry in is at least the room the view counts on.
    wxWindow* list = m_view->GetPopupControl()->GetControl();
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list);
    EXPECT_GE(list->GetClientSize().x - scrollBar, m_view->ListTextRoom());
    const int room = m_view->ListTextRoom();
    EXPECT_EQ(m_view->ListText(0, room), wxString::FromUTF8(m_files[0])) << "a path that fits shows whole";
    const wxString listed = m_view->ListText(1, room);
    EXPECT_TRUE(listed.EndsWith("/aprom.bin")) << listed;
    EXPECT_NE(listed.find("..."), wxString::npos) << listed;
    EXPECT_LE(m_view->GetTextExtent(listed).GetWidth(), room);
    EXPECT_GT(m_view->GetTextExtent(listed).GetWidth(), room - 2 * m_view->GetCharWidth() - 10) << listed;

    auto* vlist = dynamic_cast<wxVListBox*>(list);
    ASSERT_NE(vlist, nullptr);
    for (unsigned item : {1u, 0u}) {
        wxMouseEvent hover(wxEVT_MOTION);
        hover.SetPosition(vlist->GetItemRect(item).GetPosition() + wxPoint(5, 2));
        Deliver(list, hover);
        EXPECT_EQ(FromWx(list->GetToolTipText()), item == 1 ? longest : m_files[0]);
    }
    m_view->HidePopup();
    Flush();
}

// Without a mouse: the arrow keys choose an entry, and the row tells its owner.
TEST_F(FileComboView, TheKeyboardChoosesAnEntry) {
    for (const std::string& file : m_files) {
        m_row.AddFile(file);
    }
    Choose(0);
    m_owner.Clear();
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = WXK_DOWN;
    Deliver(m_view, down);
    Flush();
    EXPECT_EQ(m_row.GetCurSel(), 1);
    const auto messages = m_owner.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].lParam, 2);
}
