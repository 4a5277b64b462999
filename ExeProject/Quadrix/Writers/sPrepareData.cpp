#include "Writers/sPrepareData.h"

#include "Writers/WriterHelpers.h"

void sPrepareData::Reset() {
    ApromData.clear();
    LdromData.clear();
    SpiFlashData.clear();
    ConfigData.clear();
    ApromChecksum = 0;
    LdromChecksum = 0;
    SpiFlashChecksum = 0;
    ConfigChecksum = 0;
    SpiFlashSSNumber = 0;
}

DWORD sPrepareData::Checksum(std::span<const BYTE> data) {
    const DWORD sum = GetByteSum16(data.data(), static_cast<int64_t>(data.size()));
    return (0x10000u - sum) & 0xFFFFu;
}
