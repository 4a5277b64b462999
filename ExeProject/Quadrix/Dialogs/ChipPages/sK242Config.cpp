/*
 * Defines the zeroed global K242 record and its loading from two configuration words;
 * DataFlashSize is not recomputed there.
 */
#include "Dialogs/ChipPages/sK242Config.h"

sK242Config g_K242Config{};

void sK242Config::FillFromConfigWords(uint32_t word0, uint32_t word1) {
    CONFIG0 = word0;
    CONFIG1 = word1;
    DataFlashAddress = word1;
}
