// Programs the chip's code flash page by page through three bound box operations (read, write,
// page erase): the bytes of a page or alignment unit that the data does not cover are read first
// and written back unchanged, erased pages are blank-checked and retried, and every download is
// read back and compared.
#pragma once

#include "Platform/Prompt.h"
#include "Platform/WinTypes.h"

#include <functional>
#include <vector>

class C_ItemProperty;

class C_FlashPageWriter {
public:
    using Transfer = std::function<void(BYTE* data, DWORD length, DWORD address)>;
    using PageErase = std::function<void(DWORD address)>;

    static constexpr DWORD kPageSize = 512;
    static constexpr DWORD kAlignment = 4;

    // The counts from the chip's properties; without them 0, 1, 1, 1, 1. A count below 1 (an
    // absent key) counts as 1, so nothing is skipped and no retry goes on for ever.
    explicit C_FlashPageWriter(C_ItemProperty* settings = nullptr);

    void Bind(Transfer read, Transfer write, PageErase erase);
    // The questions go there; null is the driver's console prompt.
    void SetPrompt(platform::IPrompt* prompt) { m_prompt = prompt; }

    // 1 on success, 0 on failure, E_FAIL when the user stops erasing.
    HRESULT Download(const BYTE* data, DWORD length, DWORD address, DWORD chunk, bool erase);
    bool EraseRange(DWORD address, DWORD length);
    // 0 when no read operation is bound, else 1.
    int ReadAligned(BYTE* destination, DWORD length, DWORD address);

    int BlankCheck() const { return m_blankCheck; }
    int RecheckTimesBeforeAsk() const { return m_recheckTimesBeforeAsk; }
    int PageEraseTimes() const { return m_pageEraseTimes; }
    int ChipEraseTimes() const { return m_chipEraseTimes; }
    int ProgramTimes() const { return m_programTimes; }

private:
    int Ask(const char* text, UINT style);

    Transfer m_read;
    Transfer m_write;
    PageErase m_pageErase;
    int m_blankCheck = 0;
    int m_recheckTimesBeforeAsk = 1;
    int m_pageEraseTimes = 1;
    int m_chipEraseTimes = 1;
    int m_programTimes = 1;
    DWORD m_pageSize = kPageSize;
    DWORD m_alignment = kAlignment;
    int m_verify = 1;
    platform::IPrompt* m_prompt = nullptr;
    // Kept between downloads: a large download comes in many pieces, and fresh buffers for each
    // cost more than the copy itself.
    std::vector<BYTE> m_span;
    std::vector<BYTE> m_back;
};
