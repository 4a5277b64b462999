// Each chip page in a real window: the grid built from the page, and a change made through the
// grid's own change event reaching the page's record and the word the grid shows.
#include "Dialogs/ChipPages/CChipPropertyPageView.h"
#include "Dialogs/ChipPages/CDialogK210HProperty.h"
#include "Dialogs/ChipPages/CDialogK210Property.h"
#include "Dialogs/ChipPages/CDialogK242Property.h"
#include "Dialogs/ChipPages/CDialogK243Property.h"
#include "Dialogs/ChipPages/CDialogK247Property.h"
#include "Dialogs/ChipPages/CDialogK248B392Property.h"
#include "Dialogs/ChipPages/CDialogK248Property.h"
#include "Dialogs/ChipPages/CDialogKVDOTPProperty.h"
#include "Dialogs/ChipPages/CDialogQ07333Property.h"

#include "ChipPageTexts.h"
#include "GuiFixture.h"

#include <wx/ctrlsub.h>
#include <wx/headerctrl.h>
#include <wx/textentry.h>

#include <cstdlib>
#include <string>

namespace {

// The page outlives its window, as the main dialog's members outlive their windows.
template <class Page> class ChipPageView : public GuiTest {
protected:
    // The view is attached to the page before InitializeDialog runs, and Flush then lets pending
    // events finish, so each test starts from a grid that is fully built.
    ChipPageView() {
        m_view = new CChipPropertyPageView(Frame(), m_page); // the frame owns its children
        m_page.InitializeDialog();
        Flush();
    }

    // Searches the items in order by their label and stops at the first null, which marks the end
    // of the list. A label that is not found is recorded as a test failure, so a renamed item
    // shows up by name.
    wxPGProperty* Item(const char* name) const {
        for (int n = 0;; ++n) {
            wxPGProperty* property = m_view->ItemProperty(n);
            if (property == nullptr) {
                ADD_FAILURE() << "no item " << name;
                return nullptr;
            }
            if (property->GetLabel() == name) {
                return property;
            }
        }
    }
    // As the user picks an option: through the grid's change event.
    void Choose(const char* name, long index) {
        // ChangePropertyValue validates the value and sends the change event, whereas setting the
        // property's value directly would bypass the page. The number is the option's position in
        // the list, not the value stored in the chip's word.
        ASSERT_TRUE(m_view->Grid()->ChangePropertyValue(Item(name), wxVariant(index))) << name;
    }
    void Type(const char* name, const char* text) {
        ASSERT_TRUE(m_view->Grid()->ChangePropertyValue(Item(name), wxVariant(wxString(text)))) << name;
    }
    // Reads the text the grid displays, so a test can compare it with the record separately and
    // notice when only one of them was updated.
    std::string Shown(const char* name) const { return Item(name)->GetValueAsString().utf8_string(); }
    std::string GroupShown(int group) const {
        return m_view->GroupProperty(group)->GetValueAsString().utf8_string();
    }
    // Walks the grid with wxPG_ITERATE_ALL, so group rows and hidden items are counted along with
    // the visible ones.
    size_t PropertyCount() const {
        size_t count = 0;
        for (auto it = m_view->Grid()->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
            ++count;
        }
        return count;
    }

    Page m_page;
    CChipPropertyPageView* m_view = nullptr;
};

using Q07333View = ChipPageView<CDialogQ07333Property>;
using K243View = ChipPageView<CDialogK243Property>;
using K247View = ChipPageView<CDialogK247Property>;
using K248B392View = ChipPageView<CDialogK248B392Property>;
using K248View = ChipPageView<CDialogK248Property>;
using K242View = ChipPageView<CDialogK242Property>;
using K210HView = ChipPageView<CDialogK210HProperty>;
using K210View = ChipPageView<CDialogK210Property>;
using KVDOTPView = ChipPageView<CDialogKVDOTPProperty>;

// Takes a whole fixture as its type parameter, so the shared tests below run once for each page
// while the named fixtures stay free for tests of a single page.
template <class View> class EveryChipPageView : public View {};
using AllChipPageViews = ::testing::Types<Q07333View, K243View, K247View, K248B392View, K248View, K242View,
                                          K210HView, K210View, KVDOTPView>;
TYPED_TEST_SUITE(EveryChipPageView, AllChipPageViews);

} // namespace

// Given the room it asks for, a page shows every name and every option of its items whole, and
// its header's columns start where the grid's do.
TYPED_TEST(EveryChipPageView, NamesAndOptionsAreWholeAtThePagesOwnSize) {
    // The base class depends on the template parameter, so inherited members are found only
    // through `this->`.
    CChipPropertyPageView* view = this->m_view;
    // The frame takes the view's best size and is laid out before anything is measured; otherwise
    // the splitter and the columns would still have the positions of the earlier size.
    this->Frame()->SetClientSize(view->GetBestSize());
    this->Frame()->Layout();
    this->Flush();
    ExpectChipPageTextsWhole(*view);
}

// The first item, selected when the page opens, shows its value in its editor, which lies over
// the item's value cell.
TYPED_TEST(EveryChipPageView, TheSelectedFirstItemShowsItsValue) {
    CChipPropertyPageView* view = this->m_view;
    this->Frame()->SetClientSize(view->GetBestSize());
    this->Frame()->Layout();
    this->Flush();
    wxPropertyGrid* grid = view->Grid();
    wxPGProperty* selected = grid->GetSelection();
    ASSERT_NE(selected, nullptr);
    wxWindow* editor = grid->GetEditorControl();
    ASSERT_NE(editor, nullptr);
    const wxRect row = grid->GetPropertyRect(selected, selected);
    const wxRect shown = editor->GetRect();
    // The editor may overlap the splitter by up to two pixels, but has to stay within the value
    // column and fill more than half of it.
    EXPECT_GE(shown.GetLeft(), grid->GetSplitterPosition() - 2);
    EXPECT_LE(shown.GetRight(), grid->GetClientSize().x);
    EXPECT_GT(shown.GetWidth(), (grid->GetClientSize().x - grid->GetSplitterPosition()) / 2);
    EXPECT_TRUE(editor->IsShown());
    EXPECT_LE(std::abs(shown.GetTop() - row.GetTop()), 2)
        << "the editor at " << shown.GetTop() << ", its row at " << row.GetTop();
    // The editor's type depends on the item. These wxWidgets interfaces are not windows
    // themselves, hence the dynamic casts. A combo box can be both an item container and a text
    // entry, so the container is tried first to have its selection checked too.
    if (auto* choice = dynamic_cast<wxItemContainer*>(editor); choice != nullptr) {
        EXPECT_EQ(choice->GetSelection(), selected->GetChoiceSelection()) << selected->GetLabel();
        EXPECT_FALSE(choice->GetStringSelection().empty()) << selected->GetLabel();
    } else if (auto* text = dynamic_cast<wxTextEntry*>(editor); text != nullptr) {
        EXPECT_EQ(text->GetValue(), selected->GetValueAsString()) << selected->GetLabel();
    }
}

TEST_F(Q07333View, GridBuiltAndChangesReachTheWords) {
    // The range ends at 0x10000 and the size list moves in steps of 0x1000, which is 4 KB.
    m_page.SetDataFlashSizeRange(0x10000, 0x1000);
    EXPECT_EQ(PropertyCount(), 16u); // two group rows, fourteen items
    EXPECT_EQ(GroupShown(0), "0xFFFFFFFF");
    EXPECT_TRUE(m_view->GroupProperty(0)->HasFlag(wxPG_PROP_READONLY));
    EXPECT_FALSE(Item("Data Flash Size")->IsEnabled());
    // The first item is selected and its description shown.
    EXPECT_EQ(m_view->Grid()->GetSelection(), Item("Data Flash Enable Bit"));
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix and
    // ignores the rest of the description.
    EXPECT_EQ(m_view->DescriptionShown().rfind("The Data Flash is shared with APROM", 0), 0u);

    Choose("Security Lock Control", 0);
    // Option 0 clears bit 1 alone: 0xFFFFFFFF becomes 0xFFFFFFFD.
    EXPECT_EQ(g_Q07333Config.CONFIG0, 0xFFFFFFFDu);
    EXPECT_EQ(GroupShown(0), "0xFFFFFFFD");

    Choose("Data Flash Enable Bit", 0);
    EXPECT_TRUE(Item("Data Flash Size")->IsEnabled());
    // The address is typed in hexadecimal without a prefix. The size follows from it: 0x10000 -
    // 0xFE00 = 0x200, which is 512 bytes or 0.5 KByte.
    Type("Data Flash Base Address (Hex)", "FE00");
    EXPECT_EQ(g_Q07333Config.CONFIG1, 0xFE00u);
    EXPECT_EQ(GroupShown(1), "0x0000FE00");
    EXPECT_EQ(Shown("Data Flash Size"), "0.5 KByte"); // not in the list of 4 KB steps
    Choose("Data Flash Size", 2);
    // Option 2 stands for two steps of 0x1000, so the base address becomes 0x10000 - 0x2000 =
    // 0xE000. Size and address are two views of one value, and changing either updates the other.
    EXPECT_EQ(g_Q07333Config.CONFIG1, 0xE000u);
    EXPECT_EQ(Shown("Data Flash Base Address (Hex)"), "0x0E000");

    m_page.EnableConfig(false);
    EXPECT_FALSE(Item("Security Lock Control")->IsEnabled());
    // The size item was enabled by the earlier pick, so this shows that EnableConfig(false)
    // overrides the state the page had worked out for it.
    EXPECT_FALSE(Item("Data Flash Size")->IsEnabled());
}

TEST_F(K243View, GridBuiltAndChangesReachTheWord) {
    EXPECT_EQ(m_view->HeaderColumn(0).GetTitle(), "Config Property");
    EXPECT_EQ(m_view->HeaderColumn(1).GetTitle(), "Config Value");
    EXPECT_EQ(PropertyCount(), 12u);

    Choose("Brown Out Detection Voltage", 0);
    EXPECT_EQ(g_K243Config.CBOV, 0);
    // Option 0 clears the four bits 25 to 22 and leaves the other bits set.
    EXPECT_EQ(g_K243Config.CONFIG0, 0xFC3FFFFFu);
    EXPECT_EQ(GroupShown(0), "0xFC3FFFFF");
    EXPECT_EQ(Shown("Brown Out Detection Voltage"), "1.8V");
}

TEST_F(K247View, GridBuiltAndChangesReachTheWord) {
    EXPECT_EQ(PropertyCount(), 14u);
    Choose("WDT Enable", 0);
    Choose("Reset debounce time select", 0);
    // The word collects both picks: bit 31 and bits 9 and 8 are now clear. The second pick must
    // not restore what the first one cleared.
    EXPECT_EQ(g_K247Config.CONFIG0, 0x7FFFFCFFu);
    EXPECT_EQ(GroupShown(0), "0x7FFFFCFF");
}

TEST_F(K248B392View, GridBuiltAndChangesReachTheWord) {
    EXPECT_EQ(PropertyCount(), 7u);
    Choose("Power-on Clock Source", 0);
    // Bits 26 and 25 are cleared, and the rest of the word keeps its ones.
    EXPECT_EQ(g_K248B392Config.CONFIG, 0xF9FFFFFFu);
    EXPECT_EQ(GroupShown(0), "0xF9FFFFFF");
    EXPECT_EQ(Shown("Power-on Clock Source"), "External 12MHz/6MHz crystal clock");
}

TEST_F(K248View, GridBuiltAndChangesReachTheWord) {
    EXPECT_EQ(PropertyCount(), 8u);
    Choose("Fine Timing Control", 0);
    EXPECT_EQ(g_K248Config.CSPI0FT, 0);
    // The field's value 0 goes into bits 5 and 4, which turns the last byte from 0xFF into 0xCF.
    EXPECT_EQ(g_K248Config.CONFIG, 0xFFFFFFCFu);
    EXPECT_EQ(GroupShown(0), "0xFFFFFFCF");
}

TEST_F(K242View, GridBuiltAndChangesReachTheWords) {
    m_page.SetDataFlashSizeRange(0x10000, 0x400);
    EXPECT_EQ(PropertyCount(), 9u);
    Choose("Data Flash Enable", 0);
    // With the LDROM on, the data flash ends at 0xF000, not at 0x10000. That leaves 60 steps of
    // 0x400 plus the option for size zero, 61 in all.
    EXPECT_EQ(Item("Data Flash Size")->GetChoices().GetCount(), 61u);
    Choose("Data Flash Size", 4);
    // Four steps of 0x400 are 0x1000, and 0xF000 - 0x1000 = 0xE000.
    EXPECT_EQ(g_K242Config.CONFIG1, 0xE000u);
    EXPECT_EQ(Shown("Data Flash Size"), "4 KByte");

    // The LDROM off: the size list grows by four options and the address moves up.
    Choose("LDROM Control Bit", 0);
    EXPECT_EQ(Item("Data Flash Size")->GetChoices().GetCount(), 65u);
    EXPECT_EQ(g_K242Config.CONFIG0, 0xFFFFFFFAu);
    // The chosen size of 4 KB is kept while the end moves to 0x10000, so the base is worked out
    // again as 0x10000 - 0x1000 = 0xF000. The freed 4 KB also account for the longer list: 64
    // steps plus zero make 65.
    EXPECT_EQ(g_K242Config.CONFIG1, 0xF000u);
    EXPECT_EQ(GroupShown(0), "0xFFFFFFFA");
    EXPECT_EQ(GroupShown(1), "0x0000F000");
    EXPECT_EQ(Shown("Data Flash Base Address (Hex)"), "0x0F000");
}

TEST_F(K210HView, GridBuiltAndChangesReachTheWord) {
    EXPECT_EQ(m_view->HeaderColumn(0).GetTitle(), "K210H Property");
    EXPECT_EQ(PropertyCount(), 8u); // no group rows
    Choose("Protection Page", 1);
    // The second option stores 3, not 1: the page translates the list position into the field's
    // value.
    EXPECT_EQ(g_K210HConfig.ProtectionPage, 3);
    EXPECT_EQ(g_K210HConfig.Word, 0x35F0);
    EXPECT_EQ(Shown("Protection Page"), "512 bytes in total");
}

TEST_F(K210View, GridBuiltAndChangesReachTheWord) {
    EXPECT_EQ(PropertyCount(), 8u);
    Choose("Security Lock (LOCK Bit)", 1);
    EXPECT_EQ(g_K210Config.Word, 0x05F1);

    m_page.SetSpiVddForm(CDialogK210Property::kLvrLevelForm);
    Choose("LVR Level", 1);
    // The second pick adds bit 3 to the word, 0x05F1 + 0x0008 = 0x05F9, and the lock bit set
    // before stays.
    EXPECT_EQ(g_K210Config.Word, 0x05F9);
    EXPECT_EQ(Shown("LVR Level"), "1.9V");
    m_page.ShowSpiVddItem(false);
    // Hiding keeps the item in the page's list, so it can still be looked up by its label.
    EXPECT_FALSE(Item("LVR Level")->IsVisible());
}

TEST_F(KVDOTPView, GridShowsTheOptionWordAndPicksLeaveItAlone) {
    EXPECT_EQ(PropertyCount(), 5u);
    EXPECT_EQ(Shown("Trim System Clock"), "Unknown");
    m_page.UpdateConfigProperties(0x2004);
    EXPECT_EQ(Shown("LVR level"), "Level 2.2V");
    EXPECT_EQ(Shown("Watch Dog Timer(WDT)"), "Disable");

    Choose("Watch Dog Timer(WDT)", 1);
    // On this page the pick changes only what the grid shows; the word keeps the value given to
    // UpdateConfigProperties.
    EXPECT_EQ(g_KVDOTPOptionWord, 0x2004u);
    EXPECT_EQ(Shown("Watch Dog Timer(WDT)"), "Enable");
}
