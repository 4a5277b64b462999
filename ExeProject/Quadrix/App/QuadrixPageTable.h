// The writer pages the main window can host, one row each (page kind, writer mode and id, how
// page and window are made, the timer's values, the close order). A new page adds its row here.
#pragma once

#include "App/sWriterPageRow.h"

#include <vector>

std::vector<sWriterPageRow> QuadrixPageTable();
