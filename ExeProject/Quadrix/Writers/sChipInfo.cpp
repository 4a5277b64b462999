#include "Writers/sChipInfo.h"

void sChipInfo::Reset() {
    *this = sChipInfo();
}
