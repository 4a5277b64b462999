/*
 * Builds the one chip record on first use; callers share and may change it.
 */
#include "Chip/C_ChipProp.h"

C_ChipProp& ChipProp() {
    static C_ChipProp record;
    return record;
}
