/*
 * Defines the process-wide interrupt record, both stop bytes starting at 0.
 */
#include "Settings/sInterruptRecord.h"

sInterruptRecord g_InterruptRecord;
