/*
 * Defines the program-wide K210 configuration record, with every field zero at startup.
 */
#include "Dialogs/ChipPages/sK210Config.h"

sK210Config g_K210Config{};
