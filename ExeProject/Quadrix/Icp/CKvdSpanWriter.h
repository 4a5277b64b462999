// Writes bytes into a span of the voice chip that need not begin on a page: a head that fills the
// rest of the first page, whole pages, a tail; the chip keeps the rest of a page that is written
// in part only when that page was backed up first, so each partial write follows a backup. Used
// by the partial resource update and the user-data save, which differ in when they read back and
// in their texts.
#pragma once

#include "Icp/CKvdChipBus.h"
#include "Platform/WinTypes.h"

#include <functional>
#include <span>
#include <string>

class CKvdSpanWriter {
public:
    struct sHow {
        // Read back and compare each whole page / each partial write.
        bool VerifyPages = false;
        bool VerifyPartials = false;
        // The user-data save's texts (the partial update's otherwise).
        bool UserDataTexts = false;
        // After each write with the bytes done; false stops the write (the callee said why).
        std::function<bool(DWORD done)> AfterPartial;
        std::function<bool(DWORD done)> AfterPage;
    };

    // `firstPageCount` is the chip's count of the span's bytes in its first page (1-511 when the
    // span starts inside a page). True when all was written; false with `error` (empty when a
    // callback stopped it).
    static bool Write(CKvdChipBus& bus, DWORD address, DWORD firstPageCount, std::span<const BYTE> data,
                      const sHow& how, std::string& error);
};
