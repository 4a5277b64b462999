/*
 * Keeps one mutex-guarded list for the process; callers receive a copy, so a later SetIceIdList
 * never changes theirs.
 */
#include "Session/IceIdList.h"

#include <mutex>

namespace {

struct IdList {
    std::mutex lock;
    std::vector<DWORD> ids;
};

IdList& List() {
    static IdList list;
    return list;
}

} // namespace

std::vector<DWORD> IceIdList() {
    std::lock_guard guard(List().lock);
    return List().ids;
}

void SetIceIdList(std::vector<DWORD> ids) {
    std::lock_guard guard(List().lock);
    List().ids = std::move(ids);
}
