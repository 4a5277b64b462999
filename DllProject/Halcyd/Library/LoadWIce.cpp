// The driver's one entry point. Everything else in the shared object stays inside it.
#include "I_WIce.h"
#include "WIce/CQ210App.h"
#include "WIce/C_WIce.h"

extern "C" __attribute__((visibility("default"))) int32_t LoadWIce(I_WIce** out, const char* chipName) {
    if (out == nullptr) {
        return E_FAIL;
    }
    CQ210App::Instance().InitInstance();
    try {
        return CreateWIce(out, chipName);
    } catch (...) {
        // A chip selection that threw leaves no object behind.
        *out = nullptr;
        return E_FAIL;
    }
}
