/*
 * Checks how message texts are built and where they end up: in reports sent to a window, message
 * boxes, debug output and the console. The fixture's window keeps a copy of each report and
 * replies with m_answer, and the scripted prompt keeps the boxes it was asked to show. A test
 * therefore sets resources and answers first, makes its calls, then compares the recorded text,
 * caption and style. The cut lengths of 255, 511 and 2047 characters are fixed by exact
 * comparison.
 */
#include "Common/Msg/MsgOutput.h"

#include "MsgFixture.h"
#include "Platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class MsgOutputTest : public MsgFixture {};

TEST_F(MsgOutputTest, ReportTextIsTheTypePrefixAndTheMessageCutTo255) {
    AddPrefixes();
    m_answer = 42;
    const std::string message(300, 'm');
    // Only types 3 and 2 carry a prefix, and it counts toward the limit: "Error: " takes 7 of the
    // 255 characters and leaves room for 248 of the 300 'm', "Warning: " takes 9 and leaves 246.
    const struct {
        int type;
        std::string prefix;
    } cases[] = {{3, "Error: "}, {2, "Warning: "}, {1, ""}, {0, ""}, {4, ""}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Both records are emptied per row, so the size checks of 1 and the index 0 below speak of
        // this row alone.
        m_reports.clear();
        m_window.Clear();
        EXPECT_EQ(ReportToWindow(&m_window, c.type, message.c_str(), "Download", 0), 42);

        ASSERT_EQ(m_reports.size(), 1u);
        const sMsgReport& report = m_reports[0];
        EXPECT_EQ(report.type, c.type);
        EXPECT_STREQ(report.caption, "Download");
        EXPECT_EQ(report.value, 0);
        EXPECT_EQ(report.text[255], '\0');
        EXPECT_EQ(std::string(report.text), (c.prefix + message).substr(0, 255));

        // The id is written as a number, so a changed constant shows up here although the fixture
        // filters by the constant.
        const auto sent = m_window.MessagesWithId(0x464);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].wParam, 0u);
        // The copy that travels with the message is the record the window read.
        ASSERT_EQ(sent[0].payload.size(), sizeof(sMsgReport));
        EXPECT_EQ(std::memcmp(sent[0].payload.data(), &report, sizeof(report)), 0);
    }
}

TEST_F(MsgOutputTest, ReportCopiesCaptionAndMessageAsTheyAre) {
    // Texts from data may hold '%': read as a format they would pull arguments that are not there.
    ReportToWindow(&m_window, 1, "100% done %s %n", nullptr, 0);
    // The caption is cut to 255 characters just as the text is; a null text or caption becomes an
    // empty string.
    ReportToWindow(&m_window, 1, "x", std::string(300, 'c').c_str(), -7);
    ReportToWindow(&m_window, 1, nullptr, "%s%s", 1);

    ASSERT_EQ(m_reports.size(), 3u);
    EXPECT_STREQ(m_reports[0].text, "100% done %s %n");
    EXPECT_STREQ(m_reports[0].caption, "");
    EXPECT_EQ(m_reports[0].value, 0);
    EXPECT_EQ(std::string(m_reports[1].caption), std::string(255, 'c'));
    EXPECT_EQ(m_reports[1].value, -7);
    EXPECT_STREQ(m_reports[2].text, "");
    EXPECT_STREQ(m_reports[2].caption, "%s%s");
}

TEST_F(MsgOutputTest, ReportToNoWindowReturnsZero) {
    // A nonzero answer tells the 0 returned for a null window apart from a reply by the window.
    m_answer = 5;
    EXPECT_EQ(ReportToWindow(nullptr, 3, "lost", "c", 0), 0);
    EXPECT_EQ(ResReportToWindow(nullptr, 3, 0), 0);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(MsgOutputTest, PrefixesAreEmptyWhileTheModuleHandleIsUnset) {
    AddPrefixes();
    // The prefixes are registered but can't be looked up without the module handle, so type 3
    // yields "text" and not "Error: text". The fixture's destructor puts the handle back.
    g_hInstance = nullptr;
    ReportToWindow(&m_window, 3, "text", nullptr, 0);
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_STREQ(m_reports[0].text, "text");
}

TEST_F(MsgOutputTest, ResourceReportIsFormattedWithoutCaptionAndValueZero) {
    AddPrefixes();
    AddResource(0xB001, "Block %d of %s");
    m_answer = 1;
    // The window's reply is handed back in all three calls, even where the text is empty.
    EXPECT_EQ(ResReportToWindow(&m_window, 2, 0xB001, 3, "image.bin"), 1);
    EXPECT_EQ(ResReportToWindow(&m_window, 3, 0), 1);      // no resource: the prefix alone
    EXPECT_EQ(ResReportToWindow(&m_window, 1, 0xB0FF), 1); // missing resource: empty

    ASSERT_EQ(m_reports.size(), 3u);
    EXPECT_STREQ(m_reports[0].text, "Warning: Block 3 of image.bin");
    EXPECT_STREQ(m_reports[0].caption, "");
    EXPECT_EQ(m_reports[0].value, 0);
    EXPECT_STREQ(m_reports[1].text, "Error: ");
    EXPECT_STREQ(m_reports[2].text, "");
}

TEST_F(MsgOutputTest, MissingTextResourceGivesAnEmptyBoxCaptionedWithTheExecutable) {
    m_prompt.PushAnswer(IDYES);
    EXPECT_EQ(ResMessageBox(0xB0FF, MB_YESNO | MB_ICONWARNING, 12), IDYES);
    ResMessageBoxEx(&m_window, 0xB0FE, 0xB0FF, MB_OK);

    const auto questions = m_prompt.Questions();
    ASSERT_EQ(questions.size(), 2u);
    for (const auto& q : questions) {
        EXPECT_EQ(q.text, "");
        EXPECT_EQ(q.caption, platform::ExecutablePath());
    }
    EXPECT_EQ(questions[0].style, MB_YESNO | MB_ICONWARNING);
    EXPECT_FALSE(platform::ExecutablePath().empty());
}

TEST_F(MsgOutputTest, BoxesFormatTheirTextAndPassTheStyleUnchanged) {
    AddResource(0xB010, "Flashpress");
    AddResource(0xB011, "Folder %s is missing (%d)");
    m_prompt.PushAnswer(IDCANCEL);

    EXPECT_EQ(ResMessageBoxEx(nullptr, 0xB010, 0xB011, MB_OKCANCEL | MB_ICONERROR, "/tmp/x", 2), IDCANCEL);
    // A null caption stays empty here, while TextMessageBox takes no caption and shows the
    // executable's path.
    FormatMessageBox(nullptr, nullptr, "%u%%", MB_ICONINFORMATION, 50u);
    TextMessageBox("%s", 0x40 | MB_YESNOCANCEL, std::string(600, 't').c_str());

    const auto questions = m_prompt.Questions();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].text, "Folder /tmp/x is missing (2)");
    EXPECT_EQ(questions[0].caption, "Flashpress");
    EXPECT_EQ(questions[0].style, MB_OKCANCEL | MB_ICONERROR);
    EXPECT_EQ(questions[1].text, "50%");
    EXPECT_EQ(questions[1].caption, "");
    EXPECT_EQ(questions[1].style, MB_ICONINFORMATION);
    // Formatted messages stop at 511 characters.
    EXPECT_EQ(questions[2].text, std::string(511, 't'));
    EXPECT_EQ(questions[2].caption, platform::ExecutablePath());
    // MB_YESNOCANCEL is 3, so 0x40 | 3 gives 0x43.
    EXPECT_EQ(questions[2].style, 0x43u);
}

TEST_F(MsgOutputTest, DebugPrintFormatsIntoAtMost2047Characters) {
    std::vector<std::string> seen;
    // The hook writes into a local vector by reference, so it has to be removed before the vector
    // goes away. Each text is copied because a string_view does not own its characters.
    platform::SetDebugOutputHook([&seen](std::string_view text) { seen.emplace_back(text); });
    DebugPrint("addr 0x%08X len %d\n", 0x1F00u, -1);
    DebugPrint("%s", std::string(3000, 'd').c_str());
    platform::SetDebugOutputHook({});

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "addr 0x00001F00 len -1\n");
    EXPECT_EQ(seen[1], std::string(2047, 'd'));
}

TEST_F(MsgOutputTest, ConsolePrintfPrintsAndCounts) {
    testing::internal::CaptureStdout();
    const int count = ConsolePrintf("%s=%d%%", "k", 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "k=42%");
    // The count is of characters printed: k, =, 4, 2 and %.
    EXPECT_EQ(count, 5);
}

} // namespace
