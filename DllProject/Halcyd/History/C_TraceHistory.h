// The emulator's trace buffer as text for a debugger window: one row per bus cycle or one row per
// executed instruction, disassembled through the host's disassembler, with instruction bytes
// taken from the program images the download keeps. The driver object owns one; the text block
// lives until the next fill.
#pragma once

#include "Include/I_WIce.h"
#include "Platform/WinTypes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class C_TraceHistory {
public:
    static constexpr size_t kRecords = 2048;
    static constexpr size_t kCycleRecordSize = 5;
    static constexpr size_t kInstructionRecordSize = 3;

    void SetDisAsm(I_DisAsm* disassembler) { m_disassembler = disassembler; }
    void SetMainWnd(HWND window) { m_mainWnd = window; }
    void SetProgramBase(DWORD base) { m_programBase = base; }
    void SetDataBase(DWORD base) { m_dataBase = base; }
    void SetInternalImage(std::span<const BYTE> image) { m_internal.assign(image.begin(), image.end()); }
    void SetExternalImage(std::span<const BYTE> image) { m_external.emplace(image.begin(), image.end()); }
    void ClearExternalImage() { m_external.reset(); }

    // The program byte at a linear address; throws fetch_error.
    BYTE FetchCode(DWORD linear) const;

    // `records` holds up to 2048 records; `length` gets the text's bytes + 2, or 0 on failure.
    HRESULT FillHistoryByCycle(int* length, std::span<const BYTE> records);
    HRESULT FillHistoryByInstruction(int* length, std::span<const BYTE> records);

    // The last text, NUL-terminated; null after a failure.
    const char* Text() const { return m_block.empty() ? nullptr : m_block.data(); }

private:
    void Allocate(size_t size);
    void Append(const char* text);
    HRESULT Fail(int* length, HRESULT result);
    void AnnounceCycles(int cycles) const;

    I_DisAsm* m_disassembler = nullptr;
    HWND m_mainWnd = nullptr;
    DWORD m_programBase = 0x1000;
    DWORD m_dataBase = 0x400000;
    std::vector<BYTE> m_internal;
    std::optional<std::vector<BYTE>> m_external;
    std::vector<char> m_block;
    size_t m_used = 0;
};
