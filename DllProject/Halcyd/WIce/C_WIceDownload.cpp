// The driver's object download (slot 1 and its companions) and the configuration dialog slot.
#include "WIce/C_WIce.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/ChipInfo/I_VantryService.h"
#include "Common/Lists/C_CUStringList.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/Msg/MsgOutput.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_MCPFile.h"
#include "Common/Strings/StringFormat.h"
#include "Common/Strings/StringListText.h"
#include "Dialogs/C_DialogRunner.h"
#include "Dialogs/C_DownloadDlg.h"
#include "Dialogs/C_HWConfigDlg.h"
#include "Download/C_DownloadCache.h"
#include "Download/DownloadConstants.h"
#include "Download/ObjectCodeRange.h"
#include "IceCmd/IcePrompt.h"
#include "Platform/InputFile.h"
#include "Platform/Sleep.h"
#include "Special/HWConfigMgr/CK210PeripheralAlloc.h"
#include "Special/HWConfigMgr/VssControlSetup.h"
#include "Transport/CUsbMscExcp.h"

#include <cstring>
#include <memory>
#include <optional>
#include <strings.h>

namespace {

constexpr int kReportSuccess = 1;
constexpr int kReportError = 3;
// Type number that C_CodeFile::Open must return for the main object; another number ends the
// download with kNotK210.
constexpr int kK210ObjectType = 16;
constexpr DWORD kBoardIdAddress = 0xFD0;
// A board ID read back as all ones turns off both the series check and the size check in
// DownloadObject.
constexpr DWORD kAnyBoard = 0xFFFFFFFF;
// Used by DownloadExternal when no VSS port is to be driven and bit 3 of trailer byte 0 is set.
constexpr WORD kExternalEnableRegister = 0xFAF;
// Wait between switching the external memory on and sending to it, in milliseconds.
constexpr DWORD kSettleMs = 300;
// Only a call whose low flag byte is clear may find its file unchanged: a call that names its
// main object (bit 0) or any other low bit always sends the file again.
constexpr uint32_t kSendAgainFlags = 0xFF;
// Trailer bytes the download reads.
constexpr size_t kTrailerUsed = 19;

constexpr const char* kNotK210 = "The obj file is not a valid K210 object file.";
constexpr const char* kTooLarge = "Forbidden: The obj file is too large to download to target chip.";
constexpr const char* kDone = "Download program to chip successfully.";
constexpr const char* kAskExternal = "Are you sure to download external object file?";
constexpr const char* kFirmwareUnchecked = "The box's firmware cannot be checked: ";

// These bodies use one more bit of the size field: DownloadObject masks the board ID with 0xFF
// instead of 0x7F, and DownloadFinish takes four high bits instead of three. A null chip counts as
// a normal body, so the smaller limit applies.
bool IsLargeBody(C_ItemProperty* chip) {
    return chip != nullptr && (chip->IsA("MainBody_L093") != 0 || chip->IsA("MainBody_L8Z3") != 0 ||
                               chip->IsA("MainBody_L032") != 0);
}

// For this body both size calculations set bit 20 as well, which adds 0x100000 to the limit.
bool IsL8Z3(C_ItemProperty* chip) {
    return chip != nullptr && chip->IsA("MainBody_L8Z3") != 0;
}

// A null or unloaded chip item reads as false, so a chip without properties keeps the series and
// size checks switched on.
bool ChipBool(C_ItemProperty* chip, const char* key) {
    return chip != nullptr && chip->IsLoaded() != 0 && chip->GetBool(key) != 0;
}

// The series of the chip on the box, from its board ID; empty when it is none the driver knows.
std::string PluggedChip(DWORD boardId) {
    // Bits 20 to 23 decide for A to D. For example 0x00B20000 gives nibble 0xB and so K210U.
    switch (boardId >> 20 & 0xF) {
    case 0xA:
        return "K210L";
    case 0xB:
        return "K210U";
    case 0xC:
        return "K210G";
    case 0xD:
        return "K210P";
    default:
        break;
    }
    // This must come before the test for nibble 4, because 0x45 has that nibble too. 0x00450000 is
    // K210HV, while 0x00460000 falls through to K210H.
    if ((boardId >> 16 & 0xFF) == 0x45) {
        return "K210HV";
    }
    switch (boardId >> 20 & 0xF) {
    case 0x4:
        return "K210H";
    case 0x5:
        return "K210V";
    default:
        return {};
    }
}

// Reads four bytes with the lowest first: 34 12 00 00 gives 0x1234. Each byte is widened to DWORD
// before its shift, so a top byte of 0x80 or more does not shift into the sign bit of an int.
DWORD Word(const BYTE* bytes) {
    return DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
}

// For fixed-width name fields that may fill their whole width without a terminator: strnlen stops
// at the field's end. Spaces are cut at both ends, and a field of nothing but spaces gives an
// empty string.
std::string Trimmed(const char* text, size_t length) {
    std::string value(text, strnlen(text, length));
    const size_t first = value.find_first_not_of(' ');
    const size_t last = value.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

// A failed download frees the box's cache slot, so the next call downloads again.
class SlotGuard {
public:
    // Runs on early returns and on exceptions alike. A slot of -1 means that none was taken, and
    // kept is set once the cached entry may stand.
    ~SlotGuard() {
        if (slot >= 0 && !kept) {
            C_DownloadCache::Instance().Release(slot);
        }
    }
    int slot = -1;
    bool kept = false;
};

} // namespace

// Keeps exceptions from reaching the host: USB errors go to the session's report, standard ones to
// the log, and both end as E_FAIL. By then the stack has unwound, so SlotGuard has already given
// up the cache slot.
HRESULT C_WIce::DownloadFile(HWND window, const char* fileList, const char*, uint32_t flags, int32_t,
                             int32_t markOnly) {
    GetAppLogger()->LogAt("C_WIce::%s", 5, __FILE__, __LINE__, "DownloadFile");
    try {
        return DownloadObject(window, fileList, flags, markOnly);
    } catch (CUsbMscExcp& error) {
        m_session.Report(error, __FILE__, __LINE__);
    } catch (const std::exception& error) {
        GetAppLogger()->LogAt("C_WIce::DownloadFile: %s", 1, __FILE__, __LINE__, error.what());
    }
    return E_FAIL;
}

HRESULT C_WIce::PureDownloadFile(HWND window, const char* fileList, uint32_t flags) {
    return DownloadFile(window, fileList, "", flags, 0, 0);
}

HRESULT C_WIce::WriteCode(int32_t) {
    GetAppLogger()->LogAt("C_WIce::%s", 5, __FILE__, __LINE__, "WriteCode");
    return E_FAIL;
}

// The order is the contract: check the firmware, resolve the names, judge the files, ask the
// cache, reset and identify the chip, erase it, send the external object, send the main one, then
// finish and restart. Up to the erase a refusal leaves the program in the chip; after it, a
// failure leaves the chip erased or partly written.
HRESULT C_WIce::DownloadObject(HWND window, const char* fileList, uint32_t flags, int32_t markOnly) {
    if (!BoxOpen()) {
        return E_FAIL;
    }
    C_DownloadCache& cache = C_DownloadCache::Instance();
    const HRESULT fw = UpgradeFirmware();
    // A box whose firmware check failed takes nothing: no reset, no erase.
    if (fw != 0 && fw != 1) {
        const std::string& fault = m_session.FirmwareFault();
        ReportToWindow(
            window, kReportError,
            (std::string(kFirmwareUnchecked) + (fault.empty() ? "the box did not answer" : fault)).c_str(),
            fileList != nullptr ? fileList : "", 0);
        return E_FAIL;
    }
    // Tested after the firmware check, so a failed check is reported for these calls too. The call
    // then sets the cache's forced mark and returns without opening a file.
    if (markOnly == 1) {
        cache.SetForced();
        return S_OK;
    }

    // The names: a package's entries by their target word, else the list by the flags.
    C_CUStringList names;
    MultiSzToList(fileList, &names);
    std::unique_ptr<C_MCPFile> package;
    std::string mainPath;
    std::string externalPath;
    DWORD rangeStart = 0;
    DWORD rangeEnd = 0;
    bool haveRange = false;
    // The first file is read once: a package is taken apart, a main object is used as it is.
    auto first = std::make_unique<C_CodeFile>();
    // An empty list leaves the type at kTypeNone and the main path empty.
    const int firstType = names.GetCount() > 0 ? first->Open(names.GetAt(0)) : C_CodeFile::kTypeNone;
    if (names.GetCount() > 0) {
        auto candidate = std::make_unique<C_MCPFile>();
        // Both tests must pass. A package that does not load is handled by the flags below, like a
        // plain file. When it does load, the flags play no part in choosing the main and external
        // paths.
        if (firstType == C_CodeFile::kTypePackage && candidate->Load(names.GetAt(0))) {
            package = std::move(candidate);
            for (int i = 0; i < package->GetEntryCount(); ++i) {
                int kind = 0;
                // Starts at a value that is neither 0 nor 1, so an entry that leaves it unset is
                // skipped. Target 0 is the main object and 1 the external one; if several entries
                // share a target, the last one extracted wins.
                WORD target = 0xFFFF;
                WORD second = 0;
                if (package->GetEntryType(i, &kind) == 0 || kind != 1 ||
                    package->GetEntryWords(i, &target, &second) == 0 || (target != 0 && target != 1)) {
                    continue;
                }
                const char* extracted = package->ExtractObject(i);
                if (extracted == nullptr) {
                    continue;
                }
                if (target == 0) {
                    mainPath = extracted;
                    continue;
                }
                externalPath = extracted;
                const sAddressRange* ranges = nullptr;
                int count = 0;
                // Cleared for each external entry, so that a range from an earlier entry is never
                // paired with a later entry's file.
                haveRange = false;
                // A range counts only when the entry has exactly one; with none or several, the
                // length comes from the object's header instead.
                if (package->GetEntryRanges(i, &ranges, &count) != 0 && count == 1 && ranges != nullptr) {
                    rangeStart = ranges[0].start;
                    rangeEnd = ranges[0].end;
                    haveRange = true;
                }
            }
        } else {
            // For a plain list, bit 0 takes the first name as the main object and bit 1 the second
            // as the external one. Flags of 3 with two names give both.
            if ((flags & 1) != 0) {
                mainPath = names.GetAt(0);
            }
            if ((flags & 2) != 0 && names.GetCount() > 1) {
                externalPath = names.GetAt(1);
            }
        }
    }
    // The record holds at most 259 characters of each path, while the files are opened through the
    // full local strings.
    m_download.mainPath = mainPath.substr(0, 259);
    m_download.externalPath = externalPath.substr(0, 259);

    // The external object: its image for the history, and the user's word. It is read once, here,
    // and sent from what was read. A name with nothing behind it is dropped; anything else that
    // cannot be read (a FIFO, a device, a folder, a file too large) ends the call.
    bool external = false;
    C_CodeFile externalObject;
    if (!externalPath.empty() &&
        platform::InputKindOf(externalPath) != platform::InputKind::Missing) {
        if (externalObject.Open(externalPath.c_str()) == C_CodeFile::kTypeNone &&
            !externalObject.GetError().empty()) {
            ReportToWindow(window, kReportError, externalObject.GetError().c_str(), m_download.externalPath.c_str(),
                           0);
            return E_FAIL;
        }
        // Copied before the question is asked, so the history has the image even when the user
        // answers No.
        if (externalObject.GetType() != C_CodeFile::kTypeNone && externalObject.GetCode() != nullptr) {
            m_download.externalImage.assign(externalObject.GetCode(),
                                            externalObject.GetCode() + externalObject.GetCodeLength());
        }
        HWND owner = m_prompt.Window();
        // A No leaves external false but keeps the path. The external size is then still worked
        // out and its pages still mapped, but nothing is sent to the external memory.
        if (IcePrompt(owner != nullptr ? &m_prompt : nullptr).Ask(owner, kAskExternal, "Message", MB_YESNO) ==
            IDYES) {
            external = true;
            // Set before the Lookup below, where a hit would return before the external object is
            // sent.
            cache.SetForced();
        }
    } else {
        externalPath.clear();
        m_download.externalPath.clear();
    }

    // The file already opened can serve as the main object only if it was named by bit 0 and is
    // not a package; otherwise the extracted file is opened here.
    const bool isFirst = package == nullptr && (flags & 1) != 0;
    std::unique_ptr<C_CodeFile> mainObject = isFirst ? std::move(first) : std::make_unique<C_CodeFile>();
    // Refers to the object and not to the pointer, so it stays valid when mainObject is later
    // moved into m_download.
    const C_CodeFile& object = *mainObject;
    const int mainType = isFirst ? firstType : mainObject->Open(mainPath.c_str());
    // A file that is there but cannot be read (a FIFO, a device, a folder, a file too large) is
    // named with its reason rather than taken for a wrong kind of object.
    if (mainType == C_CodeFile::kTypeNone && !object.GetError().empty() &&
        platform::InputKindOf(mainPath) != platform::InputKind::Missing) {
        ReportToWindow(window, kReportError, object.GetError().c_str(), mainPath.c_str(), 0);
        return E_FAIL;
    }
    // The length test protects the copy below and the later reads up to trailer[18].
    if (mainType != kK210ObjectType || object.GetInfoBlock() == nullptr ||
        object.GetInfoBlockLength() < kTrailerUsed) {
        ReportToWindow(window, kReportError, kNotK210, mainPath.c_str(), 0);
        return E_FAIL;
    }
    BYTE trailer[kTrailerUsed];
    std::memcpy(trailer, object.GetInfoBlock(), sizeof trailer);

    // Every input is judged before the chip is touched: the object's format and that it is whole,
    // the external object the user chose and the range asked of it, and the port registers the
    // external download drives.
    const C_CodeFileHeader& header = object.GetHeader();
    // Just these four even values pass; 0x3001, for example, is refused.
    if (header.variant != 0x3000 && header.variant != 0x3002 && header.variant != 0x3004 &&
        header.variant != 0x3006) {
        ReportToWindow(window, kReportError,
                       FormatString("The obj file's format (0x%04X) is none the emulator takes: %s",
                                    static_cast<unsigned>(header.variant), mainPath.c_str())
                           .c_str(),
                       mainPath.c_str(), 0);
        return E_FAIL;
    }
    if (const std::string fault = object.WholeObjectFault(); !fault.empty()) {
        ReportToWindow(window, kReportError, fault.c_str(), mainPath.c_str(), 0);
        return E_FAIL;
    }
    // The end address is part of the range: 0x1000 to 0x1FFF gives 0x1000 bytes. Zero stands for
    // no range, and the header's length is used instead.
    const DWORD rangeLength = haveRange && rangeStart < rangeEnd ? rangeEnd - rangeStart + 1 : 0;
    m_download.externalDataSize = 0;
    if (!externalPath.empty() && externalObject.GetType() != C_CodeFile::kTypeNone) {
        if (rangeLength != 0) {
            // The package's range goes before the header. Without one, the size is the code length
            // less the trailer and sums, and the length test keeps that unsigned subtraction from
            // wrapping.
            m_download.externalDataSize = rangeLength;
        } else if (externalObject.GetHeader().IsValid() &&
                   externalObject.GetFileSize() >= C_CodeFileHeader::kHeaderLength &&
                   externalObject.GetHeader().codeLength >= download::kTrailerAndSums) {
            m_download.externalDataSize = externalObject.GetHeader().codeLength - download::kTrailerAndSums;
        }
    }
    std::optional<sVssControlPort> vss;
    // These tests apply only after a Yes; a declined external object cannot stop the main download
    // here.
    if (external) {
        std::string fault = externalObject.WholeObjectFault();
        if (fault.empty()) {
            fault = download::CodeRangeFault(externalPath, externalObject.GetHeader(), externalObject.GetFileSize(),
                                             rangeLength);
        }
        if (!fault.empty()) {
            ReportToWindow(window, kReportError, fault.c_str(), m_download.externalPath.c_str(), 0);
            return E_FAIL;
        }
        CK210PeripheralAlloc pins;
        // The port is needed only if the chip's pin data loads, the chip has the control pin and
        // bit 0 of trailer byte 18 is set. Otherwise vss stays empty and DownloadExternal looks at
        // trailer byte 0.
        if (pins.Load(m_chipName) != 0 && pins.GetVssControlPinPresent() == 1 && (trailer[18] & 1) != 0) {
            std::string message;
            vss.emplace();
            if (FindVssControlPort(m_chipName, *vss, message) != 0) {
                GetAppLogger()->LogAt("C_WIce::DownloadFile: %s", 1, __FILE__, __LINE__, message.c_str());
                ReportToWindow(window, kReportError, message.c_str(), m_download.externalPath.c_str(), 0);
                return E_FAIL;
            }
        }
    }

    // An unchanged file on the same box is not sent again (nor is the chip reset or erased).
    C_DownloadCache::Stamp stamp;
    if (!C_DownloadCache::StampOf(mainPath, &stamp)) {
        return E_FAIL;
    }
    SlotGuard slot;
    // The low flag byte must be clear for a match, and then mainPath can only have come from a
    // package. On a hit kept is set, or the guard would release the entry just found. On a miss
    // the guard holds the slot until the download is complete.
    if (cache.Lookup(m_session.DriveBit(), mainPath, stamp, (flags & kSendAgainFlags) == 0, &slot.slot)) {
        slot.kept = true;
        return S_OK;
    }

    // Trailer bytes 0 to 3, 4 to 7 and 10 to 13, kept for IceConfig. Bytes 8 and 9 are left out:
    // DownloadFinish reads them as the mapping word.
    m_download.info = {Word(trailer), Word(trailer + 4), Word(trailer + 10)};
    if (m_session.Reset(false) != S_OK) {
        return E_FAIL;
    }
    BYTE boardBytes[4] = {};
    // SfrUpload takes an offset, so the chip's SFR base is taken off the absolute address.
    if (m_session.SfrUpload(kBoardIdAddress - ChipProp().dwSfrBase, boardBytes, sizeof boardBytes) != S_OK) {
        return E_FAIL;
    }
    const DWORD boardId = Word(boardBytes);
    C_ItemProperty* chip = GetChipItemFromFile(m_chipName, m_moduleFolder.c_str());
    // Each check has its own switch in the chip's properties, so one can be off while the other
    // still runs.
    const bool seriesCheck = boardId != kAnyBoard && !ChipBool(chip, "SkipDownloadSeriesCheck");
    const bool sizeCheck = boardId != kAnyBoard && !ChipBool(chip, "SkipDownloadSizeCheck");
    std::string plugged;
    if (seriesCheck) {
        plugged = PluggedChip(boardId);
        if (plugged.empty()) {
            ReportToWindow(window, kReportError,
                           FormatString("The chip plugged in dongle cannot be recognized [0x%08X].",
                                        static_cast<unsigned>(boardId))
                               .c_str(),
                           m_download.externalPath.c_str(), 0);
            return E_FAIL;
        }
    }
    const DWORD sizeMask = IsLargeBody(chip) ? 0xFF : 0x7F;
    const DWORD sizeEnd = IsL8Z3(chip) ? 0x100FFF : 0xFFF;
    // The low bits of the board ID count 4 KiB pages, less one. With 0x3F, 0x3F << 12 | 0xFFF is
    // 0x3FFFF, so the limit is 0x40000; for an L8Z3 body the same bits give 0x140000.
    const uint64_t memoryLimit = (uint64_t{(boardId & sizeMask) << 12 | sizeEnd}) + 1;

    if (seriesCheck) {
        const std::string body = Trimmed(header.bodyName, sizeof header.bodyName);
        I_VantryService* service = GetChipInfoDllService();
        // The object names its chip body, and the body's item names the series. If a link is
        // missing the series is empty, which cannot equal the plugged chip's name, so the object
        // is refused. Case is ignored.
        C_ItemProperty* bodyItem = service != nullptr ? service->GetChipByBodyName(body.c_str()) : nullptr;
        const char* series = bodyItem != nullptr ? bodyItem->GetString("ActualSeriesName") : nullptr;
        const std::string seriesName = series != nullptr ? series : "";
        if (strcasecmp(seriesName.c_str(), plugged.c_str()) != 0) {
            ReportToWindow(
                window, kReportError,
                FormatString("Forbidden: You are downloading a %s obj file, but the download target "
                             "chip is %s series chip which is not compatible with this obj file.",
                             seriesName.c_str(), plugged.c_str())
                    .c_str(),
                mainPath.c_str(), 0);
            return E_FAIL;
        }
    }
    // The trailer and sums do not count towards the size, and a program that exactly fills the
    // limit passes.
    if (sizeCheck &&
        int64_t{header.codeLength} - download::kTrailerAndSums > static_cast<int64_t>(memoryLimit)) {
        ReportToWindow(window, kReportError, kTooLarge, mainPath.c_str(), 0);
        return E_FAIL;
    }

    // Passes the code size less 0x1000, so 0x20000 becomes 0x1F000. A size of 0x1000 or less
    // passes 0 instead of wrapping below zero.
    if (m_session.ChipErase(m_chipCodeSize > 0x1000 ? m_chipCodeSize - 0x1000 : 0) != S_OK) {
        return E_FAIL;
    }

    HRESULT result = S_OK;
    // Must be set before the external pages are mapped, since the page trimming works to these
    // limits. A size left over from an earlier download is replaced here, by 0 if there is no
    // external object.
    SetExternalProgram(ChipProp().dwWord21, m_download.externalDataSize);
    if (m_mappingList != nullptr) {
        result = SetIceMappingExtProgram();
        if (result != S_OK) {
            return result;
        }
    }
    // The external object goes first; if it fails, the main program is not sent.
    if (external) {
        result = DownloadExternal(window, trailer, externalObject, rangeLength, vss ? &*vss : nullptr);
        if (result != S_OK) {
            return result;
        }
    }

    result = RunDownloadDialog(object, 0, 0);
    if (result != S_OK) {
        return result;
    }
    // Ownership passes to the download record only after the box has taken the program.
    // DownloadFinish needs just the local trailer copy.
    m_download.internalObject = std::move(mainObject);
    result = DownloadFinish(trailer);
    if (result != S_OK) {
        return result;
    }
    slot.kept = true;
    ReportToWindow(window, kReportSuccess, kDone, mainPath.c_str(), 0);
    return S_OK;
}

HRESULT C_WIce::DownloadExternal(HWND, const BYTE* trailer, const C_CodeFile& object, DWORD rangeLength,
                                 const sVssControlPort* vss) {
    // The VSS port takes precedence over the enable register. When neither applies, the transfer
    // starts with no register write and no pause.
    if (vss != nullptr) {
        // The direction register is written before the data register, and a refused first write
        // skips the second. Addresses are cut to the 16 bits that WriteRegister takes.
        if (m_session.WriteRegister(static_cast<WORD>(vss->directionAddress & 0xFFFF), 0, false) != S_OK ||
            m_session.WriteRegister(static_cast<WORD>(vss->dataAddress & 0xFFFF),
                                    static_cast<BYTE>(vss->dataValue), false) != S_OK) {
            GetAppLogger()->LogAt("C_WIce::DownloadFile: %s", 1, __FILE__, __LINE__,
                                  "the VSS control port refused a write");
            return E_FAIL;
        }
        platform::ProtocolPause(kSettleMs);
    } else if ((trailer[0] & 0x08) != 0) {
        if (m_session.WriteRegister(kExternalEnableRegister, 1, false) != S_OK) {
            return E_FAIL;
        }
        platform::ProtocolPause(kSettleMs);
    }
    return RunDownloadDialog(object, sDownloadJob::kExternal, rangeLength);
}

// Shared by both transfers. The job holds bare pointers into the object, the session and the
// mapping image, so they must outlive the dialog's run.
HRESULT C_WIce::RunDownloadDialog(const C_CodeFile& object, int kind, DWORD length) {
    const std::string path = object.GetPath();
    sDownloadJob job;
    // GetCode points past the file's header; going back by the code offset gives the start of the
    // whole file, which is what fileSize measures.
    job.fileImage = object.GetCode() - object.GetCodeOffset();
    job.fileSize = object.GetFileSize();
    job.session = &m_session;
    job.programBase = ChipProp().dwCodeFlashBase;
    job.dataBase = ChipProp().dwWord21;
    if (kind == sDownloadJob::kExternal) {
        // The host reads the data space from its memory image: the external object lands there too.
        job.image = m_mappingImage;
        job.imageSize = m_mappingImage != nullptr ? static_cast<size_t>(m_mappingImageSize) : 0;
        const std::string body = Trimmed(object.GetHeader().bodyName, sizeof object.GetHeader().bodyName);
        I_VantryService* service = GetChipInfoDllService();
        C_ItemProperty* bodyItem = service != nullptr ? service->GetChipByBodyName(body.c_str()) : nullptr;
        // A body that the chip service does not know leaves bypass off.
        job.bypass = bodyItem != nullptr && bodyItem->GetBool("SpiFlashBypassMode") != 0;
    }
    C_DownloadDlg dialog;
    dialog.Setup(path, kind, length);
    dialog.SetJob(job);
    return C_DialogRunner::RunDownload(dialog, m_prompt.Window());
}

// Runs after the program is in the chip. It settles the memory map and limits first, then writes
// the configuration bytes and the memory configuration, and restarts last. The first failing step
// ends it, and the caller then gives up the cache slot.
HRESULT C_WIce::DownloadFinish(const BYTE* trailer) {
    if (m_mappingList != nullptr && ConfigSpecialRegister(nullptr, nullptr) != S_OK) {
        return E_FAIL;
    }
    const DWORD sizeCode = trailer[2];
    C_ItemProperty* chip = GetChipItemFromFile(m_chipName, m_moduleFolder.c_str());
    // The size code counts 4 KiB pages, less one. 0x3F gives 0x3FFFF here and a limit of 0x40000.
    // For 0x8F the body matters: a normal one drops the top bit and gets 0x10000, a large one
    // keeps it and gets 0x90000.
    const DWORD high = (sizeCode >> 4) & (IsLargeBody(chip) ? 0xF : 0x7);
    DWORD limit = ((high << 4 | (sizeCode & 0xF)) << 12) | 0xFFF;
    if (IsL8Z3(chip)) {
        limit |= 0x100000;
    }
    m_download.programLimit = limit + 1;
    SetAddressLimit();
    // The memory pages end where the downloaded program does.
    SetInternalProgramLimit(m_download.programLimit);
    if (m_mappingList != nullptr && SetIceMappingIntProgram() != S_OK) {
        return E_FAIL;
    }

    // Bit 0 of the first byte is forced on whatever the object says, so 0x0E is written as 0x0F;
    // the other three go out unchanged. The end address below is inclusive, which makes four
    // bytes.
    BYTE config[4] = {static_cast<BYTE>(trailer[0] | 1), trailer[1], trailer[2], trailer[3]};
    if (m_session.WriteCode(kConfigAddress, kConfigAddress + 3, config, 0, 2) != S_OK) {
        return E_FAIL;
    }
    if (!ChipFlag("SkipMemLimit")) {
        // Byte 8 is the low half and byte 9 the high half: 0x00 and 0x04 give 0x0400.
        const HRESULT result = MemoryConfig(0, static_cast<uint32_t>(trailer[8] | trailer[9] << 8));
        if (result != S_OK) {
            return result;
        }
    }
    return Restart();
}

// Shows the trailer words kept by DownloadObject, filled in by position. The box is written to
// only after OK, when the new flag is stored and the whole breakpoint table is sent; Cancel counts
// as success and sends nothing.
HRESULT C_WIce::IceConfig(HWND owner) {
    GetAppLogger()->LogAt("C_WIce::%s", 5, __FILE__, __LINE__, "IceConfig");
    C_HWConfigDlg::Info info;
    info.boardIdHigh = m_download.info[0];
    info.boardIdLow = m_download.info[1];
    info.libraryId = m_download.info[2];
    C_HWConfigDlg dialog;
    if (dialog.Setup(&info, m_breaks.Data(), m_chipCodeSize, m_chipName, m_iceFlag) == 0) {
        return E_FAIL;
    }
    switch (C_DialogRunner::RunHWConfig(dialog, owner)) {
    case IDOK:
        m_iceFlag = static_cast<BYTE>(dialog.Value());
        try {
            return SetHWBreakToIce();
        } catch (CUsbMscExcp& error) {
            m_session.Report(error, __FILE__, __LINE__);
            return E_FAIL;
        }
    case IDCANCEL:
        return S_OK;
    default:
        return E_FAIL;
    }
}
