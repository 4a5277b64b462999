/*
 * Defines the zeroed global K248B392 record and its loading; the second word is ignored.
 */
#include "Dialogs/ChipPages/sK248B392Config.h"

sK248B392Config g_K248B392Config{};

void sK248B392Config::FillFromConfigWords(uint32_t word0, uint32_t) {
    CONFIG = word0;
}
