// The outside chip-information manager the Sonavel2 gang page asks for a chip's limits: the
// library "Hesperon.dll" (the file "Hesperon.so" in the program's folder) exports
//   extern "C" int CreateVantryManager(IVantryManager** manager);
// which returns 1 with a manager. The manager's second operation answers for a product id with the
// configuration words of the chip's series; 0 is success. What the library does inside is its own.
#pragma once

#include <cstdint>

// The series' configuration words, as the chip page holds them (CONFIG1 is the data-flash base
// address where the chip has one).
struct sVantryConfigWords {
    uint32_t Config0;
    uint32_t Config1;
};

// What the manager fills for one chip; sizes in bytes.
struct sVantryChipRecord {
    // Room for the APROM file with this configuration.
    uint32_t APROMLimit;
    uint32_t LDROMLimit;
    // Room for the DataFlash file with this configuration (0 when the configuration gives none).
    uint32_t DataFlashLimit;
    // Where the data flash starts in the chip.
    uint32_t DataFlashAddress;
    // The whole flash of the chip.
    uint32_t FlashSize;
    uint32_t Reserved[11];
};

class IVantryManager {
public:
    // Lets the manager go; nothing may use it afterwards.
    virtual void Release() = 0;
    // 0 with the record filled; any other value refuses the chip.
    virtual int QueryChipInfo(uint32_t chipPID, sVantryChipRecord* record,
                              const sVantryConfigWords* words) = 0;

protected:
    ~IVantryManager() = default;
};

using PFN_CreateVantryManager = int (*)(IVantryManager** manager);
inline constexpr const char kVantryManagerLibrary[] = "Hesperon.dll";
inline constexpr const char kVantryManagerExport[] = "CreateVantryManager";
