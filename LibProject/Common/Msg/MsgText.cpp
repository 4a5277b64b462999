#include "Common/Msg/MsgText.h"

#include "Common/Sys/ModuleInstance.h"
#include "Platform/ModuleHandle.h"
#include "Platform/StringTable.h"

#include <cstdio>
#include <vector>

namespace msgtext {
namespace {

constexpr UINT kPrefixType3 = 0xA000;
constexpr UINT kPrefixType2 = 0xA001;
// Resource texts are compiled in and short; this only bounds the copy.
constexpr int kResourceSize = 4096;

} // namespace

std::string Format(size_t capacity, const char* format, va_list args) {
    if (format == nullptr || capacity == 0) {
        return {};
    }
    std::vector<char> buffer(capacity);
    if (std::vsnprintf(buffer.data(), capacity, format, args) < 0) {
        return {};
    }
    return buffer.data();
}

std::string LoadResource(UINT id) {
    std::vector<char> buffer(kResourceSize);
    const int length = LoadStringA(g_hInstance, id, buffer.data(), kResourceSize);
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

std::string TypePrefix(int type) {
    switch (type) {
    case 3:
        return LoadResource(kPrefixType3);
    case 2:
        return LoadResource(kPrefixType2);
    default:
        return {};
    }
}

std::string ExecutableCaption() {
    return platform::ModuleFilePath(nullptr);
}

void WriteConsole(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Messages carry no newline of their own; without this they would sit in the buffer.
    std::fflush(stdout);
}

} // namespace msgtext
