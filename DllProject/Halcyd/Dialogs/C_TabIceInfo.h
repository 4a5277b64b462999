// The information page of the emulator configuration dialog, without its window: its four texts.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

class C_TabIceInfo {
public:
    static constexpr int kTemplate = 208;

    void Fill(const std::string& chipItem, DWORD memoryBytes, DWORD libraryId, DWORD boardIdHigh,
              DWORD boardIdLow);

    const std::string& ChipItem() const { return m_chipItem; }   // 1042
    const std::string& Memory() const { return m_memory; }       // 1043
    const std::string& LibraryId() const { return m_libraryId; } // 1044
    const std::string& BoardId() const { return m_boardId; }     // 1045

private:
    std::string m_chipItem;
    std::string m_memory;
    std::string m_libraryId;
    std::string m_boardId;
};
