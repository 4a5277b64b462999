/*
 * Holds the definition of the shared module handle, null until assigned.
 */
#include "Common/Sys/ModuleInstance.h"

HINSTANCE g_hInstance = nullptr;
