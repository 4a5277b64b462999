// The emulator's breakpoint configuration file of arbitrary bytes: it loads over the table, every
// entry reads back within the table, and a save loads back the very same bytes.
#include "FuzzCheck.h"
#include "WIce/C_HWBreakTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using fuzzsupport::Check;

const std::string& Folder() {
    return fuzzsupport::PrivateFolder("fuzz-hwbreak");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/break.cfg";
    {
        // Truncation matters because the path is the same for every input and the save below
        // writes there too.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    C_HWBreakTable table;
    // A copy, not a reference: it must still hold the fresh table's bytes after the load.
    const auto before = table.Bytes();
    Check(table.Load(path.c_str()) == 1);
    // A short file replaces only the front of the table and leaves the rest as it was; bytes
    // beyond kSize are ignored.
    const size_t taken = std::min(size, C_HWBreakTable::kSize);
    Check(std::equal(data, data + taken, table.Bytes().begin()));
    Check(std::equal(before.begin() + static_cast<std::ptrdiff_t>(taken), before.end(),
                     table.Bytes().begin() + static_cast<std::ptrdiff_t>(taken)));

    // Runs past both ends on purpose: only 0 and 1 are data entries, only 2 and 3 count entries,
    // and other indexes must be refused.
    for (int index = -1; index <= 16; ++index) {
        bool enable = false;
        DWORD address = 0;
        BYTE byte = 0, kind = 0, mask = 0;
        Check(table.GetDataEntry(index, &enable, &address, &byte, &kind, &mask) == (index == 0 || index == 1));
        Check(table.GetCountEntry(index, &enable, &address, &byte) == (index == 2 || index == 3));
        table.AddressOf(index);
    }
    for (int kind = 0; kind <= 1; ++kind) {
        const int free = table.FindFree(kind);
        Check(free == -1 || table.AddressOf(free) == 0);
        // Looks up an address the table already holds. Addresses are compared, not indexes, since
        // another entry may hold the same one.
        const int found = table.FindAddress(kind, table.AddressOf(kind == 1 ? 4 : 8));
        Check(found == -1 || table.AddressOf(found) == table.AddressOf(kind == 1 ? 4 : 8));
    }
    for (int bit = 0; bit <= 40; ++bit) {
        // Bits 0 to 17 may read either way; from 18 on they must read as clear.
        Check(bit <= 17 || !table.TestBit(bit));
    }
    Check(table.Save(path.c_str()) == 1);
    // A second table, so that equal bytes can only have come through the saved file.
    C_HWBreakTable again;
    Check(again.Load(path.c_str()) == 1 && again.Bytes() == table.Bytes());
    return 0;
}
