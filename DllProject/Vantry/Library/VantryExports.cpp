// The library's two entry points (see Common/ChipInfo/VantryApi.h for the calls and FORMAT.md
// beside this folder for the files it answers from). Beyond the codes 8 to 12 that the chip
// loaders use, code 13 hands out a chip's hardware description: the pin-allocation checker needs it.
#include "CVantryLibrary.h"

#define VANTRY_EXPORT extern "C" __attribute__((visibility("default")))

VANTRY_EXPORT int GetServiceInstance(int code, const char* a, const char* b, void** out) {
    if (out == nullptr) {
        return 0;
    }
    void* answer = CVantryLibrary::Instance().GetServiceInstance(code, a, b);
    if (answer == nullptr) {
        return 0;
    }
    *out = answer;
    return 1;
}

VANTRY_EXPORT int CreateServiceInstance(int version, void** out) {
    if (out == nullptr) {
        return 0;
    }
    I_VantryObject* object = CVantryLibrary::Instance().CreateServiceInstance(version);
    if (object == nullptr) {
        return 0;
    }
    *out = object;
    return 1;
}
