/*
 * Sends key and text events to an edit view and checks that the control's text and the field's
 * numeric value stay in step. Single keys are filtered before they reach the text, while a change
 * of the whole text is checked afterwards and undone if it does not fit. The field behind the view
 * holds the radix and the limit, so tests change those on the field and watch the view obey.
 */
#include "Dialogs/CMyEditView.h"

#include "GuiFixture.h"

#include <string_view>

using platform::MessageRecorder;

namespace {

class EditView : public GuiTest {
protected:
    EditView() {
        m_edit.Bind(&m_parent, 1200);
        m_view = new CMyEditView(Frame(), 1200, m_edit); // the frame owns its children
    }

    // Types the characters one by one as the keyboard would.
    void Type(std::string_view keys) {
        for (char key : keys) {
            wxKeyEvent event(wxEVT_CHAR);
            // Both codes are filled in because a hand-made key event carries neither by itself.
            event.m_keyCode = static_cast<unsigned char>(key);
            event.m_uniChar = static_cast<unsigned char>(key);
            Deliver(m_view, event);
        }
    }

    MessageRecorder m_parent;
    CMyEdit m_edit;
    CMyEditView* m_view = nullptr;
};

} // namespace

TEST_F(EditView, TypingTakesTheDigitsOfTheRadixOnly) {
    Type("1aF");
    EXPECT_EQ(m_view->GetValue(), "1aF");
    Type("g-x ");
    EXPECT_EQ(m_view->GetValue(), "1aF");
    EXPECT_EQ(m_edit.GetValue(), 0x1AFu);

    Type("\b");
    EXPECT_EQ(m_view->GetValue(), "1a");
    EXPECT_EQ(m_edit.GetValue(), 0x1Au);

    m_edit.m_nRadixMode = CMyEdit::kRadixBinary;
    // The old text is cleared after the switch, since "1a" is not a binary number.
    m_edit.SetText("");
    Type("10201");
    // The 2 is dropped and the other digits stay in order: binary 1001 is 9.
    EXPECT_EQ(m_view->GetValue(), "1001");
    EXPECT_EQ(m_edit.GetValue(), 9u);
}

TEST_F(EditView, RefusesTheDigitThatWouldPassThirtyTwoBits) {
    Type("FFFFFFFF");
    Type("F");
    EXPECT_EQ(m_view->GetValue(), "FFFFFFFF");
    EXPECT_EQ(m_edit.GetValue(), 0xFFFFFFFFu);

    m_edit.m_nRadixMode = CMyEdit::kRadixDecimal;
    m_edit.SetText("429496729");
    // Puts the caret at the end, so that the next digit is appended.
    m_view->SetInsertionPointEnd();
    // 4294967296 is one more than 32 bits can hold, so the 6 is refused; with 5 the number is
    // exactly the maximum.
    Type("6");
    EXPECT_EQ(m_view->GetValue(), "429496729");
    Type("5");
    EXPECT_EQ(m_edit.GetValue(), 4294967295u);
}

TEST_F(EditView, APasteTheFieldCannotHoldIsTakenBack) {
    Type("12");
    m_view->SetValue("12zz"); // raises the text event as a paste does
    EXPECT_EQ(m_view->GetValue(), "12");
    EXPECT_EQ(m_edit.GetText(), "12");
    m_view->SetValue("ABCDEF123");
    EXPECT_EQ(m_view->GetValue(), "12") << "nine hexadecimal digits do not fit";
    m_view->SetValue("ABCDEF12");
    EXPECT_EQ(m_edit.GetValue(), 0xABCDEF12u);
}

TEST_F(EditView, EnterIsPostedToTheParentWithTheControlId) {
    wxKeyEvent enter(wxEVT_KEY_DOWN);
    enter.m_keyCode = WXK_RETURN;
    Deliver(m_view, enter);
    const auto messages = m_parent.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 0x700u);
    // wParam carries the id given to Bind, which tells the parent which field sent the message.
    EXPECT_EQ(messages[0].wParam, 1200u);
    EXPECT_TRUE(m_edit.m_bLimitTextSet) << "the limit is applied with the first key";
}

TEST_F(EditView, TheFieldsTextShowsInTheControl) {
    m_edit.SetText("BEEF");
    EXPECT_EQ(m_view->GetValue(), "BEEF");
    EXPECT_EQ(m_edit.GetValue(), 0xBEEFu);
}

TEST_F(EditView, TakesNoMoreThanItsLimit) {
    m_edit.m_nTextLimit = 4;
    Type("000000");
    EXPECT_EQ(m_view->GetValue(), "0000");
}
