// What the driver does to a host's table list: trims the program pages to the chip and the
// loaded program and places the I/O items the mapping file names. The list is reached only
// through its interfaces (a host's copy of our classes is not ours to cast to).
#pragma once

#include <cstdint>

class C_ItemProperty;
class IIceTableList;

// Session values the trimming and mapping work with.
inline constexpr int kIceFirstPageSize = 0x6F60;
inline constexpr uint32_t kIceInternalProgramBase = 0x10A0;
inline constexpr int kIceIoBaseOffset = 0xF00;

// Sizes and enables the 128 "Memory" pages up to the banked last address of the program: 0, or
// E_FAIL without a list or its table 0x10010000.
int SetIceMappingIntProgram(IIceTableList* list, uint32_t lastAddress, int firstPageSize = kIceFirstPageSize,
                            uint32_t programBase = kIceInternalProgramBase);
// Shows the "External Memory" table and sizes and enables its 2048 pages up to the banked last
// address of the external program: 0, or E_FAIL without a list or its table 0x10020000.
int SetIceMappingExtProgram(IIceTableList* list, uint32_t bankedLast);

// What the driver does to a list a host hands it: unless `skipMemLimit`, shows the data RAM
// table with its first page trimmed to `ramSize`; trims the program pages to
// `lastInternalAddress`; hides the external and (unless `skipMemLimit`) the combined memory
// tables. 0 with *extent the end of the physical table's last block in the image (0 without one),
// or E_FAIL without a list or image.
int PrepareMappingTableList(IIceTableList* list, int ramSize, bool skipMemLimit, uint32_t lastInternalAddress,
                            int* extent);
// The end of the last block of the list's physical table in its image (0 without one).
int MappingImageExtent(IIceTableList* list);
// A banked address (bank in bits 16-27, used when bit 15 is set) as a linear one.
uint32_t ToLinearAddress(uint32_t banked);

// Applies "<folder>/ICEIOMap.ini" and the chip's hiding lists to the list whose image holds
// `imageSize` bytes: an address whose map would leave the image counts as one that does not
// parse. Returns 0.
int ApplyIoMapping(const char* chipName, IIceTableList* list, const char* folder, int imageSize);
// The same with the chip's item given (may be null: nothing hidden by the chip).
int ApplyIoMapping(C_ItemProperty* chipItem, IIceTableList* list, const char* folder, int imageSize);
