/*
 * Defines the program-wide K210H and K210HV configuration record, zeroed at startup.
 */
#include "Dialogs/ChipPages/sK210HConfig.h"

sK210HConfig g_K210HConfig{};
