/*
 * Writes and erases flash ranges that need not start or end on a page boundary. Download widens
 * the range to whole units, reads the edge bytes it must keep, lays the data over them, erases if
 * asked, programs the result and compares it with a fresh read. EraseRange saves the bytes around
 * its range, erases the pages and puts those bytes back. Bind must supply the operations first; a
 * missing one that is needed makes a call report failure. Exceptions from the bound operations
 * mostly pass through to the caller.
 */
#include "IceCmd/C_FlashPageWriter.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "IceCmd/IcePrompt.h"
#include "Transport/CUsbMscExcp.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

int AtLeastOne(int count) {
    return count < 1 ? 1 : count;
}

// With unit 4, 5 becomes 8 and 8 stays 8. The 64-bit type lets an end at the top of the 32-bit
// address space round up without wrapping.
uint64_t RoundUp(uint64_t value, uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

} // namespace

// Without a settings object the defaults in the class stay in force.
C_FlashPageWriter::C_FlashPageWriter(C_ItemProperty* settings) {
    if (settings != nullptr) {
        m_blankCheck = settings->GetBool("BlankCheck");
        m_recheckTimesBeforeAsk = AtLeastOne(settings->GetInt("RecheckTimesBeforeAsk"));
        m_pageEraseTimes = AtLeastOne(settings->GetInt("PageEraseTimes"));
        m_chipEraseTimes = AtLeastOne(settings->GetInt("ChipEraseTimes"));
        m_programTimes = AtLeastOne(settings->GetInt("ProgramTimes"));
    }
}

void C_FlashPageWriter::Bind(Transfer read, Transfer write, PageErase erase) {
    m_read = std::move(read);
    m_write = std::move(write);
    m_pageErase = std::move(erase);
}

int C_FlashPageWriter::Ask(const char* text, UINT style) {
    return IcePrompt(m_prompt).Ask(nullptr, text, "", style);
}

// A missing write operation fails even an empty download, while a zero length succeeds before data
// is looked at, so data may then be null.
HRESULT C_FlashPageWriter::Download(const BYTE* data, DWORD length, DWORD address, DWORD chunk, bool erase) {
    if (!m_write) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    if (data == nullptr || !m_read) {
        return 0;
    }
    if (erase && std::all_of(data, data + length, [](BYTE b) { return b == 0; })) {
        erase = false; // programming zeros needs no erased page
    }
    // Writing 5 bytes at 0x102 without erase gives the span 0x100 to 0x108; with erase it grows to
    // the whole page, 0 to 0x200.
    const uint64_t unit = erase ? m_pageSize : m_alignment;
    const uint64_t spanStart = address / unit * unit;
    const uint64_t dataEnd = uint64_t{address} + length;
    const uint64_t spanEnd = RoundUp(dataEnd, unit);
    const DWORD spanLength = static_cast<DWORD>(spanEnd - spanStart);
    std::vector<BYTE>& span = m_span;
    span.assign(spanLength, 0xFF);

    // A span of one unit is read whole. In a longer one only the first and last units can hold
    // bytes to keep, so the middle is not read.
    if (spanLength == unit) {
        m_read(span.data(), spanLength, static_cast<DWORD>(spanStart));
    } else {
        if (address != spanStart) {
            const DWORD head = static_cast<DWORD>(RoundUp(address - spanStart, m_alignment));
            m_read(span.data(), head, static_cast<DWORD>(spanStart));
        }
        if (dataEnd != spanEnd) {
            m_read(span.data() + spanLength - unit, static_cast<DWORD>(unit),
                   static_cast<DWORD>(spanEnd - unit));
        }
    }
    // This must follow the reads, which would otherwise overwrite the new data, and the reads must
    // precede the erase, which destroys the bytes being kept.
    std::memcpy(span.data() + (address - spanStart), data, length);

    if (erase) {
        if (!m_pageErase) {
            return 0;
        }
        std::vector<BYTE> page(m_pageSize);
        // Every page is erased, and checked if enabled, before any programming starts, so E_FAIL
        // means that nothing was programmed.
        for (uint64_t pageStart = spanStart; pageStart < spanEnd; pageStart += m_pageSize) {
            int failed = 0;
            for (;;) {
                for (int i = 0; i < m_pageEraseTimes; ++i) {
                    m_pageErase(static_cast<DWORD>(pageStart));
                }
                if (!m_blankCheck) {
                    break;
                }
                m_read(page.data(), m_pageSize, static_cast<DWORD>(pageStart));
                // Only bytes the data will cover are checked. For 0x20 bytes at 0x1F0, the first
                // page is checked from 0x1F0 to 0x1FF and the second from 0x200 to 0x20F.
                const uint64_t from = std::max<uint64_t>(pageStart, address);
                const uint64_t to = std::min<uint64_t>(pageStart + m_pageSize, dataEnd);
                bool blank = true;
                for (uint64_t a = from; a < to; ++a) {
                    blank = blank && page[a - pageStart] == 0xFF;
                }
                if (blank) {
                    break;
                }
                // With a limit of 3, the third failed check asks the user; Yes clears the count
                // and allows three more rounds of erase and check.
                if (++failed >= m_recheckTimesBeforeAsk) {
                    if (Ask("Error: Erase page fail! Erase again?", MB_YESNO | MB_ICONERROR) != IDYES) {
                        return E_FAIL;
                    }
                    failed = 0;
                }
            }
        }
    }

    // A chunk of 0 writes the span in one call. Otherwise 1024 bytes with chunk 300 go as 300,
    // 300, 300 and 124, each piece repeated m_programTimes before the next.
    if (chunk > 0) {
        for (DWORD offset = 0; offset < spanLength;) {
            const DWORD piece = std::min(chunk, spanLength - offset);
            for (int i = 0; i < m_programTimes; ++i) {
                m_write(span.data() + offset, piece, static_cast<DWORD>(spanStart + offset));
            }
            offset += piece;
        }
    } else {
        for (int i = 0; i < m_programTimes; ++i) {
            m_write(span.data(), spanLength, static_cast<DWORD>(spanStart));
        }
    }

    if (m_verify) {
        std::vector<BYTE>& back = m_back;
        back.resize(spanLength);
        m_read(back.data(), spanLength, static_cast<DWORD>(spanStart));
        // The comparison covers the whole span, including the kept bytes around the data. A
        // mismatch is reported and returns 0 without a retry.
        if (back != span) {
            Ask("Error: Verify download data fail. Flash may be broken.", MB_OK | MB_ICONERROR);
            return 0;
        }
    }
    return 1;
}

bool C_FlashPageWriter::EraseRange(DWORD address, DWORD length) {
    if (!m_pageErase) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    // Ends are inclusive here. Address 0x300 with length 0x300 ends at 0x5FF, so pages 0x200 and
    // 0x400 are erased and only the 0x100 bytes before the range are kept.
    const uint64_t lastByte = uint64_t{address} + length - 1;
    const uint64_t firstPage = address / m_pageSize * m_pageSize;
    const uint64_t lastPage = lastByte / m_pageSize * m_pageSize;
    // Flash addresses are 32-bit: a range past that end would erase pages at cut addresses.
    if (lastByte > UINT32_MAX) {
        return false;
    }
    std::vector<BYTE> head;
    std::vector<BYTE> tail;
    if (address != firstPage) {
        const DWORD kept = static_cast<DWORD>(address - firstPage);
        // The read is rounded up to the alignment: 6 kept bytes are read as 8, and the extra two
        // are then set to 0xFF because they belong to the erased range.
        head.resize(static_cast<size_t>(RoundUp(kept, m_alignment)));
        try {
            if (!m_read) {
                return false;
            }
            m_read(head.data(), static_cast<DWORD>(head.size()), static_cast<DWORD>(firstPage));
        } catch (const CUsbMscExcp&) {
            return false;
        }
        std::fill(head.begin() + kept, head.end(), BYTE{0xFF});
    }
    if (lastByte + 1 != lastPage + m_pageSize) {
        if (!m_read) {
            return false;
        }
        tail.resize(m_pageSize);
        m_read(tail.data(), m_pageSize, static_cast<DWORD>(lastPage));
        // For a range ending at 0x47F, offsets 0 to 0x7F of the last page become 0xFF and the rest
        // is kept.
        std::fill(tail.begin(), tail.begin() + static_cast<ptrdiff_t>(lastByte - lastPage + 1), BYTE{0xFF});
    }
    // Checked before the first erase, since the saved bytes could not be restored afterwards.
    if ((!head.empty() || !tail.empty()) && !m_write) {
        return false;
    }
    // The kept bytes go back whatever happens to the erases: a page erase that fails after the
    // first page was erased must not take the bytes before the range with it.
    const auto writeBack = [&] {
        if (!head.empty()) {
            m_write(head.data(), static_cast<DWORD>(head.size()), static_cast<DWORD>(firstPage));
        }
        // When the range lies inside one page, this write covers the head bytes again with 0xFF,
        // which relies on programming 0xFF leaving flash bits unchanged.
        if (!tail.empty()) {
            m_write(tail.data(), static_cast<DWORD>(tail.size()), static_cast<DWORD>(lastPage));
        }
    };
    try {
        // The 64-bit counter lets the loop end after page 0xFFFFFE00 instead of wrapping to 0.
        for (uint64_t page = firstPage; page <= lastPage; page += m_pageSize) {
            m_pageErase(static_cast<DWORD>(page));
        }
    } catch (const CUsbMscExcp&) {
        try {
            writeBack();
        } catch (const CUsbMscExcp&) {
            // The erase's own failure is the one reported.
        }
        throw;
    }
    writeBack();
    return true;
}

// Reads whole aligned units into a temporary block and copies out the requested part. Six bytes at
// address 5 read 4 to 12 and copy from offset 1, so destination needs room only for length bytes.
int C_FlashPageWriter::ReadAligned(BYTE* destination, DWORD length, DWORD address) {
    if (!m_read) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    const uint64_t start = address / m_alignment * m_alignment;
    const uint64_t end = RoundUp(uint64_t{address} + length, m_alignment);
    std::vector<BYTE> block(static_cast<size_t>(end - start));
    m_read(block.data(), static_cast<DWORD>(block.size()), static_cast<DWORD>(start));
    std::memcpy(destination, block.data() + (address - start), length);
    return 1;
}
