/*
 * Creates or opens a named shared memory block, writes or checks its header, and hands out the
 * data bytes behind it. Create and Open drop the current mapping first, so one object holds at
 * most one block. Their failures after the name check go through Fail, which unmaps, sets the
 * state to Closed and keeps the text. GetData and GetDataSize ask the mapping rather than the
 * state, and give null or 0 once it is gone.
 */
#include "Links/CShareMemory.h"

#include "Platform/Sleep.h"

#include <cstring>

namespace {

constexpr DWORD kRetryPause = 100;

bool HasName(const char* name) {
    return name != nullptr && name[0] != '\0';
}

} // namespace

CShareMemory::~CShareMemory() {
    // Virtual dispatch in a destructor stops at this class, so an override of Close in a derived
    // class would not run here; the qualified name says so.
    CShareMemory::Close();
}

int CShareMemory::CreateWithRetry(const char* name, std::string& errorText, int retryCount) {
    if (retryCount < 0) {
        return 7;
    }
    int result = 0;
    // The bound is inclusive: a count of 0 still makes one attempt and 2 makes three. The pause
    // follows the last failure too, so three failures wait 300 ms in all.
    for (int attempt = 0; attempt <= retryCount; ++attempt) {
        result = Create(name, errorText);
        if (result == 0) {
            break;
        }
        platform::ProgramWait(kRetryPause);
    }
    return result;
}

int CShareMemory::OpenWithRetry(const char* name, std::string& errorText, int retryCount) {
    if (retryCount < 0) {
        return 7;
    }
    int result = 0;
    for (int attempt = 0; attempt <= retryCount; ++attempt) {
        result = Open(name, errorText);
        if (result == 0) {
            break;
        }
        platform::ProgramWait(kRetryPause);
    }
    return result;
}

int CShareMemory::Create(const char* name, std::string& errorText) {
    if (!HasName(name)) {
        // Returns before Close, so a block already held stays mapped and errorText is left as it
        // was.
        return 1;
    }
    Close();
    m_strName = name;
    if (m_memory.Create(name, kBlockSize) == platform::SharedMemory::CreateResult::Failed) {
        return Fail(2, m_memory.LastError(), errorText);
    }
    // A block another process made under the name is taken over and cleared as well.
    BYTE* view = m_memory.Data();
    std::memset(view, 0, kBlockSize);
    std::memcpy(view + offsetof(Block, Signature), kSignature, sizeof(Block::Signature));
    const uint32_t size = kDataSize;
    // Shifting writes the low byte first on any host: 256 is 0x00000100, stored as 00 01 00 00.
    for (size_t i = 0; i < sizeof(Block::DataSize); ++i) {
        view[offsetof(Block, DataSize) + i] = static_cast<BYTE>(size >> (8 * i));
    }
    m_nState = Created;
    return 0;
}

int CShareMemory::Open(const char* name, std::string& errorText) {
    if (!HasName(name)) {
        return 1;
    }
    Close();
    switch (m_memory.Open(name, kBlockSize)) {
    case platform::SharedMemory::OpenResult::Opened:
        break;
    case platform::SharedMemory::OpenResult::TooSmall:
        return Fail(5, m_memory.LastError(), errorText);
    case platform::SharedMemory::OpenResult::NotFound:
    case platform::SharedMemory::OpenResult::Failed:
        return Fail(3, m_memory.LastError(), errorText);
    }
    if (std::memcmp(m_memory.Data() + offsetof(Block, Signature), kSignature, sizeof(Block::Signature)) !=
        0) {
        m_memory.Close();
        return Fail(6,
                    std::string("shared memory \"") + name + "\" does not start with \"" + kSignature + "\"",
                    errorText);
    }
    m_nState = Opened;
    return 0;
}

int CShareMemory::Close() {
    m_memory.Close();
    m_nState = Closed;
    return 0;
}

BYTE* CShareMemory::GetData() {
    return m_memory.IsMapped() ? m_memory.Data() + offsetof(Block, Data) : nullptr;
}

int32_t CShareMemory::GetDataSize() {
    if (!m_memory.IsMapped()) {
        return 0;
    }
    const BYTE* word = m_memory.Data() + offsetof(Block, DataSize);
    uint32_t size = 0;
    for (size_t i = 0; i < sizeof(Block::DataSize); ++i) {
        size |= uint32_t{word[i]} << (8 * i);
    }
    return static_cast<int32_t>(size);
}

bool CShareMemory::IsReady() {
    return m_nState == Created || m_nState == Opened;
}

const char* CShareMemory::GetErrorText() {
    return m_strError.c_str();
}

// The text is a parameter of its own, filled from LastError before the mapping is closed here, so
// closing cannot change the reason.
int CShareMemory::Fail(int code, std::string text, std::string& errorText) {
    m_memory.Close();
    m_nState = Closed;
    m_strError = std::move(text);
    errorText = m_strError;
    return code;
}
