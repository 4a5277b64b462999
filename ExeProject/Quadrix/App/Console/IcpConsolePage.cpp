#include "App/Console/IcpConsolePage.h"

#include "Icp/CDialogWriterForK210Tessaron.h"

std::unique_ptr<CDialogWriterForK210Tessaron> MakeIcpConsolePage() {
    // The outside stop flag of /EnableInterrupt is watched by the console runner for the whole
    // run, not by each page: a page that made the block anew would clear a stop written before.
    return std::make_unique<CDialogWriterForK210Tessaron>(nullptr, 0);
}
