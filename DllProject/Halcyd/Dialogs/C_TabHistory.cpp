/*
 * Stores a display mode only if it indexes kModes.
 */
#include "Dialogs/C_TabHistory.h"

int C_TabHistory::SetDisplayMode(int mode) {
    if (mode < 0 || mode >= static_cast<int>(kModes.size())) {
        return 0;
    }
    m_mode = mode;
    return 1;
}
