/*
 * Defines the program-wide K247 configuration record, with every field zero at startup.
 */
#include "Dialogs/ChipPages/sK247Config.h"

sK247Config g_K247Config{};
