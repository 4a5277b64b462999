/*
 * Drives a property grid through its own change events and checks that an edit travels from the
 * grid item to the changed handler, into a plain record, and back to the group row as a recomputed
 * hex word. The fixture builds the rows and installs the handler that closes this loop. The tests
 * also cover a size text missing from its choice list, and a row object that outlives the grid
 * rows showing it.
 */
#include "Dialogs/CPropertyGridView.h"

#include "GuiFixture.h"

#include <string>
#include <vector>

namespace {

// A two-field configuration word as a chip page keeps it: bit 0 from "LOCK", bits 2..1 from
// "CLOCK"; the other bits are 1.
struct Record {
    int lock = 1;
    int clock = 0;
    // The fixed mask leaves bits 2..0 clear for the two fields: lock 1 and clock 2 give 0xFFFFFFF8
    // | 1 | 4 = 0xFFFFFFFD. Neither index is masked, so clock must stay within 0..3.
    DWORD Word() const { return 0xFFFFFFF8u | static_cast<DWORD>(lock) | static_cast<DWORD>(clock) << 1; }
};

class GridView : public GuiTest {
protected:
    GridView() {
        m_grid = new CPropertyGridView(Frame()); // the frame owns its children
        m_config0 = m_grid->AppendGroupRow(m_row, "The configuration word");
        m_lock = m_grid->AppendOptionItem(m_config0, "LOCK", "Lock", {"Locked", "Unlocked"}, m_record.lock);
        m_grid->AppendOptionItem(m_config0, "CLOCK", "Clock", {"Internal", "External", "PLL"},
                                 m_record.clock);
        m_size =
            m_grid->AppendSizeItem(nullptr, "DFSIZE", "Data flash size", {"1 KByte", "2 KByte"}, "1.5 KByte");
        m_row.SetWord(m_record.Word());
        m_grid->SetItemChangedHandler([this](const std::string& key, int index, const std::string& text) {
            m_changes.push_back(key + "=" + std::to_string(index) + " " + text);
            if (key == "LOCK") {
                m_record.lock = index;
            } else if (key == "CLOCK") {
                m_record.clock = index;
            }
            // Runs after the record is updated, because Word() reads it. A DFSIZE change matches
            // neither key, so the same word is set again.
            m_row.SetWord(m_record.Word());
        });
    }

    Record m_record;
    CMyPropertyGridProperty m_row{"CONFIG0"};
    CPropertyGridView* m_grid = nullptr;
    CMyPropertyGridPropertyView* m_config0 = nullptr;
    wxEnumProperty* m_lock = nullptr;
    CSizeListPropertyView* m_size = nullptr;
    std::vector<std::string> m_changes;
};

} // namespace

TEST_F(GridView, AnItemChangeReachesTheRecordAndTheShownWord) {
    EXPECT_EQ(m_config0->GetValueAsString(), "0xFFFFFFF9");
    EXPECT_TRUE(m_config0->HasFlag(wxPG_PROP_READONLY));

    // As the user would: through the grid's own change event.
    ASSERT_TRUE(m_grid->ChangePropertyValue("CONFIG0.CLOCK", wxVariant(2L)));
    EXPECT_EQ(m_record.clock, 2);
    EXPECT_EQ(m_config0->GetValueAsString(), "0xFFFFFFFD");

    ASSERT_TRUE(m_grid->ChangePropertyValue(m_lock, wxVariant(0L)));
    EXPECT_EQ(m_record.lock, 0);
    EXPECT_EQ(m_config0->GetValueAsString(), "0xFFFFFFFC");
    // One entry per edit, in order, proves the handler ran once for each.
    EXPECT_EQ(m_changes, (std::vector<std::string>{"CLOCK=2 PLL", "LOCK=0 Locked"}));
}

TEST_F(GridView, ASizeItemShowsAValueOutsideItsList) {
    EXPECT_EQ(m_size->GetValueAsString(), "1.5 KByte");
    EXPECT_EQ(m_size->GetChoiceSelection(), -1);

    ASSERT_TRUE(m_grid->ChangePropertyValue(m_size, wxVariant(1L)));
    EXPECT_EQ(m_size->GetValueAsString(), "2 KByte");
    EXPECT_EQ(m_changes.back(), "DFSIZE=1 2 KByte");

    // A text found in the list selects its entry, while one outside it is still shown as given.
    m_size->ShowText("1 KByte");
    EXPECT_EQ(m_size->GetChoiceSelection(), 0);
    m_size->ShowText("3 KByte");
    EXPECT_EQ(m_size->GetValueAsString(), "3 KByte");
}

TEST_F(GridView, DisabledItemsAndAClearedGridLetTheRowsGo) {
    m_grid->EnableItems(false);
    EXPECT_FALSE(m_lock->IsEnabled());
    EXPECT_FALSE(m_size->IsEnabled());
    m_grid->EnableItems(true);
    EXPECT_TRUE(m_lock->IsEnabled());

    m_grid->Clear();
    m_row.SetWord(0x12345678); // no longer shown anywhere; must not reach a deleted row
    EXPECT_EQ(m_row.FormatProperty(), "0x12345678");
}
