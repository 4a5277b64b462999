#include "Dialogs/CMyFileComboboxView.h"

#include "Dialogs/WxTextView.h"
#include "GuiFixture.h"
#include "Support/TempDir.h"

#include <wx/dnd.h>

#include <string>

using platform::Message;
using platform::MessageRecorder;

namespace {

class FileComboView : public GuiTest {
protected:
    FileComboView() {
        for (int i = 0; i < 3; ++i) {
            m_files.push_back(m_dir.Write("f" + std::to_string(i) + ".bin", "x"));
        }
        m_row.SetNotify(&m_owner, 2);
        m_view = new CMyFileComboboxView(Frame(), wxID_ANY, m_row); // the frame owns its children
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
    CMyFileComboboxView* m_view = nullptr;
};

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
    const wxString shown = m_view->GetString(0);
    EXPECT_LE(m_view->GetTextExtent(shown).GetWidth(), m_view->TextRoom());
    EXPECT_TRUE(shown.EndsWith("/file.bin")) << shown;
    EXPECT_NE(shown.find("..."), wxString::npos) << shown;
    std::string path;
    m_row.GetFile(0, path);
    EXPECT_EQ(path, deep) << "the entry keeps its whole path";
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
    EXPECT_LE(m_view->WidthForEntries(), 400) << FromWx(m_view->GetString(0));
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
            const wxString shown = m_view->GetString(i);
            EXPECT_LE(m_view->GetTextExtent(shown).GetWidth(), m_view->TextRoom()) << shown;
            EXPECT_TRUE(shown.EndsWith("/aprom.bin")) << shown;
            EXPECT_NE(shown.find(wxString::FromUTF8(folders[i])), wxString::npos) << shown;
        }
    }
    EXPECT_EQ(m_view->GetToolTipText(), wxString()) << "nothing chosen";
    Choose(1);
    EXPECT_EQ(m_view->GetToolTipText(), wxString::FromUTF8(same[1]));
}
