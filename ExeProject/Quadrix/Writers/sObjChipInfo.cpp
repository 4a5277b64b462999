/*
 * Restores this record's own fields one by one, then its base part; a field added to the record
 * needs a line here too.
 */
#include "Writers/sObjChipInfo.h"

void sObjChipInfo::Reset() {
    ObjSize = 0;
    ObjHeaderLength = 0;
    ObjMergeCount = 0;
    ObjChecksum = 0;
    VssCtrlOn = 0;
    ObjPath.clear();
    PackageType = 13;
    ObjFileKind = -1;
    ObjFileOwner.reset();
    sChipInfo::Reset();
}
