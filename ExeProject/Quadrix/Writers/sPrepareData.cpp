/*
 * Holds the prepared program parts and keeps a checksum beside each. The checksums do not follow
 * the data by themselves: UpdateChecksums has to run after the buffers change and before
 * StoreCopies, which builds its file names from the stored values.
 */
#include "Writers/sPrepareData.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CStoreTempFile.h"
#include "Settings/ProgramHelpers.h"

#include "Common/Log/GetAppLogger.h"

#include <filesystem>
#include <strings.h>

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
    FlashFileKind = FileKind::None;
}

sPrepareData::FileKind sPrepareData::KindOf(const std::string& path) {
    if (path.empty()) {
        return FileKind::None;
    }
    // Only the last extension counts, so "a.obj.bin" is Binary, and a name without an extension is
    // Other.
    const std::string extension = std::filesystem::path(path).extension().string();
    if (strcasecmp(extension.c_str(), ".bin") == 0) {
        return FileKind::Binary;
    }
    return strcasecmp(extension.c_str(), ".obj") == 0 ? FileKind::Object : FileKind::Other;
}

DWORD sPrepareData::Checksum(std::span<const BYTE> data) {
    const DWORD sum = GetByteSum16(data.data(), static_cast<int64_t>(data.size()));
    // A byte sum of 0x1234 gives 0xEDCC, and the two add up to zero in 16 bits. The mask matters
    // for a sum of 0, where the subtraction leaves 0x10000.
    return (0x10000u - sum) & 0xFFFFu;
}

void sPrepareData::StoreCopies(const std::string& folder, const char* method) const {
    const struct {
        const char* format;
        const std::vector<BYTE>& bytes;
        DWORD checksum;
    } parts[] = {{"prepare_aprom_0x%.8X", ApromData, ApromChecksum},
                 {"prepare_ldrom_0x%.8X", LdromData, LdromChecksum},
                 {"prepare_spiflash_0x%.8X", SpiFlashData, SpiFlashChecksum},
                 {"prepare_config_0x%.8X", ConfigData, ConfigChecksum}};
    for (const auto& part : parts) {
        // An empty part leaves no file, so a missing copy can simply mean that there was no data.
        if (part.bytes.empty()) {
            continue;
        }
        CStoreTempFile copy(folder, FormatString(part.format, part.checksum), 1);
        std::string error;
        if (copy.Write(part.bytes.data(), part.bytes.size(), error) != 1) {
            GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, error.c_str());
        }
    }
}

void sPrepareData::UpdateChecksums() {
    ApromChecksum = Checksum(ApromData);
    LdromChecksum = Checksum(LdromData);
    SpiFlashChecksum = Checksum(SpiFlashData);
    ConfigChecksum = Checksum(ConfigData);
}
