// Stand-in for the outside chip-information manager ("Hesperon.so"): it answers every product id
// but 0 and 0xFFFFFFFF as a chip of 128 KiB flash and 4 KiB LDROM. With the data flash enabled
// (bit 0 of the first configuration word clear) the data flash starts at the second word, which
// must lie inside the flash on a 512-byte boundary: the APROM room ends there and the data-flash
// room runs to the end of the flash. Otherwise the whole flash is APROM room and there is no data
// flash. Any other chip is refused.
#include "IVantryManager.h"

#include <cstring>

namespace {

constexpr uint32_t kFlashSize = 0x20000;
constexpr uint32_t kLDROMSize = 0x1000;
constexpr uint32_t kDataFlashAlign = 512;

class StandInManager final : public IVantryManager {
public:
    void Release() override {}
    int QueryChipInfo(uint32_t chipPID, sVantryChipRecord* record, const sVantryConfigWords* words) override {
        if (record == nullptr || words == nullptr || chipPID == 0 || chipPID == 0xFFFFFFFFu) {
            return 1;
        }
        std::memset(record, 0, sizeof(*record));
        record->FlashSize = kFlashSize;
        record->LDROMLimit = kLDROMSize;
        const bool dataFlash = (words->Config0 & 1u) == 0;
        if (dataFlash) {
            const uint32_t address = words->Config1;
            if (address >= kFlashSize || address % kDataFlashAlign != 0) {
                return 2;
            }
            record->APROMLimit = address;
            record->DataFlashAddress = address;
            record->DataFlashLimit = kFlashSize - address;
        } else {
            record->APROMLimit = kFlashSize;
            record->DataFlashAddress = kFlashSize;
            record->DataFlashLimit = 0;
        }
        return 0;
    }
};

StandInManager g_manager;

} // namespace

extern "C" __attribute__((visibility("default"))) int CreateVantryManager(IVantryManager** manager) {
#ifdef HESPERON_NO_MANAGER
    (void)manager;
    return 0;
#else
    if (manager == nullptr) {
        return 0;
    }
    *manager = &g_manager;
    return 1;
#endif
}
