/*
 * Copies two raw configuration words into the global chip records and checks that the decoded
 * option indexes don't follow. In the Q07333, K243 and K242 blocks, InitializeDialog first puts
 * the global record at its defaults, so an index that still holds 1 shows the fill left it alone.
 * The K248 records use only the first word.
 */
#include "Dialogs/ChipPages/CDialogK242Property.h"
#include "Dialogs/ChipPages/CDialogK243Property.h"
#include "Dialogs/ChipPages/CDialogQ07333Property.h"
#include "Dialogs/ChipPages/sK248B392Config.h"
#include "Dialogs/ChipPages/sK248Config.h"

#include "ChipPageTestSupport.h"

#include <gtest/gtest.h>

using namespace chippagetest;

// The console fills the records from an object file's two configuration words before a run;
// the option indexes stay as they were.
TEST(ChipPagesFillTest, RecordsTakeTheTwoConfigurationWords) {
    // Bit 1 of 0x12345678 is clear, yet Lock must still read its default 1.
    CDialogQ07333Property q07333;
    q07333.InitializeDialog();
    g_Q07333Config.FillFromConfigWords(0x12345678, 0x0000E000);
    EXPECT_EQ(g_Q07333Config.CONFIG0, 0x12345678u);
    EXPECT_EQ(g_Q07333Config.CONFIG1, 0x0000E000u);
    EXPECT_EQ(g_Q07333Config.Lock, 1);

    CDialogK243Property k243;
    k243.InitializeDialog();
    g_K243Config.FillFromConfigWords(0xFFFFFFFE, 0xF000);
    EXPECT_EQ(g_K243Config.CONFIG0, 0xFFFFFFFEu);
    EXPECT_EQ(g_K243Config.CONFIG1, 0xF000u);
    EXPECT_EQ(g_K243Config.DataFlashAddress, 0xF000u);
    EXPECT_EQ(g_K243Config.DFEN, 1);

    CDialogK242Property k242;
    k242.InitializeDialog();
    g_K242Config.FillFromConfigWords(0xFFFFFF7E, 0xD000);
    EXPECT_EQ(g_K242Config.CONFIG0, 0xFFFFFF7Eu);
    EXPECT_EQ(g_K242Config.CONFIG1, 0xD000u);
    EXPECT_EQ(g_K242Config.DataFlashAddress, 0xD000u);
    EXPECT_EQ(g_K242Config.CBS, 1);

    // The six indexes come first in this aggregate and CONFIG last; no page is needed to prepare
    // the record.
    g_K248B392Config = {1, 1, 1, 1, 1, 1, 0xFFFFFFFF};
    g_K248B392Config.FillFromConfigWords(0xF9FFFFFD, 0x1234);
    EXPECT_EQ(g_K248B392Config.CONFIG, 0xF9FFFFFDu);
    EXPECT_EQ(g_K248B392Config.LOCK, 1);
    g_K248Config.FillFromConfigWords(0xFFFFFF0F, 0x1234);
    EXPECT_EQ(g_K248Config.CONFIG, 0xFFFFFF0Fu);
}
