/*
 * Defines the single global interrupt record that the program shares.
 */
#include "App/sInterruptRecord.h"

sInterruptRecord g_InterruptRecord;
