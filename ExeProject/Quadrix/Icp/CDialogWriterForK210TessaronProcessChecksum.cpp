// Command 6: whether the chip's configuration carries the object file's checksum, read through
// the emulator (path 0) or the online box (path 1).
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"

#include <cstring>

namespace {

WORD WordAt(const std::vector<BYTE>& bytes, size_t offset) {
    return static_cast<WORD>(bytes[offset] | bytes[offset + 1] << 8);
}

} // namespace

// The result is 1 only when both words are equal. A refused chip, a failed read and a mismatch all
// give 0 and differ only in the text.
int CDialogWriterForK210Tessaron::CheckOBJFileWithConfigChecksum() {
    const char* method = "CDialogWriterForK210Tessaron::CheckOBJFileWithConfigChecksum";
    return m_frame.RunDevice([&] {
        const sGlobalSetting& setting = g_GlobalSetting;
        const sChipInfo& chip = setting.CurrentChip;
        const std::vector<BYTE>& prepared = m_PrepareData.ConfigData;
        // For these two series the emulator path is refused, and the box path compares at offset
        // 0x10 instead of 8.
        const bool kvd = chip.SeriesEnum == 0x90000E || chip.SeriesEnum == 0x90000F;
        std::string text;
        std::vector<BYTE> read(prepared.size());
        auto compare = [&](size_t offset) {
            // The read buffer has the prepared data's size, so one test covers both. Offset 8
            // needs at least 10 bytes and offset 0x10 needs 18; anything shorter counts as a
            // mismatch.
            if (prepared.size() < offset + 2) {
                text = "The checksums do not match the object and the configuration";
                return 0;
            }
            if (WordAt(read, offset) == WordAt(prepared, offset)) {
                text = "The checksums match the object and the configuration";
                return 1;
            }
            text = "The checksums do not match the object and the configuration";
            return 0;
        };
        int result = 0;
        const int path = m_ICPMode.load();
        if (path == kModeOnlineICE) {
            m_IceCmd.SetProgressSink(&m_MsgHandler);
            std::string chipName;
            if (!OpenIceForRun(chipName)) {
                text = "Forbidden: You are using a " + chip.ChipName + " obj file, but the target chip " +
                       m_BoardName + " is not compatible with this obj file.";
            } else if (IsSuitableBodyNameOnlineMode(kModeOnlineICE, text) != 1) {
                GetAppLogger()->LogAt("%s:%s", 1, __FILE__, __LINE__, method, text.c_str());
            } else if (kvd) {
                text = "Can't load KVD8/KVM config using ICE mode.";
            } else {
                int32_t length = static_cast<int32_t>(read.size());
                // The empty test comes first, so an object without configuration data is reported
                // as a failed read without asking the emulator.
                if (read.empty() || m_IceCmd.ReadConfigBlock(read.data(), &length) != 1) {
                    text = "Configuration reading fail";
                } else {
                    result = compare(8);
                }
            }
            // Every branch above comes through here, also when opening was refused, so the
            // emulator doesn't stay open. The mutex is held during the close because the handle is
            // shared with others who take the same lock.
            platform::NamedMutex::ScopedLock lock(m_IceCmd.Mutex(), platform::NamedMutex::kForever);
            if (lock && m_IceCmd.WIce() != nullptr) {
                m_IceCmd.WIce()->CloseIce();
            }
        } else if (path == kModeOnlineICP) {
            // A box that didn't open leaves at once, with no closing call and no status line from
            // here.
            if (m_OnlineCmd.OpenDevice() != 1) {
                return 0;
            }
            if (IsSuitableBodyNameOnlineMode(kModeOnlineICP, text) == 1) {
                if (read.empty() ||
                    ReadPages(read.data(), static_cast<DWORD>(read.size()), chip.CfgStartAddress) != 1) {
                    text = "Configuration reading fail";
                } else {
                    result = compare(kvd ? 0x10 : 8);
                }
            }
            m_OnlineCmd.CloseDevice();
        }
        ReportStatus(text, result);
        return result;
    });
}
