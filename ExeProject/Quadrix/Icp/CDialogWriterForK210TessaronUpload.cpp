// Command 4: a region of the chip (or of the offline box's flashes) read into a file on each path.
// The file is written beside its target and renamed over it only when the whole range was read,
// so a failed upload leaves no partial file and an older file as it was. Ranges are summed in 64
// bits: a start near 4 GiB must not wrap past the size checks.
//
// The configuration and protection-page regions of the online box (by the board's chip item):
//   configuration    the item's CfgStartAddress and CfgSize
//   protection page  kProtectionPageAddress, kProtectionPageSize on every board; the simulated box
//                    answers there (Sim/FORMAT.md, icpbox `ProtectStart`, `ProtectSize`)
// On the emulator both read the configuration block (the driver has no other road to them).
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Icp/sIcpUploadCopy.h"

#include "Common/Strings/StringFormat.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/Sleep.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"

#include "Common/Log/GetAppLogger.h"

#include <algorithm>
#include <functional>

namespace {

constexpr DWORD kPiece = 0x4000;
constexpr DWORD kRangeWaitMs = 1000;
constexpr DWORD kProtectionPageAddress = 0x300000;
constexpr DWORD kProtectionPageSize = 0x200;
constexpr uint64_t kOfflineFlash2Limit = 0x400000;
constexpr uint64_t kOfflineFlash1Limit = 0x2000000;
constexpr uint64_t kAddressSpace = 0x100000000ull;

} // namespace

int CDialogWriterForK210Tessaron::CopyRegionToFile(const std::string& path, const sIcpUploadCopy& copy,
                                                   std::string& text) {
    platform::SafeFileWriter file(path);
    if (!file.Open()) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, copy.Method, file.Error().c_str());
        text = FormatString(copy.CreateFail, path.c_str());
        return 0;
    }
    if (copy.AfterOpen) {
        copy.AfterOpen();
    }
    SetBusy();
    ReportStatus(copy.StartText, 1);
    std::vector<BYTE>& buffer = m_WorkBuffers[1];
    for (DWORD done = 0; done < copy.Size;) {
        const DWORD piece = std::min(kPiece, copy.Size - done);
        if (!copy.Read(buffer.data(), piece, copy.Start + done)) {
            text = copy.ReadFail;
            return 0;
        }
        if (!file.Write(std::string_view(reinterpret_cast<const char*>(buffer.data()), piece))) {
            text = copy.WriteFail;
            return 0;
        }
        done += piece;
        if (copy.ReportsProgress) {
            ReportProgress(static_cast<int>(uint64_t(done) * 100 / copy.Size));
        }
    }
    if (copy.AfterRead) {
        copy.AfterRead();
    }
    if (!file.Commit()) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, copy.Method, file.Error().c_str());
        text = copy.WriteFail;
        return 0;
    }
    text = FormatString(copy.SuccessText, path.c_str());
    return 1;
}

int CDialogWriterForK210Tessaron::ProcessOnlineICPUploadThread(const sIcpUploadRequest& request) {
    const char* method = "CDialogWriterForK210Tessaron::ProcessOnlineICPUploadThread";
    std::string text;
    int opened = -1;
    auto run = [&]() -> int {
        opened = m_OnlineCmd.OpenDevice();
        if (opened != 1) {
            text = "Open device fail";
            return 0;
        }
        DWORD cid = 0;
        ReadBoxCID(cid);
        const auto item = FindChipByIceId(g_ChipInfoList, cid, g_GlobalSetting.UIStyle, 0);
        DWORD start = request.Start;
        DWORD size = request.Size;
        if (request.Config || request.ProtectionPage) {
            start = request.Config ? (item != g_ChipInfoList.end() ? item->CfgStartAddress : 0)
                                   : kProtectionPageAddress;
            size = request.Config ? (item != g_ChipInfoList.end() ? item->CfgSize : 0) : kProtectionPageSize;
        }
        if (request.Flash || request.Config || request.ProtectionPage) {
            // Bit 0 of the configuration's first byte clear: the chip refuses to be read.
            BYTE config[4] = {};
            const bool locked =
                m_LockStatus == "Locked" ||
                (item != g_ChipInfoList.end() && item->CfgStartAddress != 0 &&
                 ReadPages(config, sizeof config, item->CfgStartAddress) == 1 && (config[0] & 1) == 0);
            if (locked) {
                text = "Forbidden: The target chip option setting is locked to access.";
                return 0;
            }
        }
        const uint64_t end = uint64_t(start) + size;
        if (size == 0 || end > kAddressSpace) {
            text = "Forbidden: You are access over the chip flash section";
            return 0;
        }
        if (request.Flash) {
            if (end > m_BoardFlashSize) {
                const bool inLdrom = m_BoardLdromStart != 0 && start >= m_BoardLdromStart &&
                                     end <= uint64_t(m_BoardLdromStart) + m_BoardLdromSize;
                if (!inLdrom) {
                    text = "Forbidden: You are access over the chip flash section";
                    return 0;
                }
                ReportStatus(FormatString("Upload LDROM Section : Address:0x%.8X, Size:0x%.8X", start, size),
                             1);
            } else {
                ReportStatus(FormatString("Upload Flash Section : Address:0x%.8X, Size:0x%.8X", start, size),
                             1);
            }
            platform::ProgramWait(kRangeWaitMs);
        }
        sIcpUploadCopy copy;
        copy.Method = method;
        copy.CreateFail = "Create file to %s fail";
        copy.SuccessText = "Save file to %s successfully";
        copy.StartText = "Upload data from device to file";
        copy.Start = start;
        copy.Size = size;
        copy.Read = [&](BYTE* buffer, DWORD length, DWORD address) {
            return request.SPIFlash ? m_OnlineCmd.MassReadFlash(buffer, length, address) == 1
                                    : ReadPages(buffer, length, address) == 1;
        };
        copy.ReadFail = "Read content from device fail";
        copy.WriteFail = "Write file fail";
        return CopyRegionToFile(request.File, copy, text);
    };
    const int result = run();
    ClearBusy();
    m_OnlineCmd.CloseDevice();
    ReportStatus(text, result);
    CScsiDiskLink::ReportNoBoxFound(opened);
    return result;
}

int CDialogWriterForK210Tessaron::ProcessOnlineICEUploadThread(const sIcpUploadRequest& request) {
    const char* method = "CDialogWriterForK210Tessaron::ProcessOnlineICEUploadThread";
    const sChipInfo& chip = g_GlobalSetting.CurrentChip;
    std::string text;
    bool bypass = false;
    m_IceCmd.SetProgressSink(&m_MsgHandler);
    auto run = [&]() -> int {
        std::string chipName = chip.ChipName;
        for (const sChipInfo& item : g_ChipInfoList) {
            if (!m_BoardName.empty() && item.ChipName == m_BoardName) {
                chipName = item.ChipName;
                break;
            }
        }
        if (m_IceCmd.OpenICE(chipName) != 1) {
            text = "Open Devie Fail!!!";
            return 0;
        }
        if (EnableLDO33(text) == 1) {
            ReportStatus(text, 1);
        }
        DWORD start = request.Start;
        DWORD size = request.Size;
        const bool configRegion = request.Config || request.ProtectionPage;
        if (configRegion) {
            start = 0;
            size = chip.CfgSize != 0 ? chip.CfgSize : static_cast<DWORD>(m_PrepareData.ConfigData.size());
        }
        const uint64_t end = uint64_t(start) + size;
        if (request.Flash) {
            BYTE word[16] = {};
            if (m_IceCmd.ReadConfigWord(word) == 1 && (word[0] & 1) == 0) {
                text = "Forbidden: The targe chip option setting is locked to access.";
                return 0;
            }
            if (size == 0 || end > m_BoardFlashSize) {
                text = FormatString(
                    "Forbidden: You are access from targe chip size [0x%08X], but the chip real size "
                    "[0x%08X]",
                    static_cast<DWORD>(end), m_BoardFlashSize);
                return 0;
            }
            platform::ProgramWait(kRangeWaitMs);
        } else if (request.SPIFlash && (size == 0 || end > kAddressSpace)) {
            text = FormatString(
                "Forbidden: You are access from targe chip size [0x%08X], but the chip real size "
                "[0x%08X]",
                static_cast<DWORD>(end), 0u);
            return 0;
        } else if (configRegion && size == 0) {
            text = "Can't read config setting.";
            return 0;
        }
        sIcpUploadCopy copy;
        copy.Method = method;
        copy.CreateFail = "Create File to %s Fail!!!";
        copy.SuccessText = "Store File to %s Success!!!";
        copy.StartText = "Upload data to file";
        copy.Start = start;
        copy.Size = size;
        copy.WriteFail = "Flash Write Middle File Fail!!!";
        if (request.SPIFlash && chip.SpiFlashBypassMode == 1) {
            copy.AfterOpen = [&] {
                bypass = m_IceCmd.EnterICP() == 1;
                ReportStatus(FormatString("Enter SPI0 Bypass Mode%s", bypass ? "." : " fail."), bypass ? 1 : 0);
            };
            copy.AfterRead = [&] {
                if (bypass) {
                    const bool left = m_IceCmd.LeaveICP() == 1;
                    bypass = false;
                    ReportStatus(FormatString("Leave SPI0 Bypass Mode%s", left ? "." : " fail."), left ? 1 : 0);
                }
            };
        }
        if (configRegion) {
            // The block comes whole (it is far smaller than a piece), without progress.
            copy.Read = [&](BYTE* buffer, DWORD length, DWORD) {
                int32_t count = static_cast<int32_t>(length);
                return m_IceCmd.ReadConfigBlock(buffer, &count) == 1;
            };
            copy.ReadFail = "Can't read config setting.";
            copy.ReportsProgress = false;
        } else {
            const bool spi = request.SPIFlash;
            copy.Read = [&, spi](BYTE* buffer, DWORD length, DWORD address) {
                platform::NamedMutex::ScopedLock lock(m_IceCmd.Mutex(), platform::NamedMutex::kForever);
                I_WIce_ICP* icp = m_IceCmd.WIceICP();
                if (!lock || icp == nullptr) {
                    return false;
                }
                icp->SetProgressSink(&m_MsgHandler);
                return (spi ? icp->ReadSPIFlash(buffer, address, length)
                            : icp->ReadAPROM(buffer, address, length)) >= 0;
            };
            copy.ReadFail = spi ? "SPIFlash Read Fail!!!" : "Flash Read Fail!!!";
        }
        return CopyRegionToFile(request.File, copy, text);
    };
    const int result = run();
    ClearBusy();
    if (bypass) {
        m_IceCmd.LeaveICP();
    }
    {
        platform::NamedMutex::ScopedLock lock(m_IceCmd.Mutex(), platform::NamedMutex::kForever);
        if (lock && m_IceCmd.WIce() != nullptr) {
            m_IceCmd.WIce()->CloseIce();
        }
    }
    ReportStatus(text, result);
    return result;
}

int CDialogWriterForK210Tessaron::ProcessOfflineICPUploadThread(const sIcpUploadRequest& request) {
    const char* method = "CDialogWriterForK210Tessaron::ProcessOfflineICPUploadThread";
    std::string text;
    int opened = -1;
    auto run = [&]() -> int {
        opened = m_OfflineCmd.OpenDevice();
        if (opened != 1) {
            text = "Open Devie Fail!!!";
            return 0;
        }
        // "2st-SPIFlash" is the flash region option, "1nd-SPIFlash" the SPI-flash one.
        const bool second = request.Flash;
        const uint64_t limit = second ? kOfflineFlash2Limit : kOfflineFlash1Limit;
        const uint64_t end = uint64_t(request.Start) + request.Size;
        if (request.Size == 0 || end > limit) {
            text = FormatString(
                "Forbidden: You are access from targe chip size [0x%08X], but the chip real size "
                "[0x%08X]",
                static_cast<DWORD>(end), static_cast<DWORD>(limit));
            return 0;
        }
        platform::ProgramWait(kRangeWaitMs);
        sIcpUploadCopy copy;
        copy.Method = method;
        copy.CreateFail = "Create File to %s Fail!!!";
        copy.SuccessText = "Store File to %s Success!!!";
        copy.StartText = "Upload data to file";
        copy.Start = request.Start;
        copy.Size = request.Size;
        copy.Read = [&](BYTE* buffer, DWORD length, DWORD address) {
            return OfflineReadSPIFlash(second ? 2 : 1, buffer, length, address);
        };
        copy.ReadFail = second ? "Second SPIFlash Read Fail!!!" : "First SPIFlash Read Fail!!!";
        copy.WriteFail = "Flash Write Middle File Fail!!!";
        return CopyRegionToFile(request.File, copy, text);
    };
    const int result = run();
    ClearBusy();
    m_OfflineCmd.CloseDevice();
    ReportStatus(text, result);
    CScsiDiskLink::ReportNoBoxFound(opened);
    return result;
}
