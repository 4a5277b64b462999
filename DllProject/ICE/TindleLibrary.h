// The message library's state and behaviour behind its C entry points: the ICE name that captions
// carry, the default owner window, the per-thread last errors and the version readers.
#pragma once

#include "ErrorList.h"
#include "ThreadExitKey.h"
#include "Tindle.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

namespace tindle {

class TindleLibrary {
public:
    // The library's one state, made on first use and freed when the library is unloaded.
    static TindleLibrary& Instance();

    TindleLibrary(const TindleLibrary&) = delete;
    TindleLibrary& operator=(const TindleLibrary&) = delete;

    int32_t MsgBox(uint32_t module, uint32_t owner, uint32_t moduleId, uint32_t messageId,
                   int32_t captionKind, uint32_t style, int32_t record, va_list args);
    char* LoadString(uint32_t module, uint32_t id, char* text) const;
    int32_t SetIceName(const char* name);
    int32_t SetParentWnd(uint32_t window);
    int32_t SetLastError(uint32_t moduleId, uint32_t messageId, const char* text, uint32_t threadId);
    int32_t SetLastErrorID(uint32_t module, uint32_t messageId, uint32_t moduleId, uint32_t threadId,
                           va_list args);
    uint32_t GetLastErrorID(uint32_t threadId);
    const char* GetLastErrorStr(uint32_t threadId);
    int32_t ShowLastError(uint32_t owner, uint32_t threadId, int32_t captionKind, uint32_t style);
    // `key` is a value of the version block ("ProductVersion", ...).
    int32_t ReadVersionValue(std::string_view key, char* text);
    uint32_t GetVersion();

private:
    using Text = std::array<char, TINDLE_TEXT_SIZE>;
    using ShortText = std::array<char, TINDLE_NAME_SIZE>;

    TindleLibrary();
    ~TindleLibrary() = default;

    // Thread id 0 is the caller. A caller that names itself will drop its record when it ends.
    uint32_t ResolveThread(uint32_t threadId);
    // String `id` of `module`; empty for a module other than this library.
    size_t LoadFrom(uint32_t module, uint32_t id, std::span<char> out) const;
    void Caption(int32_t kind, std::span<char> out);
    void ClearThreadError();
    void ReportOutOfMemory();
    static void OnThreadExit(void* context);

    const uint32_t m_ownHandle;
    std::atomic<uint32_t> m_defaultOwner{0};
    std::mutex m_nameLock;
    ShortText m_iceName{};
    ErrorList m_errors;
    // Declared last so that it goes first on unload: no thread ends into a half-freed state.
    ThreadExitKey m_threadExit;
};

} // namespace tindle
