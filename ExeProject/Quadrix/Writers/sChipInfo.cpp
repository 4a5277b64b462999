/*
 * Resetting assigns a newly constructed record, so fields regain their initial values.
 */
#include "Settings/sChipInfo.h"

void sChipInfo::Reset() {
    *this = sChipInfo();
}
