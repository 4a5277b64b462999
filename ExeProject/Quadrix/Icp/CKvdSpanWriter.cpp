/*
 * Writes a span front to back, moving address and done on together between pieces, so that the
 * byte at data[done] belongs at address. The helper WritePartial handles the head and the tail,
 * the loop in Write the whole pages. The first failed step or refusing callback ends the run, and
 * the pieces written before it are not undone.
 */
#include "Icp/CKvdSpanWriter.h"

#include "Common/Strings/StringFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr DWORD kPage = CK210OnlineICPCmd::kKvdPageSize;

// The partial update's form pads its numbers: address 0x1234 with size 0x4C reads 0x0001234 and
// 0x04C, where the user-data form gives 0x1234 and 0x4C.
std::string CompareText(const CKvdSpanWriter::sHow& how, DWORD address, DWORD size) {
    return how.UserDataTexts
               ? FormatString("Verify data fail(Address: 0x%X, Size: 0x%X)", address, size)
               : FormatString(
                     "Compare current data and ISP write data is different.(address:0x%.7X, size:0x%.3X)",
                     address, size);
}

// A backup, the partial write and, when asked, its read-back. `shownSize` is the size the
// compare text names.
bool WritePartial(CKvdChipBus& bus, DWORD address, std::span<const BYTE> bytes, DWORD shownSize,
                  const CKvdSpanWriter::sHow& how, std::string& error) {
    const DWORD size = static_cast<DWORD>(bytes.size());
    if (bus.WritePartialBackup(address) != 1) {
        error = how.UserDataTexts
                    ? FormatString("Call ISP Write Partial Backup Fail (Address: 0x%X)", address)
                    : std::string("Call ISP Write Partial Backup Fail.");
        return false;
    }
    std::string message;
    if (bus.WritePartial(address, bytes.data(), size, message) != 1) {
        error = FormatString("Call ISP Write Partial Fail(Address:0x%X, Size:0x%X).", address, size);
        return false;
    }
    if (how.VerifyPartials) {
        // Holds one page, so size must not exceed kPage. Both callers keep to that: the head is
        // shorter than a page, and the tail is what the page loop could not fill.
        std::array<BYTE, kPage> back{};
        if (bus.ReadPartial(address, back.data(), size, message) != 1) {
            error = !message.empty()
                        ? message
                        : FormatString("Call ISP Read Partial Fail(Address:0x%X, Size:0x%X).", address, size);
            return false;
        }
        if (std::memcmp(back.data(), bytes.data(), size) != 0) {
            error = CompareText(how, address, shownSize);
            return false;
        }
    }
    return true;
}

} // namespace

// With 512-byte pages, 1200 bytes and a firstPageCount of 100 go out as a head of 100, two pages
// and a tail of 76; the callbacks see done as 100, 612, 1124 and 1200.
bool CKvdSpanWriter::Write(CKvdChipBus& bus, DWORD address, DWORD firstPageCount, std::span<const BYTE> data,
                           const sHow& how, std::string& error) {
    error.clear();
    const DWORD length = static_cast<DWORD>(data.size());
    DWORD done = 0;
    // A count of 0, or of kPage and more, means no head: whole pages then start at address itself.
    if (firstPageCount >= 1 && firstPageCount < kPage && length != 0) {
        // A span may end inside its first page: 40 bytes with a count of 100 make a head of 40,
        // and neither page nor tail follows.
        const DWORD head = std::min(firstPageCount, length);
        if (!WritePartial(bus, address, data.first(head), firstPageCount, how, error)) {
            return false;
        }
        address += head;
        done += head;
        // An empty std::function throws when called, so it is tested first.
        if (how.AfterPartial && !how.AfterPartial(done)) {
            return false;
        }
    }
    std::array<BYTE, kPage> back{};
    // The subtraction is unsigned but cannot wrap, because done never passes length.
    while (length - done >= kPage) {
        const BYTE* page = data.data() + done;
        std::string message;
        if (bus.WritePage(address, page, message) != 1) {
            error = "Call ISP Write Page Fail.";
            return false;
        }
        if (how.VerifyPages) {
            if (bus.ReadPage(address, back.data(), message) != 1) {
                error = "Call ISP Read Page Fail.";
                return false;
            }
            if (std::memcmp(back.data(), page, kPage) != 0) {
                error = CompareText(how, address, kPage);
                return false;
            }
        }
        address += kPage;
        done += kPage;
        if (how.AfterPage && !how.AfterPage(done)) {
            return false;
        }
    }
    if (done < length) {
        const DWORD tail = length - done;
        if (!WritePartial(bus, address, data.subspan(done), tail, how, error)) {
            return false;
        }
        done += tail;
        if (how.AfterPartial && !how.AfterPartial(done)) {
            return false;
        }
    }
    return true;
}
