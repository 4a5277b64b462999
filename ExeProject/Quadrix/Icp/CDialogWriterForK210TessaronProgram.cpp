// The run's data and the shape every region step shares: the data prepared from the object file,
// the piece loop that writes, reads back and compares one region, and the online box's memory
// access on whole pages.
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Icp/sIcpRegionStep.h"

#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_MCPFile.h"
#include "Common/Strings/StringFormat.h"
#include "Links/CStoreTempFile.h"
#include "Links/WholeFileHelpers.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipRecords.h"

#include "Common/Log/GetAppLogger.h"

#include <algorithm>
#include <cstring>

namespace {

// The largest amount moved by one driver call of a region step. RunRegionStep also clears this
// many bytes in the write buffer, so each entry of m_WorkBuffers must be at least 0x4000 bytes
// long.
constexpr DWORD kPiece = 0x4000;
// Package entries by their two numbers.
constexpr WORD kAPROMEntry[2] = {0, 0};
// Both numbers have to match. A package entry that fits neither this pair nor the APROM pair is
// skipped.
constexpr WORD kSPIFlashEntry[2] = {1, 3};
// The configuration buffers: 20 bytes for a chip that writes its block by size, else 12.
constexpr size_t kConfigBySize = 20;
// The by-word layout: a configuration word in bytes 0-3, 0xFF in 4-7, the checksum in 8-9 and
// zeros in 10-11.
constexpr size_t kConfigByWord = 12;

// Writes the low byte first. The caller must make sure that 4 bytes are available at the pointer.
void PutWord(BYTE* at, DWORD value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<BYTE>(value >> (8 * i));
    }
}

// Makes the vector an own copy of the bytes. A null pointer or zero length empties it, so old
// content never survives a call.
void Assign(std::vector<BYTE>& buffer, const BYTE* data, DWORD length) {
    if (data == nullptr || length == 0) {
        buffer.clear();
        return;
    }
    buffer.assign(data, data + length);
}

} // namespace

// The doubled ampersand shows as a single one where a Windows control reads & as a mnemonic
// prefix. With neither operation set the answer is still "verifying", so the caller has to check
// that there is work.
std::string CDialogWriterForK210Tessaron::ActionText() {
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.OperationProgram == 1) {
        return setting.OperationVerify == 1 ? "writing && verifying" : "writing";
    }
    return "verifying";
}

void CDialogWriterForK210Tessaron::SetBusy() {
    // exchange gives the old value, so only the call that turns the flag from false to true
    // reaches the page. Region steps can therefore call this each time without repeating the
    // change.
    if (!m_bBusy.exchange(true)) {
        m_frame.Page().SetBusy(true);
    }
}

// Reads the object's chip information and then does one of two things: with a program option other
// than 1 it takes over the VSS setting, and with 1 it checks the boot loader's configuration. If
// the object can't be read, the VSS flag keeps its earlier value.
void CDialogWriterForK210Tessaron::ReadObjectOptions() {
    const sGlobalSetting& setting = g_GlobalSetting;
    m_ObjChipInfo.Reset();
    m_BootLoaderOptionProblem.clear();
    uint64_t length = 0;
    if (!QueryFileLength(setting.FlashFile, length) || GetChipInfoFromObjFile(setting.FlashFile, m_ObjChipInfo) != 1) {
        return;
    }
    if (setting.ProgramOption != 1) {
        m_bSpiFlashVss = m_ObjChipInfo.VssCtrlOn;
        return;
    }
    // The speech chips' boot loader runs only under a configuration that lets it.
    if ((m_ObjChipInfo.SeriesEnum == 0x90000E || m_ObjChipInfo.SeriesEnum == 0x90000F) &&
        m_ObjChipInfo.ObjMergeCount > 1) {
        const BYTE* config = nullptr;
        DWORD configLength = 0;
        // The configuration counts only if it loaded and has more than 4 bytes. Bit 7 of its first
        // byte then decides: 0xFF raises the problem, 0x7F does not.
        if (m_IceCmd.LoadObjConfig(setting.FlashFile.c_str(), &config, &configLength) == 1 && configLength > 4 &&
            config != nullptr && (config[0] & 0x80) != 0) {
            m_BootLoaderOptionProblem =
                "Object file configuration doesn't support boot loader. Please select valid program option.";
        }
    }
}

// Builds the plan that all the step methods later write from. Everything is reset first, then
// filled from the object, then from a separate SPI flash file; the flags and checksums are derived
// last, from what remains. Problems are kept as texts for a later check, since the method returns
// nothing.
void CDialogWriterForK210Tessaron::PrepareProgramData() {
    const char* method = "CDialogWriterForK210Tessaron::PrepareProgramData";
    const sGlobalSetting& setting = g_GlobalSetting;
    m_PrepareData.Reset();
    m_bHasFlashData = false;
    m_bHasSpiFlashData = false;
    m_bSpiFlashFromObject = false;
    m_SpiFlashFileProblem.clear();
    m_PlanProblem.clear();
    ReadObjectOptions();
    // Set before the early return, so the kind of file is known even for a run that only erases.
    m_PrepareData.FlashFileKind = sPrepareData::KindOf(setting.FlashFile);
    if (setting.OperationProgram != 1 && setting.OperationVerify != 1) {
        return;
    }
    const std::string& path = setting.FlashFile;
    uint64_t fileLength = 0;
    const sChipInfo& chip = setting.CurrentChip;
    sPrepareData& data = m_PrepareData;
    if (path.empty() || !QueryFileLength(path, fileLength)) {
        GetAppLogger()->LogAt("%s, no object file to load", 3, __FILE__, __LINE__, method);
    } else if (data.FlashFileKind == sPrepareData::FileKind::Binary) {
        // A binary image is the flash, whole.
        std::string error;
        if (ReadFileToBuffer(path, data.ApromData, error) != 1) {
            GetAppLogger()->LogAt("%s, %s: %s", 1, __FILE__, __LINE__, method, path.c_str(), error.c_str());
            // A failed read may have left part of the file in the buffer; emptying it keeps a torn
            // image out of the plan.
            data.ApromData.clear();
        }
    } else {
        C_CodeFile file;
        const int kind = file.Open(path.c_str());
        WORD checksum = 0;
        file.VerifyChecksum(&checksum);
        // Builds the configuration bytes in one of two layouts, chosen by the chip. The checksum
        // is passed in because a package entry uses its own, not the package's.
        auto buildConfig = [&](const char* objectPath, WORD sum) {
            std::vector<BYTE>& config = data.ConfigData;
            if (chip.WriteCfgBySize == 1) {
                const BYTE* block = nullptr;
                DWORD length = 0;
                // Filled with zeros first, so an object block shorter than 20 bytes leaves a
                // defined tail.
                config.assign(kConfigBySize, 0);
                if (m_IceCmd.LoadObjConfig(objectPath, &block, &length) == 1 && block != nullptr) {
                    // As much of the block as the layout holds; bytes 12-17 are the layout's own.
                    if (length > kConfigBySize) {
                        GetAppLogger()->LogAt("%s, the configuration block of %s has %u bytes, %zu are used", 3,
                                              __FILE__, __LINE__, method, objectPath, length, kConfigBySize);
                    }
                    std::memcpy(config.data(), block, std::min<size_t>(length, kConfigBySize));
                }
                // Must follow the copy, since it overwrites bytes 12 to 17 of the object's block.
                // A checksum of 0x1234 gives FF FF FF FF 34 12 there; bytes 18 and 19 keep the
                // object's values, or 0 if its block was shorter.
                PutWord(config.data() + 12, 0xFFFFFFFF);
                config[16] = static_cast<BYTE>(sum);
                config[17] = static_cast<BYTE>(sum >> 8);
                return;
            }
            DWORD word = 0xFFFFFFFF;
            if (m_IceCmd.GetObjConfigWord(objectPath, &word) != 1) {
                // Set again because the failed call may have changed the word; all ones is the
                // value used when the object names none.
                word = 0xFFFFFFFF;
            }
            config.assign(kConfigByWord, 0);
            PutWord(config.data(), word);
            PutWord(config.data() + 4, 0xFFFFFFFF);
            config[8] = static_cast<BYTE>(sum);
            config[9] = static_cast<BYTE>(sum >> 8);
        };
        // An object's parts: its APROM, LDROM and SPI flash (a merged object's directory split).
        struct Parts {
            std::vector<BYTE> aprom, ldrom, spi;
        };
        // Copies the three parts out of the driver's buffers. On false parts is left as it was, so
        // callers must test the result before using it.
        auto readParts = [&](const char* objectPath, Parts& parts) {
            const BYTE* bytes[3] = {};
            DWORD lengths[3] = {};
            if (m_IceCmd.LoadObjFileParts(objectPath, &bytes[0], &lengths[0], &bytes[1], &lengths[1], &bytes[2],
                                          &lengths[2]) != 1) {
                return false;
            }
            Assign(parts.aprom, bytes[0], lengths[0]);
            Assign(parts.ldrom, bytes[1], lengths[1]);
            Assign(parts.spi, bytes[2], lengths[2]);
            return true;
        };
        // Replaces all three regions together or none of them, so parts of two objects never mix.
        auto takeParts = [&](const char* objectPath) {
            Parts parts;
            if (readParts(objectPath, parts)) {
                data.ApromData = std::move(parts.aprom);
                data.LdromData = std::move(parts.ldrom);
                data.SpiFlashData = std::move(parts.spi);
            }
        };
        if (kind == C_CodeFile::kTypePackage) {
            C_MCPFile package;
            if (!package.Load(path.c_str())) {
                GetAppLogger()->LogAt("%s, %s is no package that can be read", 1, __FILE__, __LINE__, method,
                                      path.c_str());
            }
            // Which entry gave each region: a second entry for one region is refused, not
            // written over the first without a word.
            int given[3] = {-1, -1, -1};
            const char* const regionNames[3] = {"APROM", "LDROM", "SPI flash"};
            // The order 0 APROM, 1 LDROM, 2 SPI flash is shared by given, regionNames, regions and
            // the calls of give; a change to one must be made in all.
            std::vector<BYTE>* const regions[3] = {&data.ApromData, &data.LdromData, &data.SpiFlashData};
            auto give = [&](int region, int index, std::vector<BYTE>&& bytes) {
                // An empty part does not claim its region. A merged object without LDROM thus
                // leaves room for another entry that has one.
                if (bytes.empty()) {
                    return;
                }
                // Only the first clash is kept as the problem text. Entries are counted from 1 for
                // the reader, so indexes 0 and 2 are shown as 1 and 3.
                if (given[region] >= 0 && m_PlanProblem.empty()) {
                    m_PlanProblem = FormatString("The package \"%s\" has two entries for the %s (entries %d and %d): "
                                                 "which one to write is not known.",
                                                 path.c_str(), regionNames[region], given[region] + 1, index + 1);
                }
                given[region] = index;
                *regions[region] = std::move(bytes);
            };
            for (int index = 0; index < package.GetEntryCount(); ++index) {
                int entryKind = 0;
                WORD numbers[2] = {};
                // An entry whose kind or numbers can't be read is passed over, and the rest of the
                // package is still used.
                if (package.GetEntryType(index, &entryKind) != 1 ||
                    package.GetEntryWords(index, &numbers[0], &numbers[1]) != 1) {
                    continue;
                }
                const bool spiFlash = numbers[0] == kSPIFlashEntry[0] && numbers[1] == kSPIFlashEntry[1];
                const bool aprom = numbers[0] == kAPROMEntry[0] && numbers[1] == kAPROMEntry[1];
                if (!spiFlash && !aprom) {
                    continue;
                }
                // Kind 2 holds plain bytes, so they go straight to the region named by the number
                // pair. No configuration is built from such an entry.
                if (entryKind == 2) {
                    const BYTE* bytes = nullptr;
                    DWORD length = 0;
                    if (package.GetEntryData(index, &bytes, &length) == 1) {
                        std::vector<BYTE> copy;
                        Assign(copy, bytes, length);
                        give(spiFlash ? 2 : 0, index, std::move(copy));
                    }
                    continue;
                }
                // Kind 1 is an object that is unpacked first and then read through its path like a
                // separate file. Other kinds give no path and are skipped.
                const char* extracted = entryKind == 1 ? package.ExtractObject(index) : nullptr;
                if (extracted == nullptr) {
                    continue;
                }
                if (spiFlash) {
                    const BYTE* bytes = nullptr;
                    DWORD length = 0;
                    int32_t number = 0;
                    if (m_IceCmd.LoadDownloadFile(extracted, &bytes, &length, &number) == 1) {
                        std::vector<BYTE> copy;
                        Assign(copy, bytes, length);
                        give(2, index, std::move(copy));
                        // Kept with the data because the emulator's SPI flash step uses it as the
                        // boundary between two flashes.
                        data.SpiFlashSSNumber = static_cast<DWORD>(number);
                    }
                    continue;
                }
                // The entry is an object as any other: a merged one gives its APROM, LDROM and
                // SPI flash, never its merge directory as the APROM.
                Parts parts;
                if (readParts(extracted, parts)) {
                    give(0, index, std::move(parts.aprom));
                    give(1, index, std::move(parts.ldrom));
                    give(2, index, std::move(parts.spi));
                }
                C_CodeFile entry;
                WORD entrySum = 0;
                // The sum stays 0 if the unpacked file is not recognised.
                if (entry.Open(extracted) != C_CodeFile::kTypeNone) {
                    entry.VerifyChecksum(&entrySum);
                }
                buildConfig(extracted, entrySum);
            }
        } else if (kind != C_CodeFile::kTypeNone && kind != C_CodeFile::kTypeUnknownObject) {
            takeParts(path.c_str());
            // The object's header names where a second SPI flash begins.
            const BYTE* bytes = nullptr;
            DWORD length = 0;
            int32_t number = 0;
            // This second load is for the number alone; the bytes were already taken by takeParts.
            // It is left out when there is no SPI flash data, where a boundary would mean nothing.
            if (!data.SpiFlashData.empty() &&
                m_IceCmd.LoadDownloadFile(path.c_str(), &bytes, &length, &number) == 1) {
                data.SpiFlashSSNumber = static_cast<DWORD>(number);
            }
            buildConfig(path.c_str(), checksum);
        }
    }
    // Taken before the separate SPI flash file is looked at, so the flag tells the object's own
    // data from data that the file supplies.
    m_bSpiFlashFromObject = !data.SpiFlashData.empty();
    // The SPI flash file of the command line (the offline box's external flash among them) serves
    // when the object brings no SPI flash of its own; one that gives nothing fails the run.
    if (setting.UseSPIFlashFile == 1 && !setting.SPIFlashFile.empty() && data.SpiFlashData.empty()) {
        const BYTE* bytes = nullptr;
        DWORD length = 0;
        int32_t number = 0;
        // A load that succeeds with no bytes is treated as a failure, so that a named file can't
        // be left out of the run silently.
        if (m_IceCmd.LoadDownloadFile(setting.SPIFlashFile.c_str(), &bytes, &length, &number) == 1 && length != 0) {
            Assign(data.SpiFlashData, bytes, length);
            data.SpiFlashSSNumber = static_cast<DWORD>(number);
        } else {
            m_SpiFlashFileProblem = CK210OnlineICECmd::NoDataText(setting.SPIFlashFile);
            GetAppLogger()->LogAt("%s, the SPI flash file gives no data: %s", 1, __FILE__, __LINE__, method,
                                  m_SpiFlashFileProblem.c_str());
        }
    }
    // The boot loader alone: the APROM is no part of the plan, whichever path writes it.
    if (setting.ProgramOption == 1) {
        // Has to come before the flags and checksums below, which would otherwise still count the
        // APROM.
        data.ApromData.clear();
    }
    // LDROM data alone also counts as flash data.
    m_bHasFlashData = !data.ApromData.empty() || !data.LdromData.empty();
    m_bHasSpiFlashData = !data.SpiFlashData.empty();
    // Computed once the plan is final, so the checksums describe exactly the bytes the steps will
    // use.
    data.UpdateChecksums();
    if (setting.StoreCopy == 1) {
        data.StoreCopies(setting.StoreDataFolder, method);
    }
}

// Handles one region piece by piece: each piece is written, read back and compared before the next
// begins, so a bad chip is noticed early. Returns 1 with the step's success text, or 0 with the
// reason for the failure in text.
int CDialogWriterForK210Tessaron::RunRegionStep(const sIcpRegionStep& step, std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const bool write = setting.OperationProgram == 1;
    const bool verify = setting.OperationVerify == 1;
    const BYTE store = setting.StoreCopy == 1 ? 1 : 0;
    // The step's own captures get 0 when a shared one is given or the operation is not part of the
    // run, so no piece is stored twice.
    CStoreTempFile ownWrite(setting.StoreDataFolder, step.WriteCapture,
                            write && step.SharedWriteCapture == nullptr ? store : 0);
    CStoreTempFile ownRead(setting.StoreDataFolder, step.ReadCapture,
                           verify && step.SharedReadCapture == nullptr ? store : 0);
    CStoreTempFile& writeCapture = step.SharedWriteCapture != nullptr ? *step.SharedWriteCapture : ownWrite;
    CStoreTempFile& readCapture = step.SharedReadCapture != nullptr ? *step.SharedReadCapture : ownRead;
    ReportStatus(step.StartText, 1);
    SetBusy();
    ReportProgress(0);
    // Every failure inside the loop leaves through here, so the page is never left busy.
    const auto fail = [&](std::string reason) {
        text = std::move(reason);
        ClearBusy();
        return 0;
    };
    BYTE* writeBuffer = m_WorkBuffers[0].data();
    BYTE* readBuffer = m_WorkBuffers[1].data();
    const size_t total = step.Data.size();
    int flashIndex = 0;
    // The position moves on by the size of the piece at the end of the body, because a boundary
    // can make a piece shorter than kPiece.
    for (size_t done = 0; done < total;) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(kPiece, total - done));
        DWORD offset = static_cast<DWORD>(done);
        // With a boundary of 0x6000 and 0x9000 bytes of data, the pieces are 0x4000 bytes at 0,
        // 0x2000 at 0x4000, and then 0x3000 at 0 of the next flash.
        if (step.Boundary != 0) {
            // Each flash of a multi-flash object starts again from the region's start.
            const int index = static_cast<int>(done / step.Boundary);
            // The index starts at 0, so NextFlash is not asked for the first flash, and is asked
            // once for each later one.
            if (index != flashIndex) {
                flashIndex = index;
                std::string reason;
                if (!step.NextFlash || !step.NextFlash(index, writeCapture, readCapture, reason)) {
                    return fail(reason);
                }
            }
            offset = static_cast<DWORD>(done % step.Boundary);
            // Shortened so that no piece spans two flashes; the flash could not be changed in the
            // middle of a driver call.
            piece = std::min<DWORD>(piece, step.Boundary - offset);
        }
        const DWORD address = step.Address + offset;
        const BYTE* source = step.Data.data() + done;
        std::string error;
        if (write) {
            // The whole buffer is cleared, so behind a short last piece there are zeros and not
            // bytes of the piece before.
            std::memset(writeBuffer, 0, kPiece);
            std::memcpy(writeBuffer, source, piece);
            // Stored before the chip is written, so the capture also contains the piece on which a
            // write failed.
            if (writeCapture.Write(writeBuffer, piece, error) != 1) {
                return fail(error);
            }
            // The piece is written at least once, even if WriteTimes is 0 or negative.
            for (int time = 0; time < std::max(1, step.WriteTimes); ++time) {
                if (!step.Write(writeBuffer, piece, address)) {
                    return fail(FormatString(step.WriteFail.c_str(), address, piece));
                }
            }
        }
        if (verify) {
            if (!step.Read(readBuffer, piece, address)) {
                return fail(FormatString(step.ReadFail.c_str(), address, piece));
            }
            // Stored before the comparison, so the capture shows the bytes that differed.
            if (readCapture.Write(readBuffer, piece, error) != 1) {
                return fail(error);
            }
            // Compares with the source data, not the write buffer, so it works the same in a run
            // that only verifies. The text names the first differing byte: a difference at index
            // 0x12 of a piece at 0x4000 is reported as 0x4012.
            const auto mismatch = std::mismatch(source, source + piece, readBuffer);
            if (mismatch.first != source + piece) {
                return fail(FormatString(step.VerifyFail.c_str(),
                                         address + static_cast<DWORD>(mismatch.first - source)));
            }
        }
        done += piece;
        // Integer division rounds down: 0x4000 of 0xC000 bytes gives 33. The last piece always
        // gives 100.
        ReportProgress(static_cast<int>(done * 100 / total));
        // Looked at between pieces, so a started piece is finished first. An interrupt seen after
        // the last piece still fails the step.
        if (IsExternalInterrupt()) {
            return fail("Exist external interrupt");
        }
    }
    // Empty data never enters the loop, so the progress is completed here. Such a step succeeds
    // but reports no operation below.
    if (total == 0) {
        ReportProgress(100);
    }
    ClearBusy();
    // What the step did, for the run's record: a run succeeds only when its operations say so.
    const std::string region = step.WriteCapture.empty() ? std::string("region") : step.WriteCapture;
    if (write && total != 0) {
        Outcome().Report("program", FormatString("%zu bytes written at 0x%.8X (%s)", total, step.Address,
                                                 region.c_str()));
    }
    if (verify && total != 0) {
        Outcome().Report("verify", FormatString("%zu bytes compared at 0x%.8X (%s)", total, step.Address,
                                                region.c_str()));
    }
    text = step.SuccessText;
    return 1;
}

// Reads whole pages around the range and copies out the part asked for. With pages of 0x200 bytes,
// 0x20 bytes at 0x210 read the page from 0x200 to 0x400 and copy from offset 0x10. The destination
// is written only after a successful read.
int CDialogWriterForK210Tessaron::ReadPages(BYTE* destination, DWORD length, DWORD address) {
    if (length == 0) {
        return 1;
    }
    const CK210OnlineICPCmd::sAccessBlock& access = m_OnlineCmd.GetAccessBlock();
    // An alignment of 0 is taken as 1, which avoids a division by zero and makes every address a
    // page start.
    const uint64_t page = std::max<DWORD>(access.dwAlignment, 1);
    const uint64_t start = address / page * page;
    // Rounded up in 64 bits, so a range near the top of the address space does not wrap round to a
    // small end.
    const uint64_t end = (uint64_t(address) + length + page - 1) / page * page;
    // An end of exactly 0x100000000 is allowed: the range then includes the last byte, 0xFFFFFFFF.
    if (end > 0x100000000ull) {
        return 0;
    }
    m_PageBuffer.resize(static_cast<size_t>(end - start));
    if (!access.ReadAtAddress || access.ReadAtAddress(m_PageBuffer.data(), static_cast<DWORD>(end - start),
                                                      static_cast<DWORD>(start)) != 1) {
        return 0;
    }
    std::memcpy(destination, m_PageBuffer.data() + (address - start), length);
    return 1;
}

// Writes whole pages and keeps the bytes around the range: the edge pages are read, the new data
// is laid over them and everything goes back in one call. With pages of 0x200 bytes, 0x200 bytes
// at 0x300 touch both pages from 0x200 to 0x600, so both are read first.
int CDialogWriterForK210Tessaron::WritePages(const BYTE* source, DWORD length, DWORD address) {
    if (length == 0) {
        return 1;
    }
    const CK210OnlineICPCmd::sAccessBlock& access = m_OnlineCmd.GetAccessBlock();
    const uint64_t page = std::max<DWORD>(access.dwAlignment, 1);
    const uint64_t start = address / page * page;
    const uint64_t end = (uint64_t(address) + length + page - 1) / page * page;
    // Both functions are required before anything starts, because a partial page can't be written
    // without reading it.
    if (end > 0x100000000ull || !access.ReadAtAddress || !access.WriteAtAddress) {
        return 0;
    }
    const DWORD span = static_cast<DWORD>(end - start);
    m_PageBuffer.resize(span);
    BYTE* pages = m_PageBuffer.data();
    const bool headPartial = address != start;
    const bool tailPartial = uint64_t(address) + length != end;
    // The bytes of the edge pages outside the range go back as they were.
    if (headPartial &&
        access.ReadAtAddress(pages, static_cast<DWORD>(page), static_cast<DWORD>(start)) != 1) {
        return 0;
    }
    // When the range lies inside a single page, the head read has already fetched it, and a second
    // read of the same page is saved.
    if (tailPartial && !(headPartial && span == page) &&
        access.ReadAtAddress(pages + span - page, static_cast<DWORD>(page), static_cast<DWORD>(end - page)) !=
            1) {
        return 0;
    }
    // Has to follow the edge reads, which would otherwise overwrite the new bytes with the old
    // ones.
    std::memcpy(pages + (address - start), source, length);
    if (access.WriteAtAddress(pages, span, static_cast<DWORD>(start)) != 1) {
        return 0;
    }
    // The check is optional and set by the access block; without it a successful write call is
    // taken as the result.
    if (access.dwVerifyAfterWrite == 0) {
        return 1;
    }
    // The check needs a buffer of its own, as pages still holds what is expected. The whole span
    // is compared, so the preserved bytes of the edge pages are checked too.
    m_PageCheck.resize(span);
    if (access.ReadAtAddress(m_PageCheck.data(), span, static_cast<DWORD>(start)) != 1 ||
        std::memcmp(m_PageCheck.data(), pages, span) != 0) {
        m_frame.Ask("Error: Verify download data fail. Flash may be broken.", "", MB_OK | MB_ICONHAND);
        return 0;
    }
    return 1;
}
