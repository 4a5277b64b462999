/*
 * Tests how message boxes are answered without a window: MessageBoxA asks the current prompt,
 * which ScopedPrompt replaces for the length of a scope.
 */
#include "Platform/Prompt.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Prompt, ScriptedAnswersInOrderThenCautiously) {
    ScriptedPrompt prompt({IDYES});
    ScopedPrompt scope(prompt);
    EXPECT_EQ(MessageBoxA(nullptr, "Update firmware?", "Flashpress", MB_YESNO | MB_ICONINFORMATION), IDYES);
    // The single scripted answer is used up, so from here the buttons decide: No for yes/no,
    // Cancel for OK/cancel, and OK where it is the only button.
    EXPECT_EQ(MessageBoxA(nullptr, "Again?", nullptr, MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, "c", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "Done", "c", MB_OK | MB_ICONERROR), IDOK);

    const auto questions = prompt.Questions();
    ASSERT_EQ(questions.size(), 4u);
    EXPECT_EQ(questions[0].text, "Update firmware?");
    EXPECT_EQ(questions[0].style, MB_YESNO | MB_ICONINFORMATION); // the style word arrives unchanged
    EXPECT_EQ(questions[1].caption, "");
    EXPECT_EQ(questions[2].text, "");
}

TEST(Prompt, ConsolePromptPrintsOneLineAndGivesItsFixedAnswer) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        ConsolePrompt prompt(out, IDYES);
        EXPECT_EQ(prompt.Ask(nullptr, "Close the previous instance?", "Flashpress", MB_YESNO), IDYES);
    }
    // Closing the stream flushes it and makes buffer valid to read; the memory then belongs to the
    // caller, who frees it.
    std::fclose(out);
    EXPECT_STREQ(buffer, "Flashpress: Close the previous instance?\n");
    std::free(buffer);
}

TEST(Prompt, ScopedPromptRestoresThePreviousOne) {
    IPrompt* before = &CurrentPrompt();
    {
        ScriptedPrompt prompt;
        // Declared after prompt, so it is destroyed first and the current prompt does not outlive
        // its object.
        ScopedPrompt scope(prompt);
        EXPECT_EQ(&CurrentPrompt(), &prompt);
    }
    EXPECT_EQ(&CurrentPrompt(), before);
}
