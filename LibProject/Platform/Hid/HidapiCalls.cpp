/*
 * Builds a table of hidapi calls that are looked up at run time, so nothing here has to be linked
 * against hidapi. The lambdas fetch the shared function set from Hidapi(), which does the lookup
 * on first use. Without a complete set, calls with a result return hidapi's own failure value, -1
 * or null, and the two that release something do nothing. The error call narrows hidapi's wide
 * text, or explains why the library cannot be used.
 */
#include "Platform/Hid/HidapiCalls.h"

#include "Platform/LazyLibrary.h"

#include <climits>
#include <cwchar>
#include <optional>

namespace platform {

namespace {

// Converts character by character in the current C locale. Null text gives an empty string, so
// callers need not test for it.
std::string Narrow(const wchar_t* text) {
    std::string narrow;
    if (text == nullptr) {
        return narrow;
    }
    std::mbstate_t state{};
    // MB_LEN_MAX is the longest character of any locale, so wcrtomb cannot overrun the buffer.
    char buffer[MB_LEN_MAX];
    for (; *text != L'\0'; ++text) {
        const size_t length = std::wcrtomb(buffer, *text, &state);
        if (length == static_cast<size_t>(-1)) {
            narrow.push_back('?');
            // After a failed conversion the state is unspecified, so it starts afresh. Where the
            // locale lacks the accented letter, "Gerät" becomes "Ger?t" and the rest of the text
            // survives.
            state = std::mbstate_t{};
        } else {
            narrow.append(buffer, length);
        }
    }
    return narrow;
}

// hidapi's functions, all looked up at the first call of any (hidapi is opened then). All or
// none: when one is missing every call fails, as hidapi's own calls fail, and error() says why.
struct HidapiFunctions {
    // The types come from hidapi's header through decltype, which does not evaluate the name and
    // so needs no symbol at link time.
    decltype(hid_init)* init;
    decltype(hid_enumerate)* enumerate;
    decltype(hid_free_enumeration)* freeEnumeration;
    decltype(hid_open_path)* openPath;
    decltype(hid_close)* close;
    decltype(hid_write)* write;
    decltype(hid_read_timeout)* readTimeout;
    decltype(hid_send_feature_report)* sendFeatureReport;
    decltype(hid_get_feature_report)* getFeatureReport;
    decltype(hid_get_input_report)* getInputReport;
    decltype(hid_error)* error;
};

const HidapiFunctions* Hidapi() {
    // A local static is initialised once, even when several threads arrive together. A failed
    // lookup is kept as well, so it is not repeated within the process.
    static const std::optional<HidapiFunctions> functions = []() -> std::optional<HidapiFunctions> {
        LazyLibrary& library = HidapiLibrary();
        // The order must follow the member order of HidapiFunctions. The compiler would not notice
        // hid_write swapped with hid_send_feature_report, as their signatures are the same.
        HidapiFunctions found{
            library.Function<decltype(hid_init)>("hid_init"),
            library.Function<decltype(hid_enumerate)>("hid_enumerate"),
            library.Function<decltype(hid_free_enumeration)>("hid_free_enumeration"),
            library.Function<decltype(hid_open_path)>("hid_open_path"),
            library.Function<decltype(hid_close)>("hid_close"),
            library.Function<decltype(hid_write)>("hid_write"),
            library.Function<decltype(hid_read_timeout)>("hid_read_timeout"),
            library.Function<decltype(hid_send_feature_report)>("hid_send_feature_report"),
            library.Function<decltype(hid_get_feature_report)>("hid_get_feature_report"),
            library.Function<decltype(hid_get_input_report)>("hid_get_input_report"),
            library.Function<decltype(hid_error)>("hid_error"),
        };
        const bool complete = found.init && found.enumerate && found.freeEnumeration && found.openPath &&
                              found.close && found.write && found.readTimeout && found.sendFeatureReport &&
                              found.getFeatureReport && found.getInputReport && found.error;
        return complete ? std::optional(found) : std::nullopt;
    }();
    // Points into the static, so it stays valid after the return.
    return functions ? &*functions : nullptr;
}

} // namespace

HidapiCalls HidapiCalls::Library() {
    HidapiCalls calls;
    calls.init = [] {
        const auto* hidapi = Hidapi();
        // HidapiBus compares with 0, so -1 leaves its initialised flag unset.
        return hidapi != nullptr ? hidapi->init() : -1;
    };
    calls.enumerate = [](unsigned short vendor, unsigned short product) {
        const auto* hidapi = Hidapi();
        // Null is also what hidapi gives when no device is found, so without the library the
        // device list is simply empty.
        return hidapi != nullptr ? hidapi->enumerate(vendor, product) : nullptr;
    };
    calls.freeEnumeration = [](hid_device_info* list) {
        // Without the function set, enumerate gave null, so there is no list to free.
        if (const auto* hidapi = Hidapi()) {
            hidapi->freeEnumeration(list);
        }
    };
    calls.openPath = [](const char* path) {
        const auto* hidapi = Hidapi();
        // Null sends HidapiBus::Open to ProbeText, which looks for the reason.
        return hidapi != nullptr ? hidapi->openPath(path) : nullptr;
    };
    calls.close = [](hid_device* device) {
        if (const auto* hidapi = Hidapi()) {
            hidapi->close(device);
        }
    };
    calls.write = [](hid_device* device, const unsigned char* data, size_t length) {
        const auto* hidapi = Hidapi();
        return hidapi != nullptr ? hidapi->write(device, data, length) : -1;
    };
    calls.readTimeout = [](hid_device* device, unsigned char* data, size_t length, int milliseconds) {
        const auto* hidapi = Hidapi();
        // hidapi returns 0 when the time runs out, so -1 keeps an unusable library apart from a
        // quiet device.
        return hidapi != nullptr ? hidapi->readTimeout(device, data, length, milliseconds) : -1;
    };
    calls.sendFeatureReport = [](hid_device* device, const unsigned char* data, size_t length) {
        const auto* hidapi = Hidapi();
        return hidapi != nullptr ? hidapi->sendFeatureReport(device, data, length) : -1;
    };
    calls.getFeatureReport = [](hid_device* device, unsigned char* data, size_t length) {
        const auto* hidapi = Hidapi();
        return hidapi != nullptr ? hidapi->getFeatureReport(device, data, length) : -1;
    };
    calls.getInputReport = [](hid_device* device, unsigned char* data, size_t length) {
        const auto* hidapi = Hidapi();
        return hidapi != nullptr ? hidapi->getInputReport(device, data, length) : -1;
    };
    calls.error = [](hid_device* device) {
        const auto* hidapi = Hidapi();
        // A null device asks for the error that belongs to no open device. Narrow copies the text,
        // so the result does not depend on hidapi's own buffer.
        return hidapi != nullptr ? Narrow(hidapi->error(device))
                                 : "cannot use hidapi: " + HidapiLibrary().Error();
    };
    return calls;
}

} // namespace platform
