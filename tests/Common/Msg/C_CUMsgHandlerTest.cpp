/*
 * Checks how a message is shown in each of the handler's modes: 1 asks through a box, 2 reports to
 * the owner window, 3 prints to standard output. Text comes either directly or from a resource id
 * and is then filled with the arguments. The fixture's prompt, window and report list record what
 * arrives, so each test can also check that the other ways stayed silent. The number before the
 * format arguments is the box style in mode 1 but the message type in modes 2 and 3.
 */
#include "Common/Msg/C_CUMsgHandler.h"

#include "MsgFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class C_CUMsgHandlerTest : public MsgFixture {
protected:
    // Every test starts with an owner set; those that need none clear it or use another handler.
    C_CUMsgHandlerTest() { m_handler.SetOwner(&m_window); }

    C_CUMsgHandler m_handler;
};

// Keeps the window each box was shown over.
class OwnerPrompt final : public platform::IPrompt {
public:
    // Answers IDOK at once and ignores the texts and the style, as only the owner matters here.
    int Ask(HWND owner, std::string_view, std::string_view, UINT) override {
        owners.push_back(owner);
        return IDOK;
    }
    std::vector<HWND> owners;
};

TEST_F(C_CUMsgHandlerTest, ModesOutsideOneToThreeShowNothing) {
    AddResource(0xB020, "text");
    // The expected result is the mode less 3, as in 7 - 3 = 4 and -1 - 3 = -4, except that mode 0
    // gives 0.
    const struct {
        int mode;
        LRESULT result;
    } cases[] = {{0, 0}, {7, 4}, {4, 1}, {-1, -4}};

    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(m_handler.ShowById(c.mode, 0xB020, 0xB020, MB_OK, 1), c.result);
        EXPECT_EQ(m_handler.ShowByText(c.mode, "caption", "text %d", MB_OK, 1), c.result);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(m_prompt.Questions().empty());
    EXPECT_TRUE(m_window.Messages().empty());
}

TEST_F(C_CUMsgHandlerTest, BoxModeShowsOverTheOwnerWithTheStyleUnchanged) {
    AddResource(0xB030, "Error");
    AddResource(0xB031, "Cannot write %s");
    // Answers are used up in the order pushed: IDNO for the first box, IDYES for the second.
    m_prompt.PushAnswer(IDNO);
    m_prompt.PushAnswer(IDYES);

    EXPECT_EQ(m_handler.ShowByText(1, "Flashpress", "Erase %d sectors?", MB_YESNO | MB_ICONWARNING, 4), IDNO);
    EXPECT_EQ(m_handler.ShowById(1, 0xB030, 0xB031, MB_YESNO, "a.ini"), IDYES);
    m_handler.ShowById(1, 0xB0FE, 0xB0FF, MB_OK); // neither resource exists

    const auto questions = m_prompt.Questions();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].text, "Erase 4 sectors?");
    EXPECT_EQ(questions[0].caption, "Flashpress");
    EXPECT_EQ(questions[0].style, MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(questions[1].text, "Cannot write a.ini");
    EXPECT_EQ(questions[1].caption, "Error");
    EXPECT_EQ(questions[2].text, "");
    // A missing text resource leaves the text empty, but a missing caption is replaced by the path
    // of the executable.
    EXPECT_EQ(questions[2].caption, platform::ExecutablePath());
    EXPECT_TRUE(m_window.Messages().empty());

    OwnerPrompt owners;
    // Puts the recording prompt in place of the fixture's while it lives. It is declared after the
    // prompt it refers to, and so ends before it.
    platform::ScopedPrompt scope(owners);
    m_handler.BoxByText("c", "t", MB_OK);
    m_handler.BoxById(0xB030, 0xB031, MB_OK, "x");
    EXPECT_EQ(owners.owners, (std::vector<HWND>{&m_window, &m_window}));
}

TEST_F(C_CUMsgHandlerTest, ReportModeSendsToTheOwnerWithoutCaption) {
    AddPrefixes();
    AddResource(0xB040, "File %s missing");
    // Whatever the owner answers to a report is handed back as the result.
    m_answer = 9;

    // Type 3 puts "Error: " before the text and type 2 "Warning: ", while type 1 adds nothing.
    EXPECT_EQ(m_handler.ShowByText(2, "ignored", "%d%% of %s", 3, 80, "flash"), 9);
    EXPECT_EQ(m_handler.ShowById(2, 0xB030, 0xB040, 2, "a.bin"), 9);
    // A report carries at most 255 characters of text, so the 600 are cut without an error.
    EXPECT_EQ(m_handler.ReportByText(1, "%s", std::string(600, 'r').c_str()), 9);

    ASSERT_EQ(m_reports.size(), 3u);
    EXPECT_EQ(m_reports[0].type, 3);
    EXPECT_STREQ(m_reports[0].text, "Error: 80% of flash");
    EXPECT_STREQ(m_reports[0].caption, "");
    EXPECT_EQ(m_reports[0].value, 0);
    EXPECT_EQ(m_reports[1].type, 2);
    EXPECT_STREQ(m_reports[1].text, "Warning: File a.bin missing");
    EXPECT_EQ(std::string(m_reports[2].text), std::string(255, 'r'));
    EXPECT_TRUE(m_prompt.Questions().empty());
}

TEST_F(C_CUMsgHandlerTest, ConsoleModePrintsPrefixAndTextOnceWithoutNewline) {
    AddPrefixes();
    AddResource(0xB050, "Chip %s: %d%%");

    testing::internal::CaptureStdout();
    // The result is 1 here whatever the type: types 1, 2 and 3 are all tried, and so is a message
    // that prints nothing.
    EXPECT_EQ(m_handler.ShowByText(3, "caption", "%d%% done", 1, 50), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "50% done");

    testing::internal::CaptureStdout();
    // An argument holding conversions is printed as it is, not formatted a second time.
    EXPECT_EQ(m_handler.ShowByText(3, "caption", "%s", 3, "%d%s%n"), 1);
    EXPECT_EQ(m_handler.ShowById(3, 0xB030, 0xB050, 2, "K210", 7), 1);
    EXPECT_EQ(m_handler.ConsoleById(0, 0xB0FF, 1), 1); // missing resource: nothing printed
    out = testing::internal::GetCapturedStdout();
    // The two messages run together because no line end is added; a caller who wants one must put
    // it in the text.
    EXPECT_EQ(out, "Error: %d%s%nWarning: Chip K210: 7%");

    EXPECT_TRUE(m_prompt.Questions().empty());
    EXPECT_TRUE(m_window.Messages().empty());
}

// Covers both a handler that never had an owner and one whose owner was taken away.
TEST_F(C_CUMsgHandlerTest, ReportWithoutOwnerIsDroppedWithResultZero) {
    m_answer = 3;
    C_CUMsgHandler handler;
    EXPECT_EQ(handler.ShowByText(2, nullptr, "lost", 1), 0);
    m_handler.SetOwner(nullptr);
    EXPECT_EQ(m_handler.ReportById(1, 0), 0);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(C_CUMsgHandlerTest, TheModuleHandlerStartsWithoutOwner) {
    m_answer = 6;
    EXPECT_EQ(g_MsgHandler.ReportByText(1, "before"), 0);
    g_MsgHandler.SetOwner(&m_window);
    EXPECT_EQ(g_MsgHandler.ShowByText(2, nullptr, "after", 1), 6);
    // g_MsgHandler is global and outlives this test, so an owner left set would carry over into
    // later ones.
    g_MsgHandler.SetOwner(nullptr);

    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_STREQ(m_reports[0].text, "after");
}

} // namespace
