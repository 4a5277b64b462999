/*
 * Defines the zeroed global Q07333 record and stores both configuration words in it without
 * decoding them.
 */
#include "Dialogs/ChipPages/sQ07333Config.h"

sQ07333Config g_Q07333Config{};

void sQ07333Config::FillFromConfigWords(uint32_t word0, uint32_t word1) {
    CONFIG0 = word0;
    CONFIG1 = word1;
}
