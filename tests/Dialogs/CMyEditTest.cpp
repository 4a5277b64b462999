/*
 * Tests a numeric edit field without a real window: the text goes in through SetText or
 * TextChanged, and GetValue turns it into a 32-bit number in the current radix. Two filters stand
 * before that, AcceptsChar for one key and AcceptsText for a whole text, and both are stricter
 * than the parser. Enter leaves the field as a message, to the notify window if one is set and
 * otherwise to the parent.
 */
#include "Dialogs/CMyEdit.h"

#include <gtest/gtest.h>

#include <string>

using platform::MessageRecorder;

TEST(CMyEdit, StartsAsAHexadecimalFieldOfSixteenCharacters) {
    CMyEdit edit;
    EXPECT_EQ(edit.m_nRadixMode, CMyEdit::kRadixHex);
    // Twice the eight hexadecimal digits a DWORD needs, so the length limit alone does not keep a
    // value within 32 bits; the parser has to check the range itself.
    EXPECT_EQ(edit.m_nTextLimit, 16);
    EXPECT_FALSE(edit.m_bLimitTextSet);
    EXPECT_EQ(edit.m_hNotifyWnd, nullptr);
    EXPECT_EQ(edit.m_dwValue, 0u);
}

TEST(CMyEdit, PassesOnlyTheDigitsOfItsRadixAndBackspace) {
    struct Case {
        int mode;
        const char* accepted;
        const char* refused;
    };
    // The refused characters include the ASCII neighbours of each digit range: '/' and ':' around
    // 0-9, '@' and 'G' around A-F, '`' and 'g' around a-f. A range test that is off by one fails
    // here. Mode 7 is no radix at all, so it has no digits, yet backspace still passes.
    const Case cases[] = {
        {CMyEdit::kRadixDecimal, "0123456789", "aAfF/:-+ x"},
        {CMyEdit::kRadixHex, "0123456789abcdefABCDEF", "gGxX/:@`-+ "},
        {CMyEdit::kRadixBinary, "01", "23aF- "},
        {7, "", "01aF"},
    };
    for (const Case& c : cases) {
        CMyEdit edit;
        edit.m_nRadixMode = c.mode;
        for (const char* p = c.accepted; *p != '\0'; ++p) {
            EXPECT_TRUE(edit.AcceptsChar(static_cast<unsigned char>(*p)))
                << "mode " << c.mode << " '" << *p << "'";
        }
        for (const char* p = c.refused; *p != '\0'; ++p) {
            EXPECT_FALSE(edit.AcceptsChar(static_cast<unsigned char>(*p)))
                << "mode " << c.mode << " '" << *p << "'";
        }
        EXPECT_TRUE(edit.AcceptsChar(CMyEdit::kBackspace)) << "mode " << c.mode;
        // Control characters go too, the clipboard shortcuts (^C ^V ^X) and Enter among them.
        for (unsigned control : {3u, 13u, 22u, 24u, 26u, 127u}) {
            EXPECT_FALSE(edit.AcceptsChar(control)) << "mode " << c.mode << " char " << control;
        }
        EXPECT_FALSE(edit.AcceptsChar(0xE9)) << "a letter beyond ASCII";
        // The low byte of 0x661 is 0x61, the letter 'a', so cutting the code to a byte before the
        // test would let it pass as a hexadecimal digit.
        EXPECT_FALSE(edit.AcceptsChar(0x661)) << "a digit of another script";
    }
}

TEST(CMyEdit, ReadsTheTextInItsRadix) {
    struct Case {
        int mode;
        const char* text;
        DWORD value;
    };
    // Parsing is more lenient than typing: leading blanks, a sign and a 0x prefix are read here,
    // though AcceptsText refuses such texts. Reading ends at the first character that is no digit
    // of the radix, so "1021" in binary gives 10, which is 2.
    const Case cases[] = {
        {CMyEdit::kRadixHex, "1aF", 0x1AF},
        {CMyEdit::kRadixHex, "FFFFFFFF", 0xFFFFFFFF},
        {CMyEdit::kRadixHex, "00000000FFFFFFFF", 0xFFFFFFFF}, // sixteen characters, still 32 bits
        {CMyEdit::kRadixHex, "0x1f", 0x1F},
        {CMyEdit::kRadixHex, "12g4", 0x12}, // stops at the first non-digit
        {CMyEdit::kRadixDecimal, "  42", 42},
        {CMyEdit::kRadixDecimal, "4294967295", 0xFFFFFFFF},
        {CMyEdit::kRadixDecimal, "1aF", 1},
        {CMyEdit::kRadixBinary, "101", 5},
        {CMyEdit::kRadixBinary, "11111111111111111111111111111111", 0xFFFFFFFF},
        {CMyEdit::kRadixBinary, "1021", 2},
        {CMyEdit::kRadixDecimal, "+7", 7},
        {CMyEdit::kRadixDecimal, "-0", 0},
    };
    for (const Case& c : cases) {
        CMyEdit edit;
        edit.m_nRadixMode = c.mode;
        edit.SetText(c.text);
        EXPECT_EQ(edit.GetValue(), c.value) << "mode " << c.mode << " \"" << c.text << "\"";
        EXPECT_EQ(edit.m_dwValue, c.value);
    }
}

TEST(CMyEdit, ATextWithoutLeadingDigitReadsAsZeroInEveryMode) {
    for (int mode : {CMyEdit::kRadixDecimal, CMyEdit::kRadixHex, CMyEdit::kRadixBinary}) {
        for (const char* text : {"", "   ", "z1"}) {
            CMyEdit edit;
            edit.m_nRadixMode = mode;
            // A value other than 0, so that the 0 expected below proves the field was overwritten.
            // A text without digits resets the value, while one that is too large keeps the old
            // value.
            edit.m_dwValue = 99;
            edit.SetText(text);
            EXPECT_EQ(edit.GetValue(), 0u) << "mode " << mode << " \"" << text << "\"";
        }
    }
}

TEST(CMyEdit, RefusesAValueBeyondThirtyTwoBitsAndKeepsTheLastOne) {
    struct Case {
        int mode;
        const char* text;
    };
    // Hexadecimal 100000000 and decimal 4294967296 are both 2^32, one more than a DWORD holds.
    // "-1" is refused too instead of wrapping round to 0xFFFFFFFF.
    const Case cases[] = {
        {CMyEdit::kRadixHex, "100000000"},
        {CMyEdit::kRadixHex, "FFFFFFFFFFFFFFFF"},
        {CMyEdit::kRadixDecimal, "4294967296"},
        {CMyEdit::kRadixDecimal, "9999999999999999"},
        {CMyEdit::kRadixBinary, "100000000000000000000000000000000"},
        {CMyEdit::kRadixDecimal, "-1"},
    };
    for (const Case& c : cases) {
        CMyEdit edit;
        edit.m_nRadixMode = c.mode;
        // "1" is a valid digit in all three radixes, so each case starts from the same known last
        // value.
        edit.SetText("1");
        ASSERT_EQ(edit.GetValue(), 1u);
        edit.SetText(c.text);
        EXPECT_EQ(edit.GetValue(), 1u) << "mode " << c.mode << " \"" << c.text << "\"";
        EXPECT_EQ(edit.m_dwValue, 1u);
        EXPECT_FALSE(edit.AcceptsText(c.text)) << c.text;
    }
}

TEST(CMyEdit, AnUnknownModeParsesNothing) {
    CMyEdit edit;
    edit.m_dwValue = 0x1234;
    edit.m_nRadixMode = 3;
    edit.SetText("55");
    EXPECT_EQ(edit.GetValue(), 0x1234u);
    EXPECT_FALSE(edit.AcceptsText("55"));
    // An empty text holds no wrong digit, so it passes whatever the mode; otherwise the field
    // could not be emptied.
    EXPECT_TRUE(edit.AcceptsText(""));
}

TEST(CMyEdit, HoldsOnlyDigitTextsThatFit) {
    CMyEdit edit;
    EXPECT_TRUE(edit.AcceptsText(""));
    EXPECT_TRUE(edit.AcceptsText("deadBEEF"));
    EXPECT_TRUE(edit.AcceptsText("00000000deadBEEF"));
    EXPECT_FALSE(edit.AcceptsText("0x1F")) << "the field itself never holds a prefix";
    EXPECT_FALSE(edit.AcceptsText(" 1F"));
    EXPECT_FALSE(edit.AcceptsText("1F\n"));
    edit.m_nRadixMode = CMyEdit::kRadixBinary;
    // The mode is looked up at each call: "102" consists of hexadecimal digits, but 2 is no binary
    // one.
    EXPECT_FALSE(edit.AcceptsText("102"));
}

TEST(CMyEdit, EnterIsPostedToTheNotifyWindowElseToTheParent) {
    MessageRecorder parent;
    MessageRecorder notify;
    CMyEdit edit;
    // The number given to Bind comes back as wParam, which tells a receiver with several fields
    // which one sent the message.
    edit.Bind(&parent, 1017);

    edit.OnEnterKey();
    ASSERT_EQ(parent.Messages().size(), 1u);
    EXPECT_EQ(parent.Messages()[0].id, 0x700u);
    EXPECT_EQ(parent.Messages()[0].wParam, 1017u);
    EXPECT_EQ(parent.Messages()[0].lParam, 0);

    edit.SetNotifyWindow(&notify);
    edit.OnEnterKey();
    // Still one message: the notify window takes the parent's place and is not told in addition to
    // it.
    EXPECT_EQ(parent.Messages().size(), 1u);
    ASSERT_EQ(notify.Messages().size(), 1u);
    EXPECT_EQ(notify.Messages()[0].wParam, 1017u);
}

TEST(CMyEdit, SettingTheTextTellsTheViewButAReportedChangeDoesNot) {
    CMyEdit edit;
    int shown = 0;
    edit.SetChangeHandler([&] { ++shown; });
    edit.SetText("12");
    // TextChanged carries what the view already shows. Calling the handler for it would send the
    // text straight back to the view.
    edit.TextChanged("123");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(edit.GetText(), "123");
}
