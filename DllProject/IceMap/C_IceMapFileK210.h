// The table list of a K210 chip: physical image, program and data pages, the SFRs of the chip's
// "ChipSFR.cfg" description, internal registers, RAM and I/O items and three watch tables.
#pragma once

#include "IceMap/C_IceMapFile.h"

#include <string>

class C_CUIniFile;

class C_IceMapFileK210 : public C_IceMapFile {
public:
    static constexpr int kImageSize = 0x4400010;

    // The SFRs come from "ChipSFR.cfg" beside the library, the section the chip's item names.
    explicit C_IceMapFileK210(const char* chipName);
    // The SFRs come from `sfrDescription` (not owned, may be null), section `bodyName`.
    C_IceMapFileK210(const char* chipName, C_CUIniFile* sfrDescription, const char* bodyName);

    void BuildSfrTables(C_IceTableList& list, const sPhyBlockSet& blocks) override;
    void BuildMemoryTables(C_IceTableList& list, const sPhyBlockSet& blocks) override;
    sPhyBlockSet BuildPhysicalBlocks(C_IceTableList& list) override;

private:
    void BuildSfrItems(C_IceTableList& list, const sPhyBlockSet& blocks, C_CUIniFile* sfr,
                       const char* bodyName);
    void BuildIoItems(C_IceTableList& list, const sPhyBlockSet& blocks);

    std::string m_chipName;
    bool m_ownSource = false;
    C_CUIniFile* m_sfrDescription = nullptr;
    std::string m_bodyName;
};
