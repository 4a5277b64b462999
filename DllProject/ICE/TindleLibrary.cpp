#include "TindleLibrary.h"

#include "ConsoleMessageBox.h"
#include "MessageFormatter.h"
#include "StringResources.h"
#include "VersionBlock.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tindle {

namespace {

// The module id the library raises its own errors under.
constexpr uint32_t kOwnModuleId = 19783;

// As the handle of a module is its load address, the library's 32-bit handle is the low half of it.
uint32_t OwnModuleHandle() {
    static const char anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0) {
        return 0;
    }
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.dli_fbase));
}

uint32_t CallingThread() {
    return static_cast<uint32_t>(gettid());
}

// The text TINDLEGetLastErrorStr hands out: each thread's own, so no other thread's call can free
// or rewrite it while the host reads it.
thread_local std::array<char, TINDLE_TEXT_SIZE> t_lastErrorText;

void CopyCut(std::string_view text, char* out, size_t size) {
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

} // namespace

TindleLibrary& TindleLibrary::Instance() {
    static TindleLibrary library;
    return library;
}

TindleLibrary::TindleLibrary() : m_ownHandle(OwnModuleHandle()), m_threadExit(&TindleLibrary::OnThreadExit) {}

void TindleLibrary::OnThreadExit(void* context) {
    static_cast<TindleLibrary*>(context)->m_errors.Remove(CallingThread());
}

uint32_t TindleLibrary::ResolveThread(uint32_t threadId) {
    const uint32_t self = CallingThread();
    if (threadId == 0 || threadId == self) {
        m_threadExit.Arm(this);
        return self;
    }
    return threadId;
}

size_t TindleLibrary::LoadFrom(uint32_t module, uint32_t id, std::span<char> out) const {
    if (module != 0 && module != m_ownHandle) {
        out[0] = '\0';
        return 0;
    }
    return StringResources::Load(id, out);
}

void TindleLibrary::Caption(int32_t kind, std::span<char> out) {
    const uint32_t id = kind >= 2 && kind <= 4 ? static_cast<uint32_t>(kind) : StringResources::kErrorCaption;
    ShortText format{};
    StringResources::Load(id, format);
    ShortText name{};
    {
        std::lock_guard guard(m_nameLock);
        if (m_iceName[0] == '\0') {
            StringResources::Load(StringResources::kUniversalIce, m_iceName);
        }
        name = m_iceName;
    }
    MessageFormatter::Format(out, format.data(), name.data());
}

void TindleLibrary::ReportOutOfMemory() {
    Text text{};
    StringResources::Load(StringResources::kNotEnoughMemory, text);
    Text caption{};
    Caption(1, caption);
    ConsoleMessageBox::Show(m_defaultOwner.load(), text.data(), caption.data(), ConsoleMessageBox::kOkCancel);
}

void TindleLibrary::ClearThreadError() {
    SetLastError(kOwnModuleId, 0, nullptr, 0);
}

int32_t TindleLibrary::MsgBox(uint32_t module, uint32_t owner, uint32_t moduleId, uint32_t messageId,
                              int32_t captionKind, uint32_t style, int32_t record, va_list args) {
    Text text{};
    if (messageId != 0) {
        Text format{};
        LoadFrom(module, messageId, format);
        MessageFormatter::FormatV(text, format.data(), args);
    } else {
        StringResources::Load(StringResources::kNoError, std::span(text).first(TINDLE_NAME_SIZE));
        messageId = StringResources::kNoError;
        captionKind = 4;
        style = 0;
    }
    Text caption{};
    Caption(captionKind, caption);
    if (record != 0) {
        SetLastError(moduleId, messageId, text.data(), 0);
    }
    return ConsoleMessageBox::Show(owner != 0 ? owner : m_defaultOwner.load(), text.data(), caption.data(),
                                   style);
}

char* TindleLibrary::LoadString(uint32_t module, uint32_t id, char* text) const {
    if (text != nullptr) {
        LoadFrom(module, id, std::span(text, TINDLE_TEXT_SIZE));
    }
    return text;
}

int32_t TindleLibrary::SetIceName(const char* name) {
    if (name != nullptr && name[0] != '\0') {
        std::lock_guard guard(m_nameLock);
        CopyCut(name, m_iceName.data(), m_iceName.size());
    }
    ClearThreadError();
    return 1;
}

int32_t TindleLibrary::SetParentWnd(uint32_t window) {
    m_defaultOwner.store(window);
    ClearThreadError();
    return 1;
}

int32_t TindleLibrary::SetLastError(uint32_t moduleId, uint32_t messageId, const char* text,
                                    uint32_t threadId) {
    const uint32_t thread = ResolveThread(threadId);
    const uint32_t errorId = messageId != 0 ? moduleId << 16 | (messageId & 0xFFFF) : 0;
    ShortText noError{};
    std::string_view value = text != nullptr ? text : "";
    if (value.empty()) {
        StringResources::Load(StringResources::kNoError, noError);
        value = noError.data();
    }
    if (m_errors.Set(thread, errorId, value)) {
        return 1;
    }
    ReportOutOfMemory();
    return 0;
}

int32_t TindleLibrary::SetLastErrorID(uint32_t module, uint32_t messageId, uint32_t moduleId,
                                      uint32_t threadId, va_list args) {
    Text text{};
    if (messageId != 0) {
        Text format{};
        LoadFrom(module, messageId, format);
        MessageFormatter::FormatV(text, format.data(), args);
    } else {
        StringResources::Load(StringResources::kNoError, std::span(text).first(TINDLE_NAME_SIZE));
        messageId = StringResources::kNoError;
    }
    return SetLastError(moduleId, messageId, text.data(), threadId);
}

uint32_t TindleLibrary::GetLastErrorID(uint32_t threadId) {
    return m_errors.ErrorId(ResolveThread(threadId));
}

const char* TindleLibrary::GetLastErrorStr(uint32_t threadId) {
    if (!m_errors.Read(ResolveThread(threadId), t_lastErrorText)) {
        StringResources::Load(StringResources::kNoError, std::span(t_lastErrorText).first(TINDLE_NAME_SIZE));
    }
    return t_lastErrorText.data();
}

int32_t TindleLibrary::ShowLastError(uint32_t owner, uint32_t threadId, int32_t captionKind, uint32_t style) {
    Text text{};
    const auto errorId = m_errors.Read(ResolveThread(threadId), text);
    if (errorId.value_or(0) == 0) {
        return 1;
    }
    Text caption{};
    Caption(captionKind, caption);
    return ConsoleMessageBox::Show(owner, text.data(), caption.data(), style);
}

int32_t TindleLibrary::ReadVersionValue(std::string_view key, char* text) {
    if (text != nullptr) {
        text[0] = '\0';
        if (const auto value = VersionBlock::Value(key); value && !value->empty()) {
            CopyCut(*value, text, TINDLE_VERSION_SIZE);
        }
    }
    ClearThreadError();
    return 1;
}

uint32_t TindleLibrary::GetVersion() {
    ShortText text{};
    ReadVersionValue("ProductVersion", text.data());
    // Hexadecimal up to the first other character: "1, 01, 016" reads as 1.
    return text[0] != '\0' ? static_cast<uint32_t>(std::strtoul(text.data(), nullptr, 16)) : 0;
}

} // namespace tindle
