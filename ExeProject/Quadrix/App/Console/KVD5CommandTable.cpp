/*
 * Finds a command's row in one pass over the table, keeping the first row of the code as the
 * fallback.
 */
#include "App/Console/KVD5CommandTable.h"

const sKVD5ChipCommand* FindKVD5Command(std::span<const BYTE> bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    const sKVD5ChipCommand* first = nullptr;
    for (const sKVD5ChipCommand& row : g_KVD5CommandTable) {
        if (row.FirstByte != bytes[0]) {
            continue;
        }
        if (first == nullptr) {
            first = &row;
        }
        // A row's 0xFF never matches, not even a typed 0xFF; such a row is reached only as the
        // fallback.
        if (bytes.size() >= 2 && row.SecondByte != 0xFF && row.SecondByte == bytes[1]) {
            return &row;
        }
    }
    return first;
}
