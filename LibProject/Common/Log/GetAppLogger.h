// This deliverable's logger.
//
// Each deliverable links its own copy of the common library, so the program and the driver each
// get their own. The logger is created at the first call (exactly once, also when several threads
// make their first call together), reads ZoLog.ini then and never again, and lives until the
// process ends or the library is unloaded. From then on debugger output (DebugPrint,
// OutputDebugStringA) is logged through it too.
#pragma once

#include "Common/Log/C_ZoMultiLogger.h"

// Never null.
C_ZoMultiLogger* GetAppLogger();
