// The voice chip's touch configuration, user data and information queries over the online box.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Common/Strings/StringFormat.h"
#include "Icp/CKvdChipBus.h"
#include "Icp/CKvdOperationFrame.h"
#include "Icp/CKvdSpanWriter.h"
#include "Links/CGangSourceFile.h"
#include "Links/FileIoCalls.h"
#include "Platform/InputFile.h"
#include "Platform/SafeFileWriter.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

constexpr DWORD kPage = CK210OnlineICPCmd::kKvdPageSize;
constexpr DWORD kTouchMax = CK210OnlineICPCmd::kTouchMax;
// The chip command takes the index as a WORD. Without this bound 65536 would be narrowed to 0 and
// would ask for a different resource.
constexpr int64_t kLargestResourceIndex = 0xFFFF;
// The first member is the text for a box that does not open. The touch runs pass an empty shape
// instead.
const CKvdOperationFrame::sShape kDataShape{"Open device fail.", true, true};

// A failure's text goes to the caller's message and the status; the result 0.
int Fail(CDialogWriterForK210Tessaron& page, std::string& message, const std::string& text) {
    // Returning 0 here lets a caller report and leave in one statement.
    message = text;
    page.ReportStatus(text, 0);
    return 0;
}

// The record GetUserSpaceInformation fills. Space limits how much is saved or loaded, Address is
// the base for reads and writes, and First is handed to the span writer along with Address.
struct sUserSpace {
    DWORD Space = 0;
    DWORD Address = 0;
    DWORD First = 0;
    DWORD Pages = 0;
    DWORD Last = 0;
};

// Frame steps 1 to 6 and the user-space record, then `body` with the record and the box's text
// of it; a failure before the body leaves its text in `message` and the status.
template <class Body>
int WithUserSpace(CDialogWriterForK210Tessaron& page, CKvdChipBus& bus, std::string& message, Body body) {
    // Once Ready has succeeded, each way out goes through frame.Close, since the chip has to be
    // put back whether the work succeeded or not. Close takes the result so far and its return
    // value is the final one, so a body that returned 1 can still end as a failure.
    CKvdOperationFrame frame(page, bus, kDataShape);
    if (!frame.Ready()) {
        message = frame.FailText();
        return 0;
    }
    if (!frame.Start(0, 1, true)) {
        return frame.Close(0);
    }
    sUserSpace user;
    std::string text;
    // The box's own text is preferred for the message; the fixed line stands in when the box gave
    // none.
    if (bus.GetUserSpaceInformation(user.Space, user.Address, user.First, user.Pages, user.Last, text) != 1) {
        return frame.Close(
            Fail(page, message, text.empty() ? "Run KVD ISP get user space Information fail" : text));
    }
    // Proceed is asked before the body starts; when it refuses, the body is not run at all and the
    // frame is closed with 0.
    if (!frame.Proceed()) {
        return frame.Close(0);
    }
    return frame.Close(body(frame, user, text));
}

// Takes 64 bits so that a file size beyond 4 GB is printed whole instead of being cut to a DWORD.
std::string TouchTooLarge(uint64_t size) {
    return FormatString("Touch configuration of 0x%llX bytes is more than the 0x%X bytes the box holds.",
                        static_cast<unsigned long long>(size), kTouchMax);
}

} // namespace

// ---- touch configuration ----

int CDialogWriterForK210Tessaron::RunKVDTouchConfigUploadTwoWire(DWORD size, const std::string& path) {
    // A bus built without an address talks two-wire; the I2C variants give the device address as
    // well. The shared routine then runs the same steps over either one.
    CKvdChipBus bus(m_OnlineCmd);
    return KvdTouchUpload(bus, size, path);
}

int CDialogWriterForK210Tessaron::RunKVDTouchConfigUploadI2C(DWORD size, const std::string& path,
                                                             BYTE address) {
    CKvdChipBus bus(m_OnlineCmd, address);
    return KvdTouchUpload(bus, size, path);
}

int CDialogWriterForK210Tessaron::RunKVDTouchConfigDownloadTwoWire(const std::string& path) {
    CKvdChipBus bus(m_OnlineCmd);
    return KvdTouchDownload(bus, path);
}

int CDialogWriterForK210Tessaron::RunKVDTouchConfigDownloadI2C(const std::string& path, BYTE address) {
    CKvdChipBus bus(m_OnlineCmd, address);
    return KvdTouchDownload(bus, path);
}

int CDialogWriterForK210Tessaron::KvdTouchUpload(CKvdChipBus& bus, DWORD size, const std::string& path) {
    // Both size checks come before the frame is made, so a bad size sends no command to the box,
    // and the buffer below is never larger than kTouchMax.
    if (size == 0) {
        ReportStatus("Upload size is 0", 0);
        return 0;
    }
    if (size > kTouchMax) {
        ReportStatus(TouchTooLarge(size), 0);
        return 0;
    }
    std::vector<BYTE> buffer(size);
    {
        // The inner block ends the frame's life before the file is touched; only the filled buffer
        // is carried out of it.
        CKvdOperationFrame frame(*this, bus, {});
        if (!frame.Ready()) {
            return 0;
        }
        if (!frame.Start(0, 1, false)) {
            return frame.Close(0);
        }
        std::string message;
        if (bus.UploadTouch(buffer.data(), size, message) != 1) {
            ReportStatus("Run upload touch configuration fail.", 0);
            return frame.Close(0);
        }
        // The chip is put back before the file is written: a run whose chip was left in ISP or
        // held in reset is no success, and its file is not written.
        if (frame.Close(1) != 1) {
            return 0;
        }
    }
    // Written beside the target and renamed over it: a failed write leaves the old file whole.
    platform::SafeFileWriter writer(path);
    // The system's texts name no reason; the writer's says what was refused or failed, and with what.
    if (!writer.Open()) {
        ReportStatus(FormatString("Create file [%s] Fail. %s", path.c_str(), writer.Error().c_str()), 0);
        return 0;
    }
    // Commit runs only when the whole buffer was written, because || stops at the first failure.
    // Until Commit succeeds, a file already at the path keeps its old content.
    if (!writer.Write(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size())) ||
        !writer.Commit()) {
        ReportStatus("Write touch configuration file unsuccessfully: " + writer.Error(), 0);
        return 0;
    }
    ReportStatus("Write touch configuration file successfully", 1);
    return 1;
}

int CDialogWriterForK210Tessaron::KvdTouchDownload(CKvdChipBus& bus, const std::string& path) {
    // The file is read whole and judged before the box hears a command: a file that cannot serve
    // leaves the chip as it was.
    const std::string name = CGangSourceFile::Normal(path);
    // The file is opened under the normalised name, while the messages show the path as the caller
    // gave it.
    platform::InputFile file;
    if (!file.Open(name)) {
        // The system's line, then why.
        ReportStatus(FormatString("Unknown file size. File Path:%s.", path.c_str()), 0);
        ReportStatus(file.Error(), 0);
        return 0;
    }
    // The size is held between 1 and kTouchMax before anything is allocated, so the later casts to
    // size_t and DWORD lose nothing.
    if (file.Size() == 0) {
        ReportStatus(FormatString("Touch configuration file \"%s\" is empty: there is nothing to download.",
                                  path.c_str()),
                     0);
        return 0;
    }
    if (file.Size() > kTouchMax) {
        ReportStatus(TouchTooLarge(file.Size()), 0);
        return 0;
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.Size()));
    bool failed = false;
    // A read error sets failed; a short count without an error means the file gave fewer bytes
    // than its size promised, for instance because it shrank meanwhile. Both stop the run, as the
    // rest of the buffer would be zeros and not configuration.
    const size_t read = links::ReadFull(file.Handle(), bytes.data(), bytes.size(), failed);
    if (failed) {
        ReportStatus("Read touch configuration fail.", 0);
        return 0;
    }
    if (read != bytes.size()) {
        ReportStatus("Read touch configuration size not match.", 0);
        return 0;
    }
    CKvdOperationFrame frame(*this, bus, {});
    if (!frame.Ready()) {
        return 0;
    }
    // The three steps depend on their order: reset the chip, wait for it to come up in LDROM, then
    // enter ISP. The first one that fails skips the others, and Close still runs.
    if (!frame.PulseReset(0, 1) || !frame.WaitForLdrom() || !frame.EnterIsp()) {
        return frame.Close(0);
    }
    std::string message;
    if (bus.DownloadTouch(bytes.data(), static_cast<DWORD>(bytes.size()), message) != 1) {
        ReportStatus("Run download touch configuration fail.", 0);
        return frame.Close(0);
    }
    // Success is reported only after Close agrees; a chip that could not be put back makes the
    // download a failure although the bytes were sent.
    if (frame.Close(1) != 1) {
        return 0;
    }
    ReportStatus("Run download touch configuration successfully.", 1);
    return 1;
}

// ---- user data ----

int CDialogWriterForK210Tessaron::RunKVDSaveUserDataTwoWire(std::span<const BYTE> data,
                                                            std::string& message) {
    CKvdChipBus bus(m_OnlineCmd);
    return KvdSaveUserData(bus, data, message);
}

int CDialogWriterForK210Tessaron::RunKVDSaveUserDataI2C(std::span<const BYTE> data, std::string& message,
                                                        BYTE address) {
    CKvdChipBus bus(m_OnlineCmd, address);
    return KvdSaveUserData(bus, data, message);
}

int CDialogWriterForK210Tessaron::RunKVDLoadUserDataTwoWire(std::span<BYTE> buffer, DWORD& count,
                                                            std::string& message) {
    CKvdChipBus bus(m_OnlineCmd);
    return KvdLoadUserData(bus, buffer, count, message);
}

int CDialogWriterForK210Tessaron::RunKVDLoadUserDataI2C(std::span<BYTE> buffer, DWORD& count,
                                                        std::string& message, BYTE address) {
    CKvdChipBus bus(m_OnlineCmd, address);
    return KvdLoadUserData(bus, buffer, count, message);
}

int CDialogWriterForK210Tessaron::RunKVDGetUserDataInfoTwoWire(std::string& message) {
    CKvdChipBus bus(m_OnlineCmd);
    return KvdUserDataInfo(bus, message);
}

int CDialogWriterForK210Tessaron::RunKVDGetUserDataInfoI2C(std::string& message, BYTE address) {
    CKvdChipBus bus(m_OnlineCmd, address);
    return KvdUserDataInfo(bus, message);
}

// Writes the data at the start of the chip's user space and then has the chip confirm it by
// checksum. The steps are the size check, opening the write, the pages, ending the write, waiting
// until the chip is idle, and the checksum. A failure at one step skips those after it, and
// WithUserSpace closes the frame.
int CDialogWriterForK210Tessaron::KvdSaveUserData(CKvdChipBus& bus, std::span<const BYTE> data,
                                                  std::string& message) {
    const auto fail = [this, &message](const std::string& text) { return Fail(*this, message, text); };
    return WithUserSpace(
        *this, bus, message, [&](CKvdOperationFrame& frame, const sUserSpace& user, const std::string& text) {
            ReportStatus(text, 1);
            const DWORD length = static_cast<DWORD>(data.size());
            // Data that fills the space exactly is accepted: with a space of 0x1000, 0x1000 bytes
            // pass and 0x1001 are refused before anything is written.
            if (user.Space < length) {
                return fail(
                    FormatString("Save user data size is too large (Space Size: 0x%X, Data Size: 0x%X)",
                                 user.Space, length));
            }
            // The sum is taken from the caller's data, not from what was written, so the chip's
            // check at the end covers the transfer as well.
            const WORD sum = GetByteSum16(data.data(), length);
            if (bus.WritePartialStart() != 1) {
                return fail("Run ISP write partial start fail.");
            }
            CKvdSpanWriter::sHow how;
            // Whole pages are verified only when the ISPUpdateVerify setting is on; a partial page
            // is verified regardless of it.
            how.VerifyPages = g_GlobalSetting.ISPUpdateVerify != 0;
            how.VerifyPartials = true;
            how.UserDataTexts = true;
            // The same hook runs after full and partial pages and hands Proceed's answer to the
            // writer, so a long write can be stopped between pages. It holds the frame by
            // reference, which outlives the Write call.
            how.AfterPage = how.AfterPartial = [&frame](DWORD) { return frame.Proceed(); };
            std::string error;
            if (!CKvdSpanWriter::Write(bus, user.Address, user.First, data, how, error)) {
                return fail(error);
            }
            if (bus.WriteEnd() != 1) {
                return fail("Run ISP write end fail.");
            }
            // The checksum is asked for only once the chip has finished the write; if the wait
            // fails, the run ends with 0 before it.
            if (!frame.WaitNotBusy()) {
                return 0;
            }
            std::string boxLine;
            // The high byte goes first: a sum of 0x12A4 is sent as 0x12, then 0xA4.
            if (bus.Checksum(static_cast<BYTE>(sum >> 8), static_cast<BYTE>(sum), boxLine) != 1) {
                return fail(boxLine.empty() ? "Run KVD ISP check checksum fail." : boxLine);
            }
            message = "Run KVD ISP check checksum success.";
            ReportStatus(message, 1);
            return 1;
        });
}

// Reads from the start of the user space into the buffer. On entry count is the number of bytes
// wanted; on success it becomes the number read, which may be smaller.
int CDialogWriterForK210Tessaron::KvdLoadUserData(CKvdChipBus& bus, std::span<BYTE> buffer, DWORD& count,
                                                  std::string& message) {
    const auto fail = [this, &message](const std::string& text) { return Fail(*this, message, text); };
    return WithUserSpace(
        *this, bus, message, [&](CKvdOperationFrame& frame, const sUserSpace& user, const std::string& text) {
            ReportStatus(text, 1);
            if (user.Space == 0) {
                return fail("Space Size is 0");
            }
            // Reading is enclosed by the same WritePartialStart and WriteEnd pair as saving.
            if (bus.WritePartialStart() != 1) {
                return fail("Run ISP write partial start fail.");
            }
            // Never more than the space holds, nor than the caller's buffer.
            const DWORD wanted = static_cast<DWORD>(std::min<uint64_t>({count, user.Space, buffer.size()}));
            std::string readText;
            DWORD done = 0;
            // Full pages are read first and the rest after the loop: for two and a half pages this
            // reads two, and ReadPartial gets the last half. As done never passes wanted, the
            // unsigned subtraction cannot wrap. If wanted is 0, neither read runs and count
            // becomes 0.
            while (wanted - done >= kPage) {
                // Asked before each page, so a long load can stop between two pages.
                if (!frame.Proceed()) {
                    return 0;
                }
                if (bus.ReadPage(user.Address + done, buffer.data() + done, readText) != 1) {
                    return fail(readText.empty() ? "Call ISP Read Page Fail." : readText);
                }
                done += kPage;
            }
            if (done < wanted) {
                if (bus.ReadPartial(user.Address + done, buffer.data() + done, wanted - done, readText) !=
                    1) {
                    return fail(readText.empty() ? "Call ISP Read Partial Fail." : readText);
                }
                done = wanted;
            }
            if (bus.WriteEnd() != 1) {
                return fail("Run ISP write end fail.");
            }
            // Set only after WriteEnd succeeded. On the failures above count keeps the caller's
            // request, though the buffer may already hold some pages.
            count = done;
            return 1;
        });
}

int CDialogWriterForK210Tessaron::KvdUserDataInfo(CKvdChipBus& bus, std::string& message) {
    ReportStatus("Start to get user data information", 1);
    // The body sends no command of its own, since WithUserSpace has already fetched the record. It
    // only formats it: an address of 0x8000 and a space of 0x4000 give
    // "Address:0x8000,Size:0x4000".
    return WithUserSpace(*this, bus, message,
                         [&](CKvdOperationFrame&, const sUserSpace& user, const std::string&) {
                             message = FormatString("Address:0x%X,Size:0x%X", user.Address, user.Space);
                             ReportStatus(message, 1);
                             return 1;
                         });
}

// ---- resource information ----

int CDialogWriterForK210Tessaron::RunKVDGetResDataInfoTwoWire(DWORD& address, DWORD& space, int64_t index,
                                                              std::string& message) {
    CKvdChipBus bus(m_OnlineCmd);
    return KvdResourceInfo(bus, address, space, index, message);
}

int CDialogWriterForK210Tessaron::RunKVDGetResDataInfoI2C(DWORD& address, DWORD& space, int64_t index,
                                                          std::string& message, BYTE device) {
    // The I2C address is called device here because address is already the name of an output.
    CKvdChipBus bus(m_OnlineCmd, device);
    return KvdResourceInfo(bus, address, space, index, message);
}

int CDialogWriterForK210Tessaron::KvdResourceInfo(CKvdChipBus& bus, DWORD& address, DWORD& space,
                                                  int64_t index, std::string& message) {
    const auto fail = [this, &message](const std::string& text) { return Fail(*this, message, text); };
    // Checked at 64 bits, before any narrowing and before the box is opened: as a WORD, -1 would
    // turn into 65535 and ask for a real index.
    if (index < 0 || index > kLargestResourceIndex) {
        return fail(
            FormatString("Resource index %lld is outside 0 to 65535: the chip command carries 16 bits.",
                         static_cast<long long>(index)));
    }
    // Follows the same frame steps as WithUserSpace but does not use it, since the user-space
    // record is not needed here.
    CKvdOperationFrame frame(*this, bus, kDataShape);
    if (!frame.Ready()) {
        message = frame.FailText();
        return 0;
    }
    if (!frame.Start(0, 1, true)) {
        return frame.Close(0);
    }
    std::string text;
    // Two commands are needed: the first tells the chip which resource is meant, the second brings
    // back that resource's address and size. They must stay in this order.
    if (bus.ReadResourceIndex(static_cast<WORD>(index), text) != 1) {
        return frame.Close(fail(text.empty() ? "Call ISP Read Resource Index Fail." : text));
    }
    // The answers wait in locals until Close has returned 1, so after any failure the caller's
    // address and space still have their old values.
    DWORD resourceSpace = 0, resourceAddress = 0, first = 0, pages = 0, last = 0;
    if (bus.ReadResourceInformation(resourceSpace, resourceAddress, first, pages, last, text) != 1) {
        return frame.Close(fail(text.empty() ? "Call ISP Read resource information fail." : text));
    }
    if (frame.Close(1) != 1) {
        return 0;
    }
    address = resourceAddress;
    space = resourceSpace;
    // The index is at most 65535 by now, so the cast to int for %d keeps its value.
    message = FormatString("Resource Index %d: ISP Address:0x%X, Space Size:0x%X", static_cast<int>(index),
                           address, space);
    ReportStatus(message, 1);
    return 1;
}
