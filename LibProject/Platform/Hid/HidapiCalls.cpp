#include "Platform/Hid/HidapiCalls.h"

#include <climits>
#include <cwchar>

namespace platform {

namespace {

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    if (text == nullptr) {
        return narrow;
    }
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (; *text != L'\0'; ++text) {
        const size_t length = std::wcrtomb(buffer, *text, &state);
        if (length == static_cast<size_t>(-1)) {
            narrow.push_back('?');
            state = std::mbstate_t{};
        } else {
            narrow.append(buffer, length);
        }
    }
    return narrow;
}

} // namespace

HidapiCalls HidapiCalls::Library() {
    HidapiCalls calls;
    calls.init = [] { return hid_init(); };
    calls.enumerate = [](unsigned short vendor, unsigned short product) {
        return hid_enumerate(vendor, product);
    };
    calls.freeEnumeration = [](hid_device_info* list) { hid_free_enumeration(list); };
    calls.openPath = [](const char* path) { return hid_open_path(path); };
    calls.close = [](hid_device* device) { hid_close(device); };
    calls.write = [](hid_device* device, const unsigned char* data, size_t length) {
        return hid_write(device, data, length);
    };
    calls.readTimeout = [](hid_device* device, unsigned char* data, size_t length, int milliseconds) {
        return hid_read_timeout(device, data, length, milliseconds);
    };
    calls.sendFeatureReport = [](hid_device* device, const unsigned char* data, size_t length) {
        return hid_send_feature_report(device, data, length);
    };
    calls.getFeatureReport = [](hid_device* device, unsigned char* data, size_t length) {
        return hid_get_feature_report(device, data, length);
    };
    calls.getInputReport = [](hid_device* device, unsigned char* data, size_t length) {
        return hid_get_input_report(device, data, length);
    };
    calls.error = [](hid_device* device) { return Narrow(hid_error(device)); };
    return calls;
}

} // namespace platform
