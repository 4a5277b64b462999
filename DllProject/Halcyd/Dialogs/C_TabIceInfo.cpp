/*
 * Turns the raw values into finished texts once, so the getters only hand out stored strings.
 */
#include "Dialogs/C_TabIceInfo.h"

#include <cstdio>

void C_TabIceInfo::Fill(const std::string& chipItem, DWORD memoryBytes, DWORD libraryId, DWORD boardIdHigh,
                        DWORD boardIdLow) {
    char text[64];
    m_chipItem = chipItem;
    // Whole kilobytes, with any remainder dropped: 1536 bytes show as "1K".
    std::snprintf(text, sizeof text, "%dK", static_cast<int>(memoryBytes / 1024));
    m_memory = text;
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(libraryId));
    m_libraryId = text;
    std::snprintf(text, sizeof text, "%08X-%08X", static_cast<unsigned>(boardIdHigh),
                  static_cast<unsigned>(boardIdLow));
    m_boardId = text;
}
