// The module handle through which the common library finds its module's folder, ZoLog.ini and
// string resources. Each deliverable sets its own copy first thing at start; while it is unset
// (null) resource texts are empty and paths refer to the executable.
#pragma once

#include "Platform/ModuleHandle.h"

extern HINSTANCE g_hInstance;
