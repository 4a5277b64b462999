// The emulator table-list reader over arbitrary bytes: a list it accepts saves to bytes that read
// back into a list saving the very same bytes, and its values read and write within the image.
#include "FuzzCheck.h"

#include "IceTable/C_IceFormatError.h"
#include "IceTable/C_IceTabBase.h"
#include "IceTable/C_IceTableList.h"
#include "IceTable/IIceAccess.h"
#include "IceTable/ITableEntryBase.h"
#include "IceTable/I_IceInfoItem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Both calls ignore their arguments and return 0, so the value writes in the entry loop are
// accepted without any device behind them.
class AcceptingAccess final : public IIceAccess {
public:
    int ReadBlock(int, int, int, uint32_t) override { return 0; }
    int WriteItem(const sIceWriteRequest*) override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilentPrompts();
    std::unique_ptr<C_IceTableList> list;
    try {
        list = C_IceTableList::Read(std::span(data, size));
    } catch (const C_IceFormatError&) {
        return 0;
    }
    const std::vector<uint8_t> saved = list->Save();
    std::unique_ptr<C_IceTableList> again;
    try {
        again = C_IceTableList::Read(saved);
    } catch (const C_IceFormatError&) {
        std::abort();
    }
    // The input itself is not compared with the saved bytes, so the reader may accept a form that
    // Save writes differently; only a second pass must change nothing.
    if (again->Save() != saved) {
        std::abort();
    }

    AcceptingAccess access;
    list->SetIceAccess(&access);
    list->CreateShadow();
    for (int t = 0; t < list->GetTableCount(); ++t) {
        C_IceTabBase* table = list->TableAt(t);
        // The cap of 64 entries per table bounds the work when an input yields a long table.
        for (int e = 0; e < table->GetCount() && e < 64; ++e) {
            // The loop counts positions, and FindIndex turns each one into the index that GetAt
            // takes.
            ITableEntryBase* entry = table->GetAt(table->FindIndex(e));
            const uint32_t value = entry->GetValue();
            entry->GetPreviousValue();
            void* part = nullptr;
            if (entry->QueryPart(ITableEntryBase::kPartInfoItem, &part) != 0 && part != nullptr) {
                // Inverting flips every bit, so 0x0000000F is written as 0xFFFFFFF0 and the first
                // write always differs from the current value; the second puts the old value back.
                static_cast<I_IceInfoItem*>(part)->SetValue(~value);
                static_cast<I_IceInfoItem*>(part)->SetValue(value);
            }
        }
    }
    return 0;
}
