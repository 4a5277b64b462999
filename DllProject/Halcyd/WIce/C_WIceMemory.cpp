// Memory access of the driver object: the memory slots in their two address forms, the updates
// of the host's memory image by table, and the special-space read. Program space is read from and
// written to the box; the external data space lives in the host's image and is read only.
#include "WIce/C_WIce.h"

#include "WIce/IceSpaces.h"
#include "WIce/IceTableLookup.h"
#include "WIce/WIceSlot.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Table ids live in the high word: MemUpdate clears the low 16 bits before comparing, so
// 0x10010005 selects kProgramTable. Its memory-table test is a range check from kRamTable to
// kAllMemoryTable, so these four ids must stay contiguous and in this order.
constexpr DWORD kRamTable = 0x10000000;
constexpr DWORD kProgramTable = 0x10010000;
constexpr DWORD kExternalTable = 0x10020000;
constexpr DWORD kAllMemoryTable = 0x10030000;
constexpr DWORD kInternalTable = 0x20000000;
// Where the external program's pages begin in the image, whatever the data base.
constexpr DWORD kExternalImageBase = 0x400000;

// The I_WIce form of an address: the bank's low byte and the 16-bit offset.
DWORD Combine(int32_t bank, int32_t offset) {
    // Casting before masking lets negative arguments wrap cleanly, and excess bits are dropped:
    // bank 0x102 with offset 0x12345 gives 0x022345.
    return (static_cast<DWORD>(bank) & 0xFF) << 16 | (static_cast<DWORD>(offset) & 0xFFFF);
}

// Program-space bytes [first, last] (linear): data RAM and registers below the code-flash base,
// then code flash through the code window, as the one-byte program write reaches it.
HRESULT ReadProgram(C_PcToIce& session, DWORD first, DWORD last, BYTE* destination) {
    const DWORD base = ChipProp().dwCodeFlashBase;
    // An inverted range counts as empty: it succeeds and leaves the destination untouched.
    if (last < first) {
        return S_OK;
    }
    // A range may straddle the base and is then split. With a base of 0x8000, reading 0x7FFE to
    // 0x8001 takes two bytes by the RAM upload, moves the destination on by two and leaves 0x8000
    // to 0x8001 for ReadCode.
    if (first < base) {
        const DWORD end = std::min(last, base - 1);
        const DWORD n = end - first + 1;
        // What no upload covers (the gap between RAM and the registers) reads 0.
        std::fill(destination, destination + n, BYTE{0});
        const HRESULT result = session.UploadUCRamAndFunctionRegister(static_cast<WORD>(first),
                                                                      static_cast<WORD>(n), destination);
        // When the range ended below the base the work is finished; going on would hand ReadCode a
        // first address beyond the last.
        if (result != S_OK || end == last) {
            return result;
        }
        destination += n;
        first = base;
    }
    return session.ReadCode(first, last, destination, 1);
}

HRESULT WriteProgram(C_PcToIce& session, DWORD first, DWORD last, const BYTE* data) {
    const DWORD base = ChipProp().dwCodeFlashBase;
    if (last < first) {
        return S_OK;
    }
    // Below the base each byte is a separate checked register write. Address and data pointer
    // advance together, so the code write after the loop starts at the matching byte. A failure
    // leaves the earlier bytes written.
    for (; first < base && first <= last; ++first, ++data) {
        if (session.WriteRegister(static_cast<WORD>(first), *data, true) != S_OK) {
            return E_FAIL;
        }
    }
    // True when the loop consumed the whole range, so no code write is due.
    if (first > last) {
        return S_OK;
    }
    return session.WriteCode(first, last, data, 0, 1);
}

// RAM (and registers) of [address, address + length) into `destination`, in the box's pieces.
HRESULT UploadRam(C_PcToIce& session, DWORD address, DWORD length, BYTE* destination) {
    // A length of two and a half pieces makes three uploads, the last one short; a zero length
    // makes none and succeeds. Addresses are cut to 16 bits for the box, so the range has to stay
    // within the first 64K. After a failure the pieces already fetched remain in the destination.
    for (DWORD position = 0; position < length;) {
        const DWORD piece = std::min(length - position, icespace::kRamPiece);
        const HRESULT result = session.UploadUCRamAndFunctionRegister(static_cast<WORD>(address + position),
                                                                      static_cast<WORD>(piece),
                                                                      destination + position);
        if (result != S_OK) {
            return result;
        }
        position += piece;
    }
    return S_OK;
}

} // namespace

// Only the bare pointers are kept in this object, so the list and the image must stay valid until
// they are replaced.
void C_WIce::SetMapping(IIceTableList* list, uint8_t* image, int imageSize) {
    m_mappingList = list;
    m_mappingImage = image;
    // A null image or a negative size becomes 0. The later casts to unsigned types rely on this,
    // since -1 would turn into a huge size.
    m_mappingImageSize = image != nullptr ? std::max(imageSize, 0) : 0;
    m_session.SetRamImage(m_mappingImage, static_cast<size_t>(m_mappingImageSize));
}

void C_WIce::SetChipCodeSize(DWORD size) {
    m_chipCodeSize = size;
    const DWORD base = ChipProp().dwCodeFlashBase;
    // The size counts from address 0, the window from the code-flash base: size 0x12000 over a
    // base of 0x10000 opens 0x2000 bytes. A size at or below the base gives an empty window
    // instead of wrapping.
    m_session.SetCodeWindow(0, size > base ? size - base : 0);
}

// ---------------------------------------------------------------- the memory slots

namespace {

// The end of the readable data space: the data space itself, cut to the image when there is one.
DWORD DataLimit(const uint8_t* image, int imageSize) {
    const DWORD end = icespace::kDataBase + icespace::kDataSize;
    // An image shorter than the data base puts the limit below that base, so every data address
    // then counts as out of range.
    return image != nullptr ? std::min(end, static_cast<DWORD>(imageSize)) : end;
}

// The count a block access keeps: what is left of the space from `linear`.
int32_t Clip(int32_t count, DWORD linear, DWORD limit) {
    // The caller must have checked that `linear` is below `limit`, or the result turns negative.
    // For example, 100 bytes from 0xFFF0 with a limit of 0x10000 become 16.
    return static_cast<int32_t>(std::min<int64_t>(count, int64_t{limit} - linear));
}

} // namespace

HRESULT C_WIce::MemoryRead(int32_t bank, int32_t offset, uint8_t* value) {
    return WICE_SLOT("MemoryRead", [&]() -> HRESULT {
        if (value == nullptr) {
            return E_FAIL;
        }
        const DWORD linear = Linear(Combine(bank, offset));
        // Below the data base the byte comes from the box; above it the image is indexed directly
        // by the linear address, without asking the box.
        if (linear < icespace::kDataBase) {
            return linear < m_programSize ? ReadProgram(m_session, linear, linear, value) : E_FAIL;
        }
        if (m_mappingImage == nullptr || linear >= DataLimit(m_mappingImage, m_mappingImageSize)) {
            return E_FAIL;
        }
        *value = m_mappingImage[linear];
        return S_OK;
    });
}

HRESULT C_WIce::MemoryWrite(int32_t bank, int32_t offset, const uint8_t* value) {
    return WICE_SLOT("MemoryWrite", [&]() -> HRESULT {
        const DWORD linear = Linear(Combine(bank, offset));
        // The data space is refused because it is read only here, and so is the stretch between
        // the program's end and the data base.
        if (value == nullptr || linear >= icespace::kDataBase || linear >= m_programSize) {
            return E_FAIL;
        }
        // Data RAM and registers take a checked register write; code flash needs the one-byte
        // modify instead.
        if (linear < ChipProp().dwCodeFlashBase) {
            return m_session.WriteRegister(static_cast<WORD>(linear), *value, true);
        }
        return m_session.ModifyCode(linear, *value);
    });
}

HRESULT C_WIce::MemoryBlockRead(int32_t bank, int32_t offset, int32_t* count, uint8_t* buffer) {
    return WICE_SLOT("MemoryBlockRead", [&]() -> HRESULT {
        if (count == nullptr || buffer == nullptr || *count < 0) {
            return E_FAIL;
        }
        const DWORD linear = Linear(Combine(bank, offset));
        if (linear < icespace::kDataBase) {
            // A start past the program yields zero bytes and success, whereas the one-byte read
            // fails at the same address.
            if (linear >= m_programSize) {
                *count = 0;
                return S_OK;
            }
            *count = Clip(*count, linear, m_programSize);
            // Must come before the last address is computed: with a count of 0 at address 0, the
            // subtraction of 1 would wrap to the top of the address range.
            if (*count == 0) {
                return S_OK;
            }
            return ReadProgram(m_session, linear, linear + static_cast<DWORD>(*count) - 1, buffer);
        }
        const DWORD limit = DataLimit(m_mappingImage, m_mappingImageSize);
        if (linear >= limit) {
            *count = 0;
            return S_OK;
        }
        *count = Clip(*count, linear, limit);
        // Without an image the limit is the full data space, so this point is reached with the
        // count already clipped although nothing was copied. The result code, not the count, tells
        // the host that no data came.
        if (m_mappingImage == nullptr) {
            return E_FAIL;
        }
        std::memcpy(buffer, m_mappingImage + linear, static_cast<size_t>(*count));
        return S_OK;
    });
}

HRESULT C_WIce::MemoryBlockWrite(int32_t bank, int32_t offset, int32_t* count, const uint8_t* data) {
    return WICE_SLOT("MemoryBlockWrite", [&]() -> HRESULT {
        if (count == nullptr || data == nullptr || *count < 0) {
            return E_FAIL;
        }
        const DWORD linear = Linear(Combine(bank, offset));
        // Both refusals report zero bytes, but a data-space address is an error while a start past
        // the program's end is a success with nothing to write.
        if (linear >= icespace::kDataBase) {
            *count = 0;
            return E_FAIL;
        }
        if (linear >= m_programSize) {
            *count = 0;
            return S_OK;
        }
        *count = Clip(*count, linear, m_programSize);
        if (*count == 0) {
            return S_OK;
        }
        return WriteProgram(m_session, linear, linear + static_cast<DWORD>(*count) - 1, data);
    });
}

HRESULT C_WIce::MemoryBlockFill(int32_t bank, int32_t offset, int32_t* count, const char* pattern) {
    return WICE_SLOT("MemoryBlockFill", [&]() -> HRESULT {
        if (count == nullptr || pattern == nullptr || *count < 0 || *pattern == '\0') {
            return E_FAIL;
        }
        // Only what the write can take is filled: the count is clipped to the program space first.
        const DWORD linear = Linear(Combine(bank, offset));
        // An address that cannot be written gives 0 here; the block write called below then
        // decides between failure and an empty success.
        const int32_t n =
            linear < icespace::kDataBase && linear < m_programSize ? Clip(*count, linear, m_programSize) : 0;
        const size_t length = std::strlen(pattern);
        // The extra pattern length keeps the buffer from being empty, so its pointer is not null
        // and passes the block write's check. Pattern "AB" with n = 5 builds the seven bytes
        // ABABABA, of which five are written.
        std::vector<uint8_t> buffer(static_cast<size_t>(n) + length);
        for (size_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = static_cast<uint8_t>(pattern[i % length]);
        }
        // The count goes in unclipped, but the block write clips it by the same rule to n, so it
        // does not read beyond the buffer.
        return MemoryBlockWrite(bank, offset, count, buffer.data());
    });
}

// The bank:offset forms of I_WIce2 take one argument more, which nothing reads.
HRESULT C_WIce::MemoryRead(int32_t bank, int32_t offset, uint8_t* value, int32_t) {
    return MemoryRead(bank, offset, value);
}

HRESULT C_WIce::MemoryWrite(int32_t bank, int32_t offset, const uint8_t* value, int32_t) {
    return MemoryWrite(bank, offset, value);
}

HRESULT C_WIce::MemoryBlockRead(int32_t bank, int32_t offset, int32_t* count, uint8_t* buffer, int32_t) {
    return MemoryBlockRead(bank, offset, count, buffer);
}

HRESULT C_WIce::MemoryBlockWrite(int32_t bank, int32_t offset, int32_t* count, const uint8_t* data, int32_t) {
    return MemoryBlockWrite(bank, offset, count, data);
}

HRESULT C_WIce::MemoryBlockFill(int32_t bank, int32_t offset, int32_t* count, const char* pattern, int32_t) {
    return MemoryBlockFill(bank, offset, count, pattern);
}

HRESULT C_WIce::MemUpdate(int32_t bank, int32_t offset, int32_t length, uint32_t tableId, int32_t) {
    return MemUpdate(bank, offset, length, tableId);
}

HRESULT C_WIce::MemoryConfig(int32_t, uint32_t mappingWord) {
    return WICE_SLOT("MemoryConfig", [&]() -> HRESULT {
        // Only the low 16 bits of the word matter: 0x00010800 asks for 0x800 bytes of RAM. Zero
        // there means all RAM up to the register base.
        const DWORD ramSize = (mappingWord & 0xFFFF) != 0 ? (mappingWord & 0xFFFF) : ChipProp().dwSfrBase;
        return m_session.ConfigChip(ramSize, m_programSize);
    });
}

// ---------------------------------------------------------------- the host's image

namespace {

// The special-function registers into their place in the image.
HRESULT RefreshSpecialRegisters(C_PcToIce& session, uint8_t* image, int imageSize) {
    const DWORD base = ChipProp().dwSfrBase;
    // The image is indexed by chip address, so the register at the base lands at image[base]. A
    // short image cuts the upload, and one ending at or before the base fails, which also fails
    // the memory updates that finish with this call.
    const DWORD end = std::min<DWORD>(ChipProp().dwSfrEnd, static_cast<DWORD>(imageSize));
    if (image == nullptr || end <= base) {
        return E_FAIL;
    }
    return session.UploadUCRamAndFunctionRegister(static_cast<WORD>(base), static_cast<WORD>(end - base),
                                                  image + base);
}

} // namespace

HRESULT C_WIce::MemUpdate(int32_t bank, int32_t offset, int32_t length, uint32_t tableId) {
    return WICE_SLOT("MemUpdate", [&]() -> HRESULT {
        // A non-zero flag from SetIceFlag turns updates into a successful no-op, even before the
        // arguments are checked.
        if (m_iceFlag != 0) {
            return S_OK;
        }
        if (m_mappingList == nullptr || m_mappingImage == nullptr || length < 0 || offset < 0 ||
            offset > 0xFFFF) {
            return E_FAIL;
        }
        const DWORD table = tableId & 0xFFFF0000u;
        uint8_t* const imageEnd = m_mappingImage + m_mappingImageSize;
        const bool memoryTable = table >= kRamTable && table <= kAllMemoryTable;
        // The destination: the entry's place for a memory table, the register's place in the image
        // for a register table. Nothing is read past the entry's map or the image.
        uint8_t* place = nullptr;
        int64_t room = 0;
        if (memoryTable) {
            if (!icetablelookup::FindMemoryPlace(m_mappingList, bank, static_cast<uint32_t>(offset), table, &place,
                                                 &room)) {
                return E_FAIL;
            }
        } else if (table == kInternalTable || icespace::IsRegisterTable(table)) {
            if (!icetablelookup::HasTable(m_mappingList, table)) {
                return E_FAIL;
            }
            place = m_mappingImage + offset;
            // A register table brings no map size of its own, so its room is whatever the image
            // has left.
            room = imageEnd - place;
        } else {
            return E_FAIL;
        }
        // Guards the subtraction below: past this check at least one byte lies between the place
        // and the image's end.
        if (place < m_mappingImage || place >= imageEnd) {
            return E_FAIL;
        }
        // The smallest limit wins: a length of 0x100 with 0x80 left in the map and 0x40 left in
        // the image copies 0x40.
        const DWORD n = static_cast<DWORD>(std::min<int64_t>({length, room, imageEnd - place}));
        // The bank is used whole here, not cut to its low byte as in Combine.
        const DWORD p = Linear(static_cast<DWORD>(bank) << 16 | static_cast<DWORD>(offset));
        // Shared by the all-memory table below the watch base and by the register tables. It
        // uploads in one transfer that may not pass the 64K end: offset 0xFF00 allows at most
        // 0x100 bytes.
        const auto general = [&]() -> HRESULT {
            const DWORD upload = std::min<DWORD>(n, 0x10000 - static_cast<DWORD>(offset));
            const HRESULT result = m_session.UploadUCRamAndFunctionRegister(
                static_cast<WORD>(offset), static_cast<WORD>(upload), place);
            if (result < 0) {
                return result;
            }
            return RefreshSpecialRegisters(m_session, m_mappingImage, m_mappingImageSize);
        };
        switch (table) {
        case kRamTable: {
            const DWORD upload = std::min<DWORD>(n, 0x10000 - static_cast<DWORD>(offset));
            const HRESULT result = UploadRam(m_session, static_cast<DWORD>(offset), upload, place);
            if (result != S_OK) {
                return result;
            }
            return RefreshSpecialRegisters(m_session, m_mappingImage, m_mappingImageSize);
        }
        case kProgramTable:
            // The zero test keeps p + n - 1 from falling below p.
            return n == 0 ? S_OK : ReadProgram(m_session, p, p + n - 1, place);
        case kExternalTable: {
            // Moves the address from the external pages' base to the data base: 0x400010 becomes
            // kDataBase + 0x10. The 64-bit arithmetic lets an address that is too low go negative
            // and be rejected.
            const int64_t source = int64_t{p} + icespace::kDataBase - kExternalImageBase;
            if (source < 0 || source + n > m_mappingImageSize) {
                return E_FAIL;
            }
            // Source and destination both lie in the host's image and may overlap, which memcpy
            // does not allow.
            std::memmove(place, m_mappingImage + source, n);
            return S_OK;
        }
        case kAllMemoryTable:
            // From the watch base upwards the table reads program space, except that banks above
            // 127 succeed with nothing copied.
            if (p >= icespace::WatchBase()) {
                if (bank > 127) {
                    return S_OK;
                }
                return n == 0 ? S_OK : ReadProgram(m_session, p, p + n - 1, place);
            }
            return general();
        case kInternalTable: {
            // The session's register upload has to succeed before the image's registers are
            // refreshed. The length and the place computed above play no part in this case.
            const HRESULT result = m_session.UpdateRegister();
            if (result != S_OK) {
                return result;
            }
            return RefreshSpecialRegisters(m_session, m_mappingImage, m_mappingImageSize);
        }
        // Only register tables get here, because the checks above rejected other ids.
        default:
            return general();
        }
    });
}

HRESULT C_WIce::InterMemUpdate() {
    // Declared outside the slot, so its destructor logs the exit on every return path, early
    // failures included.
    struct ExitLine {
        ~ExitLine() { GetAppLogger()->LogAt("Exit: InterMemUpdate()", 4, __FILE__, __LINE__); }
    } exitLine;
    return WICE_SLOT("InterMemUpdate", [&]() -> HRESULT {
        if (!BoxOpen() || m_mappingImage == nullptr) {
            return E_FAIL;
        }
        // RAM ends where the registers begin; they are fetched separately afterwards. Address 0
        // maps to the image's first byte.
        const DWORD ramEnd = std::min<DWORD>(ChipProp().dwSfrBase, static_cast<DWORD>(m_mappingImageSize));
        if (UploadRam(m_session, 0, ramEnd, m_mappingImage) != S_OK) {
            return E_FAIL;
        }
        return RefreshSpecialRegisters(m_session, m_mappingImage, m_mappingImageSize);
    });
}

HRESULT C_WIce::ReadSpecialSpace(int32_t address, int32_t countAddress, int32_t* count, int32_t elementSize,
                                 int32_t* length, uint8_t* buffer) {
    return WICE_SLOT("ReadSpecialSpace", [&]() -> HRESULT {
        if (count == nullptr || length == nullptr || elementSize < 0) {
            return E_FAIL;
        }
        // Only data RAM (and the registers after it) is served, as the table reads of RAM are.
        const auto readRam = [&](int32_t at, int64_t n, BYTE* destination) -> HRESULT {
            // The 64-bit sum cannot overflow, so an oversized request is refused before the
            // narrowing casts.
            const int64_t end = ChipProp().dwSfrEnd;
            if (at < 0 || n < 0 || at + n > end) {
                return E_FAIL;
            }
            return m_session.UploadUCRamAndFunctionRegister(static_cast<WORD>(at), static_cast<WORD>(n),
                                                            destination);
        };
        BYTE elements = 0;
        if (readRam(countAddress, 1, &elements) != S_OK) {
            return E_FAIL;
        }
        *count = elements;
        // A null buffer or a short length turns the call into a size query, answered with the
        // number of elements, not bytes. After a copy the same argument holds bytes: 4 elements of
        // 2 bytes with a length of 6 copy 6.
        if (buffer == nullptr || *length < elements) {
            *length = elements;
            return S_OK;
        }
        const int64_t total = int64_t{elements} * elementSize;
        // The size is capped so that a huge product allocates little; readRam then refuses that
        // product. The extra byte keeps the pointer valid when the total is 0.
        std::vector<BYTE> bytes(static_cast<size_t>(std::min<int64_t>(total, ChipProp().dwSfrEnd)) + 1, 0);
        if (readRam(address, total, bytes.data()) != S_OK) {
            return E_FAIL;
        }
        const int32_t copied = static_cast<int32_t>(std::min<int64_t>(*length, total));
        std::memcpy(buffer, bytes.data(), static_cast<size_t>(copied));
        *length = copied;
        return S_OK;
    });
}
