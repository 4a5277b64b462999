/*
 * Defines the zeroed global K248 record and its loading, which uses only the first word.
 */
#include "Dialogs/ChipPages/sK248Config.h"

sK248Config g_K248Config{};

void sK248Config::FillFromConfigWords(uint32_t word0, uint32_t) {
    CONFIG = word0;
}
