/*
 * Edits the breakpoint table directly in its packed file image: AddressOffset maps an entry to its
 * bytes, and Word and SetWord move 32-bit values in and out in little-endian order. Entries 0 and
 * 1 carry data, kind and mask, entries 2 and 3 a count, and entries 4 to 14 an address alone. The
 * enable word at offset 68 holds a bit per entry plus two condition bits. Setters change this
 * image and nothing else; sending it to a box is the caller's step.
 */
#include "WIce/C_HWBreakTable.h"

#include "Platform/InputFile.h"
#include "Platform/SafeFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

constexpr size_t kEnableOffset = 68;
constexpr int kConditionBit01 = 16;
constexpr int kConditionBit23 = 17;
constexpr int kHighestBit = 17;

} // namespace

// Entries 0 and 1 take 7 bytes, 2 and 3 take 5, and 4 to 14 take 4. Entry 14 starts at 24 + 10 * 4
// = 64 and ends right before the enable word at 68. An unknown index gives -1, which must not
// reach Word or SetWord.
int C_HWBreakTable::AddressOffset(int index) {
    switch (index) {
    case 0:
        return 0;
    case 1:
        return 7;
    case 2:
        return 14;
    case 3:
        return 19;
    default:
        return index >= 4 && index <= 14 ? 24 + (index - 4) * 4 : -1;
    }
}

DWORD C_HWBreakTable::Word(size_t offset) const {
    // The top byte is widened first: promoted to a signed int, a value of 0x80 or more would be
    // shifted into the sign bit.
    return m_bytes[offset] | m_bytes[offset + 1] << 8 | m_bytes[offset + 2] << 16 |
           static_cast<DWORD>(m_bytes[offset + 3]) << 24;
}

void C_HWBreakTable::SetWord(size_t offset, DWORD value) {
    for (size_t i = 0; i < 4; ++i) {
        m_bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
    }
}

bool C_HWBreakTable::InKind(int kind, int index) {
    return (kind == 1 && index >= 4 && index <= 7) || (kind == 0 && index >= 8 && index <= 14);
}

void C_HWBreakTable::Reset() {
    m_bytes.fill(0);
    // Bytes 5 and 12 are the access kinds of entries 0 and 1, at entry start plus 5. Everything
    // else, the enable word included, starts at zero.
    m_bytes[5] = kDontCare;
    m_bytes[12] = kDontCare;
}

// The bit number is not checked here; it has to be below 32 for the shift to be defined.
void C_HWBreakTable::SetEnableBit(int bit, bool set) {
    DWORD word = EnableWord();
    word = set ? word | 1u << bit : word & ~(1u << bit);
    SetWord(kEnableOffset, word);
}

// The range test comes first, so a negative number never reaches the shift.
bool C_HWBreakTable::TestBit(int bit) const {
    return bit >= 0 && bit <= kHighestBit && (EnableWord() >> bit & 1) != 0;
}

int C_HWBreakTable::SetDataEntry(int index, bool enable, DWORD address, BYTE data, BYTE kind, BYTE mask) {
    if (index != 0 && index != 1) {
        return 0;
    }
    const int at = AddressOffset(index);
    // The fields are stored for a disabled entry too; the enable bit alone tells whether it
    // counts.
    SetWord(at, address);
    m_bytes[at + 4] = data;
    m_bytes[at + 5] = kind;
    m_bytes[at + 6] = mask;
    SetEnableBit(index, enable);
    return 1;
}

int C_HWBreakTable::GetDataEntry(int index, bool* enable, DWORD* address, BYTE* data, BYTE* kind,
                                 BYTE* mask) const {
    if (index != 0 && index != 1) {
        return 0;
    }
    const int at = AddressOffset(index);
    if (enable != nullptr) {
        *enable = TestBit(index);
    }
    if (address != nullptr) {
        *address = Word(at);
    }
    if (data != nullptr) {
        *data = m_bytes[at + 4];
    }
    if (kind != nullptr) {
        *kind = m_bytes[at + 5];
    }
    if (mask != nullptr) {
        *mask = m_bytes[at + 6];
    }
    return 1;
}

int C_HWBreakTable::SetCountEntry(int index, bool enable, DWORD address, BYTE count) {
    if (index != 2 && index != 3) {
        return 0;
    }
    const int at = AddressOffset(index);
    SetWord(at, address);
    m_bytes[at + 4] = count;
    SetEnableBit(index, enable);
    return 1;
}

int C_HWBreakTable::GetCountEntry(int index, bool* enable, DWORD* address, BYTE* count) const {
    if (index != 2 && index != 3) {
        return 0;
    }
    const int at = AddressOffset(index);
    if (enable != nullptr) {
        *enable = TestBit(index);
    }
    if (address != nullptr) {
        *address = Word(at);
    }
    if (count != nullptr) {
        *count = m_bytes[at + 4];
    }
    return 1;
}

// The pairs are matched in this order only: (1, 0) is refused and returns 0.
int C_HWBreakTable::SetCondition(int first, int second, bool set) {
    if (first == 0 && second == 1) {
        SetEnableBit(kConditionBit01, set);
        return 1;
    }
    if (first == 2 && second == 3) {
        SetEnableBit(kConditionBit23, set);
        return 1;
    }
    return 0;
}

int C_HWBreakTable::SetAddressEntry(int kind, int index, DWORD address) {
    // In use is judged by the enable bit here, so an entry has to be cleared before it can take
    // another address.
    if (!InKind(kind, index) || TestBit(index)) {
        return 0;
    }
    SetWord(AddressOffset(index), address);
    SetEnableBit(index, true);
    return 1;
}

int C_HWBreakTable::ClearAddressEntry(int kind, int index) {
    if (!InKind(kind, index)) {
        return 0;
    }
    // Both steps are needed to free an entry: the zero address lets FindFree offer it, and the
    // cleared bit lets SetAddressEntry accept it.
    SetWord(AddressOffset(index), 0);
    SetEnableBit(index, false);
    return 1;
}

int C_HWBreakTable::FindFree(int kind) const {
    for (int index = 4; index <= 14; ++index) {
        if (InKind(kind, index) && Word(AddressOffset(index)) == 0) {
            return index;
        }
    }
    return -1;
}

// The enable bit is not consulted, and looking for address 0 finds the first free entry of the
// kind.
int C_HWBreakTable::FindAddress(int kind, DWORD address) const {
    for (int index = 4; index <= 14; ++index) {
        if (InKind(kind, index) && Word(AddressOffset(index)) == address) {
            return index;
        }
    }
    return -1;
}

DWORD C_HWBreakTable::AddressOf(int index) const {
    const int at = AddressOffset(index);
    return at < 0 ? 0 : Word(at);
}

int C_HWBreakTable::Save(const char* path, std::string* error) const {
    if (path == nullptr || *path == '\0') {
        if (error != nullptr) {
            *error = "no file is given";
        }
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size());
    return platform::SafeFileWriter::WriteFile(path, bytes, error) ? 1 : 0;
}

int C_HWBreakTable::Load(const char* path, std::string* error) {
    platform::InputFile file;
    if (path == nullptr || *path == '\0' || !file.Open(path)) {
        if (error != nullptr) {
            *error = path == nullptr || *path == '\0' ? std::string("no file is given") : file.Error();
        }
        return 0;
    }
    // Read into a separate buffer, so a read that fails midway leaves the table as it was.
    std::array<BYTE, kSize> read{};
    size_t done = 0;
    while (done < read.size()) {
        // One read may deliver fewer bytes than asked for, hence the loop; a signal's interruption
        // is retried.
        const ssize_t n = ::read(file.Handle(), read.data() + done, read.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            if (error != nullptr) {
                *error = std::string("cannot read ") + path + ": " + std::strerror(errno);
            }
            return 0;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Copies just what arrived: a file of 24 bytes replaces entries 0 to 3 and keeps the other
    // entries and the enable word.
    std::copy_n(read.begin(), done, m_bytes.begin());
    return 1;
}
