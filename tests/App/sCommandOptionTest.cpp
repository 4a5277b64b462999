/*
 * Checks the command option table against its own lookup function and against the example text its
 * rows carry. One test confirms that FindCommandOption leads from a row's name back to that very
 * row and that the ids cover the expected range. The other splits the examples with
 * SplitCommandArguments and looks up the options they mention.
 */
#include "App/sCommandOption.h"

#include "Links/CommandLineArgs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(CommandOptionTable, RowsAndIds) {
    std::multiset<int> ids;
    for (const sCommandOption& option : g_CommandOptionTable) {
        ids.insert(option.Id);
        // Comparing addresses also catches two rows sharing a name, since the lookup can return
        // just one of them.
        EXPECT_EQ(FindCommandOption(option.Name), &option) << option.Name;
    }
    // 0..55, with 0 twice ("Help" and "h").
    EXPECT_EQ(ids.count(0), 2u);
    for (int id = 1; id <= 55; ++id) {
        EXPECT_EQ(ids.count(id), 1u) << id;
    }
    EXPECT_EQ(g_CommandOptionTable[0].Name, "Help");
    EXPECT_EQ(g_CommandOptionTable[1].Name, "h");
    // Letter case does not matter to the lookup.
    EXPECT_EQ(FindCommandOption("wAITtIMEfORldromTOaprom")->Id, 52);
    EXPECT_EQ(FindCommandOption("Config0"), nullptr);
    EXPECT_EQ(FindCommandOption(""), nullptr);
}

// The help shows the examples: every option they use (up to one that hands the rest to a tool)
// must be one the parser takes.
TEST(CommandOptionTable, ExamplesUseOptionsThatExist) {
    for (const sCommandOption& option : g_CommandOptionTable) {
        SCOPED_TRACE(option.Name);
        for (std::string argument : SplitCommandArguments(option.Example)) {
            if (argument.front() == '[' && argument.back() == ']') {
                argument = argument.substr(1, argument.size() - 2);
            }
            ASSERT_EQ(argument.front(), '/');
            // For /CFG0:0xFFFFFFFF the colon is at 5, so 4 characters give CFG0; without a colon
            // the huge count takes the whole rest.
            const std::string name = argument.substr(1, argument.find(':') - 1);
            const sCommandOption* used = FindCommandOption(name);
            ASSERT_NE(used, nullptr) << name;
            if (used->Id == 29 || used->Id == 30) {
                break;
            }
        }
    }
    EXPECT_EQ(FindCommandOption("CFG0")->Example, "/Console /Operation:epv /CFG0:0xFFFFFFFF");
    EXPECT_EQ(FindCommandOption("CFG1")->Example, "/Console /Operation:epv /CFG1:0xFFFFFFFF");
}
