// The voice chip's resource updates over the online box: the whole-resource update, segment by
// segment from a file checked whole beforehand, and the partial update of one resource.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Common/Strings/StringFormat.h"
#include "Icp/CKvdChipBus.h"
#include "Icp/CKvdOperationFrame.h"
#include "Icp/CKvdSpanWriter.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/VoiceFiles/CPartialUpdateFile.h"
#include "Writers/VoiceFiles/CWholeResourceFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Each page transfer and read-back compare covers this many bytes, so the buffer handed to the
// write loop has to be a multiple of it.
constexpr DWORD kPage = CK210OnlineICPCmd::kKvdPageSize;
constexpr DWORD kChipPauseMs = 50;
// A start command counts as accepted only with this return byte; a transfer that succeeds but
// brings back another value is still a refusal.
constexpr BYTE kRtnAccepted = 0xA5;
// Highest index that survives the cast to WORD in the partial update: 0x10000 would become 0 and
// address another resource.
constexpr int64_t kLargestResourceIndex = 0xFFFF;
constexpr const char* kKvd8573 = "KVD8573";
constexpr const char* kKvd8573Body = "MAINBODY_KVD8573";

// The progress rule: 0, 100, and every step of at least 5 from the last percent reported.
class ProgressRule {
public:
    explicit ProgressRule(CDialogWriterForK210Tessaron& page) : m_page(page) {}
    // With a total of 1000 and nothing reported yet, 30 done is 3 percent and is dropped, 50 is 5
    // percent and is sent, and the next one sent is 10 percent or more. 0 and 100 pass each time
    // they occur, even when repeated.
    void Report(uint64_t done, uint64_t total) {
        // The 64-bit product matters: in 32 bits, done * 100 would wrap from about 43 million
        // bytes on. A total of 0 counts as finished, which also avoids dividing by zero.
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (percent == 0 || percent == 100 || percent >= m_last + 5) {
            m_last = percent;
            m_page.ReportProgress(percent);
        }
    }

private:
    CDialogWriterForK210Tessaron& m_page;
    // Starts at 0 with each new object, so every segment of a whole-resource update counts its
    // percentage afresh.
    int m_last = 0;
};

bool SameText(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

std::string IndexRefusal(int64_t index) {
    // The index arrives as int64_t, whose underlying type differs between platforms; the cast
    // makes it match %lld.
    return FormatString("Resource index %lld is outside 0 to 65535: the chip command carries 16 bits.",
                        static_cast<long long>(index));
}

} // namespace

// ---- whole-resource update ----

int CDialogWriterForK210Tessaron::RunKVDUpdateResourceTwoWire(const std::string& path) {
    CKvdChipBus bus(m_OnlineCmd);
    return KvdUpdateResource(bus, path);
}

int CDialogWriterForK210Tessaron::RunKVDUpdateResourceI2C(const std::string& path, BYTE address) {
    // Passing an address is all that sets this route apart from the two-wire one; both share the
    // same update steps.
    CKvdChipBus bus(m_OnlineCmd, address);
    return KvdUpdateResource(bus, path);
}

// Goes from the cheapest refusal to the dearest: file, frame, board size, and only then the reset
// and the writing. It returns 1 only when every segment was programmed and the frame closed well.
// Segments finished before a failing one are not rolled back.
int CDialogWriterForK210Tessaron::KvdUpdateResource(CKvdChipBus& bus, const std::string& path) {
    // The file is read and checked whole before the box hears a command: one that cannot serve
    // leaves the chip as it was.
    CWholeResourceFile file;
    std::string message;
    // The reader's running texts go out through the lambda with status 1, while the reason for a
    // refusal comes back in message and is reported with 0.
    if (!file.Read(path, message, [this](const std::string& text) { ReportStatus(text, 1); })) {
        ReportStatus(message, 0);
        return 0;
    }
    CKvdOperationFrame frame(*this, bus, {});
    if (!frame.Ready()) {
        return 0;
    }
    // The board is read before the reset pulse, which leaves the line where it found it (0): a
    // segment the board cannot take is refused before the chip is touched.
    sKvdBoard board;
    // With the check switched off, board keeps its default values, and KvdSegmentFits consults the
    // same setting so that those values cannot refuse a segment.
    if (g_GlobalSetting.CommandParam.SkipCheckBoardInfo == 0) {
        GetBoardInformationFromICPMode();
        board.ChipName = m_BoardName;
        board.MainBody = m_BoardMainBody;
        board.FlashSize = m_BoardFlashSize;
    }
    // All segments are measured before the first is programmed, so one that is too large at the
    // end of the file does not leave the earlier ones already written.
    for (const auto& segment : file.Segments()) {
        if (!KvdSegmentFits(board, segment.IspAddress, segment.Length)) {
            return 0;
        }
    }
    // The wait for LDROM runs only after a successful pulse. From here on each exit passes its
    // result through frame.Close.
    if (!frame.PulseReset(1, 0) || !frame.WaitForLdrom()) {
        return frame.Close(0);
    }
    for (const auto& segment : file.Segments()) {
        ReportStatus("ISP segment data check checksum success.", 1);
        ReportStatus(FormatString("read binary file Project ID(0x%.8X) and Chip PDID(0x%.8X).",
                                  segment.ProjectId, segment.ChipPdid),
                     1);
        ReportStatus(FormatString("Read update resource information success(ISPAddress:0x%X, Size:0x%X).",
                                  segment.IspAddress, segment.Length),
                     1);
        // Whole pages, the last one filled with 0xFF; one buffer per segment.
        std::vector<BYTE> pages((uint64_t(segment.Length) + kPage - 1) / kPage * kPage, 0xFF);
        // For a page of P bytes and a segment of P + 1, the rounding above gives (P + 1 + P - 1) /
        // P = 2 pages, so P - 1 fill bytes follow the data. The sum is made in 64 bits so that a
        // length near 4 GB cannot wrap to a tiny buffer.
        const auto data = file.Data(segment);
        std::copy(data.begin(), data.end(), pages.begin());
        // The padded pages and the true length go in side by side: whole pages are written, but
        // progress and the end of the loop count real bytes.
        if (!KvdProgramSegment(frame, bus, segment.IspAddress, pages, segment.Length, segment.ProjectId,
                               segment.ChipPdid, segment.Checksum)) {
            return frame.Close(0);
        }
    }
    return frame.Close(1);
}

// Accepts a segment whose exclusive end lies within the flash: address 0x1000 with length 0x1000
// just fits a size of 0x2000. One board is allowed to overrun with a notice, and the skip setting
// lifts the limit altogether.
bool CDialogWriterForK210Tessaron::KvdSegmentFits(const sKvdBoard& board, DWORD ispAddress, DWORD length) {
    // The reader keeps address + length inside 32 bits.
    const uint64_t end = uint64_t(ispAddress) + length;
    // Body and chip name must both match, ignoring case. This test has to come before the general
    // one, which would refuse the same segment.
    if (SameText(board.MainBody, kKvd8573Body) && SameText(board.ChipName, kKvd8573) &&
        board.FlashSize < end) {
        ReportStatus(
            FormatString("Updated area (0x%.6X-0x%.6X) exceeds the flash size (0x%.6X), so updating the "
                         "SPIFlash area may be required.",
                         ispAddress, static_cast<DWORD>(end), board.FlashSize),
            1);
        return true;
    }
    if (board.FlashSize >= end || g_GlobalSetting.CommandParam.SkipCheckBoardInfo != 0) {
        return true;
    }
    ReportStatus(
        FormatString("Update size (0x%.8X) is over the board size(0x%.8X).", length, board.FlashSize), 0);
    return false;
}

// Runs one segment through a fixed sequence: start the frame, announce the IDs, write the pages,
// end the write, wait until the chip is idle, compare the checksum. The pages span must hold
// length rounded up to whole pages, because WritePage receives only a pointer.
bool CDialogWriterForK210Tessaron::KvdProgramSegment(CKvdOperationFrame& frame, CKvdChipBus& bus,
                                                     DWORD ispAddress, std::span<const BYTE> pages,
                                                     DWORD length, DWORD projectId, DWORD pdid,
                                                     WORD checksum) {
    // Leave ISP whatever happens below (a failed leave fails the frame).
    struct Leave {
        // The guard is built before Start, so LeaveIsp also runs when Start itself fails. Being a
        // local, it fires before the caller gets to frame.Close.
        ~Leave() { frame.LeaveIsp(); }
        CKvdOperationFrame& frame;
    } leave{frame};
    if (!frame.Start(0, 1, true)) {
        return false;
    }

    // Only the upper 16 bits of the project ID travel, followed by all four PDID bytes, high byte
    // first. The eighth byte stays 0 until the check byte is filled in below.
    BYTE start[8] = {0xD0,
                     static_cast<BYTE>(projectId >> 24),
                     static_cast<BYTE>(projectId >> 16),
                     static_cast<BYTE>(pdid >> 24),
                     static_cast<BYTE>(pdid >> 16),
                     static_cast<BYTE>(pdid >> 8),
                     static_cast<BYTE>(pdid)};
    BYTE sum = 0;
    // Sums the first seven bytes modulo 256. Project ID 0x12340000 and PDID 0x00000001 give 0xD0 +
    // 0x12 + 0x34 + 0x01 = 0x117, kept as 0x17, and the check byte becomes 0xE8.
    for (size_t i = 0; i + 1 < sizeof(start); ++i) {
        sum = static_cast<BYTE>(sum + start[i]);
    }
    start[7] = static_cast<BYTE>(~sum);
    BYTE rtn[1] = {};
    const int started = bus.Command(start, sizeof(start), rtn, sizeof(rtn));
    if (started != 1 || rtn[0] != kRtnAccepted) {
        // The returned byte means something only if the transfer worked, so the console line is
        // limited to that case; the status line below covers both failures.
        if (started == 1) {
            ConsolePrint(FormatString(bus.IsI2C()
                                          ? "%s Run KVD ISP write start using I2C protocol fail, receive "
                                            "RTN 0x%X. %s"
                                          : "%s Run KVD ISP write start fail, receive RTN 0x%X. %s",
                                      kConsoleError, rtn[0], kConsoleLineEnd));
        }
        ReportStatus(FormatString("Run KVD ISP write start fail.(Project ID:0x%.8X, Chip PDID:0x%.8X)",
                                  projectId, pdid),
                     0);
        return false;
    }
    platform::ProtocolPause(kChipPauseMs);

    const bool verify = g_GlobalSetting.ISPUpdateVerify != 0;
    ProgressRule progress(*this);
    // Sized by the same local flag that guards its use, so with verification off the empty buffer
    // is never read or written.
    std::vector<BYTE> back(verify ? kPage : 0);
    DWORD address = ispAddress;
    DWORD done = 0;
    while (done < length) {
        // Only the last step can be shorter than a page, so done is a multiple of kPage at the top
        // of each pass and a full page lies behind this pointer.
        const BYTE* page = pages.data() + done;
        std::string message;
        if (bus.WritePage(address, page, message) != 1) {
            ReportStatus(message.empty() ? "Run KVD ISP write page fail." : message, 0);
            return false;
        }
        if (verify) {
            if (bus.ReadPage(address, back.data(), message) != 1) {
                ReportStatus(message.empty() ? "Run KVD ISP read page fail." : message, 0);
                return false;
            }
            // The compare spans the full page, so on the last one the 0xFF fill has to read back
            // as well, not just the segment's bytes.
            if (std::memcmp(back.data(), page, kPage) != 0) {
                ReportStatus("Run KVD ISP read page fail, file buffer is not equal to read buffer.", 0);
                return false;
            }
        }
        // For a length of two pages plus 10 bytes the steps are one page, one page and 10. done
        // therefore lands exactly on length, the unsigned subtraction cannot wrap, and the last
        // report is 100 percent.
        const DWORD step = std::min(kPage, length - done);
        address += step;
        done += step;
        progress.Report(done, length);
        // Asked between pages, after the current one is written and verified. A false answer
        // leaves before WriteEnd and the checksum.
        if (!frame.Proceed()) {
            return false;
        }
    }
    ReportStatus("Run KVD ISP update resource all page success.", 1);
    if (bus.WriteEnd() != 1) {
        ReportStatus("Run KVD ISP write end fail.", 0);
        return false;
    }
    ReportStatus("Run KVD ISP write end success.", 1);
    // The checksum is requested only once the chip is no longer busy with ending the write.
    if (!frame.WaitNotBusy()) {
        return false;
    }
    std::string boxLine;
    // The checksum goes out high byte first: 0xABCD is passed as 0xAB, 0xCD. If the box supplied
    // its own line, that replaces the general failure text.
    if (bus.Checksum(static_cast<BYTE>(checksum >> 8), static_cast<BYTE>(checksum), boxLine) != 1) {
        ReportStatus(boxLine.empty() ? "Run KVD ISP check checksum command fail." : boxLine, 0);
        return false;
    }
    ReportStatus("Run KVD ISP check checksum command success.", 1);
    return true;
}

// ---- partial update ----

int CDialogWriterForK210Tessaron::CheckAndRunKVDUpdatePartialResourceTwoWire(const std::string& path,
                                                                             int64_t index) {
    CKvdChipBus bus(m_OnlineCmd);
    return KvdCheckAndUpdatePartial(bus, path, index);
}

int CDialogWriterForK210Tessaron::CheckAndRunKVDUpdatePartialResourceI2C(const std::string& path,
                                                                         int64_t index, BYTE address) {
    CKvdChipBus bus(m_OnlineCmd, address);
    return KvdCheckAndUpdatePartial(bus, path, index);
}

int CDialogWriterForK210Tessaron::RunKVDUpdatePartialResourceTwoWire(std::span<const BYTE> data,
                                                                     int64_t index, WORD checksum) {
    // The caller supplies the bytes and their checksum, so no file is read on this route; the
    // index is still checked in KvdUpdatePartial.
    CKvdChipBus bus(m_OnlineCmd);
    return KvdUpdatePartial(bus, data, index, checksum);
}

int CDialogWriterForK210Tessaron::RunKVDUpdatePartialResourceI2C(std::span<const BYTE> data, int64_t index,
                                                                 WORD checksum, BYTE address) {
    CKvdChipBus bus(m_OnlineCmd, address);
    return KvdUpdatePartial(bus, data, index, checksum);
}

int CDialogWriterForK210Tessaron::KvdCheckAndUpdatePartial(CKvdChipBus& bus, const std::string& path,
                                                           int64_t index) {
    // Checked before the mutex and the file, so a bad index costs no waiting.
    if (index < 0 || index > kLargestResourceIndex) {
        ReportStatus(IndexRefusal(index), 0);
        return 0;
    }
    // The lock lives until the function returns and so covers both the file read and the whole
    // update, not just the preparation.
    platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), std::chrono::milliseconds(kWriterMutexWaitMs));
    if (!lock) {
        ReportStatus(std::string(kWriterMutexBusyText), 0);
        ClearBusy();
        return 0;
    }
    CPartialUpdateFile::sResource resource;
    std::string message;
    if (!CPartialUpdateFile::Read(path, resource, message)) {
        ReportStatus(message, 0);
        return 0;
    }
    // The update gets a view of resource.Data; resource stays alive in this scope until the call
    // is over.
    return KvdUpdatePartial(bus, resource.Data, index, resource.Checksum);
}

int CDialogWriterForK210Tessaron::KvdUpdatePartial(CKvdChipBus& bus, std::span<const BYTE> data,
                                                   int64_t index, WORD checksum) {
    // Repeated here because the routes that bring their own data do not pass through
    // KvdCheckAndUpdatePartial.
    if (index < 0 || index > kLargestResourceIndex) {
        ReportStatus(IndexRefusal(index), 0);
        return 0;
    }
    CKvdOperationFrame frame(*this, bus, {"Open Device Fail.", false, true});
    if (!frame.Ready()) {
        return 0;
    }
    // The steps return a plain 0 or 1 from many places; wrapping them here gives each of those
    // exits the same Close.
    return frame.Close(KvdUpdatePartialSteps(frame, bus, data, index, checksum));
}

// Lets the chip say where the resource lies and how much room it has, and sends no write command
// until the new data is known to fit.
int CDialogWriterForK210Tessaron::KvdUpdatePartialSteps(CKvdOperationFrame& frame, CKvdChipBus& bus,
                                                        std::span<const BYTE> data, int64_t index,
                                                        WORD checksum) {
    if (!frame.Start(0, 1, true)) {
        return 0;
    }
    std::string message;
    // This has to precede the information query, which is given no index of its own. The cast
    // loses nothing because the caller has checked the range.
    if (bus.ReadResourceIndex(static_cast<WORD>(index), message) != 1) {
        ReportStatus("Call ISP Read resource Index fail.", 0);
        return 0;
    }
    // Only space, address and first steer the write; pages and last are just shown in the status
    // line.
    DWORD space = 0, address = 0, first = 0, pages = 0, last = 0;
    if (bus.ReadResourceInformation(space, address, first, pages, last, message) != 1) {
        ReportStatus("Call ISP Read resource information fail.", 0);
        return 0;
    }
    ReportStatus(
        FormatString("Read update resource information success. Index%.3d, Space:%d bytes, Address:0x%.7X, "
                     "FisrtPageData:%d bytes, PageCount:%d, LastPageData:%d bytes",
                     static_cast<int>(index), space, address, first, pages, last),
        1);
    const DWORD length = static_cast<DWORD>(data.size());
    // Shorter data is accepted and an exact fit too: with a space of 0x1000, 0x1000 bytes pass and
    // 0x1001 are refused.
    if (space < length) {
        ReportStatus(FormatString("Resource space size(0x%X) is small than partial update data Size(0x%X).",
                                  space, length),
                     0);
        return 0;
    }
    ProgressRule progress(*this);
    // The hooks below report only after something has been written, so the starting 0 is sent by
    // hand.
    progress.Report(0, length);
    if (bus.WritePartialStart() != 1) {
        ReportStatus("Call ISP Write Partial Start Fail.", 0);
        return 0;
    }
    CKvdSpanWriter::sHow how;
    how.VerifyPages = how.VerifyPartials = g_GlobalSetting.ISPUpdateVerify != 0;
    // Both hooks hand back frame.Proceed(), which is how the writer learns whether to go on. They
    // capture locals by reference, which holds because Write is called in this same scope.
    how.AfterPartial = [&](DWORD done) {
        progress.Report(done, length);
        return frame.Proceed();
    };
    how.AfterPage = [&](DWORD done) {
        progress.Report(done, length);
        return frame.Proceed();
    };
    std::string error;
    if (!CKvdSpanWriter::Write(bus, address, first, data, how, error)) {
        // The writer can fail without a text; then no extra status line is sent from here.
        if (!error.empty()) {
            ReportStatus(error, 0);
        }
        return 0;
    }
    // Same closing order as the whole-resource update: end the write, wait for the chip, then ask
    // for the checksum.
    if (bus.WriteEnd() != 1) {
        ReportStatus("Call ISP Write End Fail.", 0);
        return 0;
    }
    if (!frame.WaitNotBusy()) {
        return 0;
    }
    std::string boxLine;
    if (bus.Checksum(static_cast<BYTE>(checksum >> 8), static_cast<BYTE>(checksum), boxLine) != 1) {
        ReportStatus(boxLine.empty() ? "Run KVD ISP check checksum fail." : boxLine, 0);
        return 0;
    }
    ReportStatus("Run KVD ISP check checksum success.", 1);
    return 1;
}
