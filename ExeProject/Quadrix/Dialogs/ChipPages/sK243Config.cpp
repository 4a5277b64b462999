/*
 * Defines the zeroed global K243 record and its loading from configuration words, the second
 * doubling as data-flash address.
 */
#include "Dialogs/ChipPages/sK243Config.h"

sK243Config g_K243Config{};

void sK243Config::FillFromConfigWords(uint32_t word0, uint32_t word1) {
    CONFIG0 = word0;
    CONFIG1 = word1;
    DataFlashAddress = word1;
}
