/*
 * Turns failures and resource texts into message boxes, and the kernel's uname data into a version
 * string. Message texts are formatted through msgtext under one shared size limit, then handed to
 * MessageBoxA. The two loader wrappers pass the platform call's result straight back and build a
 * text only when it is null and the caller asked for a report. No state is kept here between
 * calls.
 */
#include "Common/FileIO/SystemHelpers.h"

#include "Common/Msg/MsgOutput.h"
#include "Common/Msg/MsgText.h"
#include "Common/Strings/StringHelpers.h"
#include "Platform/Prompt.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/utsname.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The codes Windows gives for a library or an entry point that cannot be found; the loader's text
// that follows them says what really happened.
constexpr unsigned long kErrorModNotFound = 126;
constexpr unsigned long kErrorProcNotFound = 127;

constexpr UINT kBoxStyle = MB_OK | MB_ICONERROR;

// Declared apart from its definition because GCC does not accept the attribute on a definition in
// this position; it lets the compiler check each call's arguments against the format.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = msgtext::Format(kMsgTextSize, format, args);
    va_end(args);
    return text;
}

std::string LibraryFile(HLIBRARY module) {
    link_map* map = nullptr;
    // The link map belongs to the loader, so its name is copied out and nothing is freed. On
    // failure the result is empty and the error box shows '' as the file.
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return {};
    }
    return map->l_name;
}

} // namespace

int ShowResourceMessage(int, int kind, UINT textId, UINT style, ...) {
    va_list args;
    va_start(args, style);
    const std::string format = msgtext::LoadResource(textId);
    // The resource text is the format, so the compiler cannot check it: the caller's arguments
    // must match its placeholders.
    std::string text = msgtext::Format(kMsgTextSize, format.c_str(), args);
    va_end(args);
    if (kind == kResMessageError || kind == kResMessageWarning) {
        std::string prefix = msgtext::LoadResource(static_cast<UINT>(kind));
        // Added after formatting, so a percent sign in the prefix is plain text and its length
        // does not count against the size limit.
        text = (prefix.empty() ? std::string("Error: ") : prefix) + text;
    }
    if (kind == kResMessageError) {
        style |= MB_ICONHAND;
    } else if (kind == kResMessageWarning) {
        style |= MB_ICONEXCLAMATION;
    } else if (kind == kResMessageInformation) {
        style |= MB_ICONASTERISK;
    }
    return MessageBoxA(nullptr, text.c_str(), msgtext::ExecutableCaption().c_str(), style);
}

int GetOSVersionText(DWORD* platformId, char* text, DWORD size, DWORD* major, DWORD* minor) {
    utsname name{};
    if (::uname(&name) != 0) {
        return 0;
    }
    // "6.1.0-13-amd64": the first two numbers.
    char* end = nullptr;
    const unsigned long majorVersion = std::strtoul(name.release, &end, 10);
    // "6.1.0-13-amd64" gives 6 and leaves end on the dot, then 1; a release with no dot after its
    // first number gets minor 0.
    const unsigned long minorVersion = *end == '.' ? std::strtoul(end + 1, nullptr, 10) : 0;
    if (platformId != nullptr) {
        *platformId = 2;
    }
    if (major != nullptr) {
        *major = static_cast<DWORD>(majorVersion);
    }
    if (minor != nullptr) {
        *minor = static_cast<DWORD>(minorVersion);
    }
    if (text != nullptr && size > 0) {
        const std::string version = std::string(name.sysname) + " " + name.machine + " version " +
                                    std::to_string(majorVersion) + "." + std::to_string(minorVersion) + " " +
                                    name.version + " (Build " + name.release + ")\n";
        CopyText(text, size, version.c_str());
    }
    return 1;
}

int FindWindowsTool(const char*, C_CUString& path) {
    path = "";
    return 0;
}

HLIBRARY LoadLibraryReport(const char* path, const char* caption, HWND owner, int report) {
    HLIBRARY library = LoadLibraryA(path);
    if (library == nullptr && report) {
        const std::string text = FormatText("Load '%s' failed !\r\nError Code %lu: %s", path ? path : "",
                                            kErrorModNotFound, platform::LastLibraryError().c_str());
        MessageBoxA(owner, text.c_str(), caption != nullptr ? caption : "Load Dll Library", kBoxStyle);
    }
    return library;
}

FARPROC GetProcAddressReport(HLIBRARY module, const char* name, const char* caption, HWND owner, int report) {
    // No box even with report set, so a failed LoadLibraryReport can be passed on without a second
    // message.
    if (module == nullptr) {
        return nullptr;
    }
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr && report) {
        const std::string text =
            FormatText("Get '%s()' address from '%s' failed !\r\nError Code %lu: %s", name ? name : "",
                       LibraryFile(module).c_str(), kErrorProcNotFound, platform::LastLibraryError().c_str());
        MessageBoxA(owner, text.c_str(), caption != nullptr ? caption : "Get Procedure Address", kBoxStyle);
    }
    return address;
}
