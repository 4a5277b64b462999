/*
 * Writes, verifies and uploads the SPI flashes of the K2XX box, handing results back as a bool
 * plus a text for the page. Flash 1 steps take the page's file through the base class's file step,
 * while flash 2 steps loop over an image in memory that must have one exact size. The write and
 * verify steps use the handle as it stands, so the box must be opened before them. The upload
 * instead locks the page, opens the box and closes it again by itself.
 */
#include "Links/CQuadrixK2XXCmd.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Links/CStoreTempFile.h"

#include "Common/Log/GetAppLogger.h"

#include <cstring>
#include <optional>

namespace {

constexpr BYTE kSubSPIFlashId = 0x23;
constexpr BYTE kSubReadSPIFlash1 = 0x30;
constexpr BYTE kSubReadSPIFlash2 = 0x42;
constexpr BYTE kSubWriteSPIFlash2 = 0x43;

// The areas of the SPI flash 2 image.
const char* SPIFlash2Area(DWORD address) {
    // The area is chosen by a start address and the bounds are exclusive: 0x3FFFF is still APROM
    // Data, 0x40000 is the first LDROM Data address, and 0x60000 and above is the Information
    // Block.
    if (address < 0x40000) {
        return "APROM Data";
    }
    if (address < 0x60000) {
        return "LDROM Data";
    }
    return "Information Block";
}

} // namespace

CQuadrixK2XXCmd::CQuadrixK2XXCmd() : CQuadrixGangCmd("CQuadrixK2XXCmd", kProductString) {}

CQuadrixK2XXCmd::~CQuadrixK2XXCmd() = default;

void CQuadrixK2XXCmd::GetFirmwareVersion() {
    CheckConnection("CQuadrixK2XXCmd::GetFirmwareVersion");
}

int CQuadrixK2XXCmd::GetSPIFlash1DeviceInfo(std::string& text) {
    return ReadSPIFlashId(kSubSPIFlashId, text, "CQuadrixK2XXCmd::GetSPIFlash1DeviceInfo");
}

void CQuadrixK2XXCmd::FillIdLines(sGangPage& page) {
    std::string id;
    page.strSPIFlash1Line = GetSPIFlash1DeviceInfo(id) == kSuccess ? "SPIFlash1 ID: " + id : "";
    // The box knows no id command of its own for SPI flash 2: the line comes from the same one.
    page.strSPIFlash2Line = GetSPIFlash1DeviceInfo(id) == kSuccess ? "SPIFlash2 ID: " + id : "";
}

bool CQuadrixK2XXCmd::WriteSPIFlash1(std::string& text) {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::WriteSPIFlash1";
    MethodLog log(kMethod);
    const sGangPage& page = Page();
    // A flash that is not selected counts as success and leaves `text` untouched, so a true result
    // does not prove that anything was written.
    if (!page.bSPIFlash1Selected) {
        return true;
    }
    return WriteSPIFlashFile(kMethod, page.strSPIFlashFile, page.dwSPIFlashCapacity, "Temp_SPIFlash1Write",
                             /*reportEmptyAsDone=*/false, text);
}

bool CQuadrixK2XXCmd::ReadSPIFlash1(std::string& text) {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::ReadSPIFlash1";
    // No copy name is given, so the read-back keeps no step copy. With `readShort` left null, a
    // file that ends early reports the `readFail` text.
    static constexpr SPIFlashFileStep kStep{.pass = {.method = kMethod,
                                                     .subCommand = kSubReadSPIFlash1,
                                                     .direction = kDataIn,
                                                     .readFail = "SPIFlash Data Read Fail!!!",
                                                     .boxFail = "SPIFlash Memory Read Fail!!!",
                                                     .mismatch = "SPIFlash Verifying Fail!!!"},
                                            .status = "SPIFlash Verifying...",
                                            .success = "SPIFlash Verifying Success!!!"};
    MethodLog log(kMethod);
    const sGangPage& page = Page();
    if (!page.bSPIFlash1Selected) {
        return true;
    }
    return RunSPIFlashFileStep(kStep, page.strSPIFlashFile, page.dwSPIFlashCapacity, text);
}

bool CQuadrixK2XXCmd::CheckSPIFlash2Image(std::span<const BYTE> image, const char* method,
                                          std::string& text) {
    // The size must match exactly because the flash 2 loops run to kSPIFlash2Size and index the
    // image without looking at its length; a shorter one would be read past its end.
    if (image.size() == kSPIFlash2Size) {
        return true;
    }
    text = FormatString("%s, the image has %zu bytes where 0x%X are needed", method, image.size(),
                        kSPIFlash2Size);
    return false;
}

bool CQuadrixK2XXCmd::WriteSPIFlash2(std::span<const BYTE> image, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::WriteSPIFlash2";
    MethodLog log(kMethod);
    if (!CheckSPIFlash2Image(image, kMethod, text)) {
        return false;
    }
    sGangPage& page = Page();
    CStoreTempFile copy(StoreDataFolder(), "Temp_SPIFlash2Write", StoreMiddleData());
    // With Download off the image only goes to the capture: the step says nothing of programming.
    const bool download = IsDownloadOn();
    // Optional so that the page turns busy only when the box is really written. Once made, its
    // destructor clears the busy flag on every return below, failures included.
    std::optional<StepScope> step;
    if (download) {
        step.emplace(page, "SPIFlash 2 Write");
    }
    Block buffer = Allocate(kPieceSize);
    if (!buffer) {
        text = FormatString("%s, cannot allocate the %u-byte data buffer", kMethod, kPieceSize);
        return false;
    }
    // Unlike the file steps, each piece goes to the box before it goes to the copy.
    const char* area = nullptr;
    // A stop request also ends the loop with false, but without a text: `text` then still holds
    // what the caller passed in.
    const bool written = ForEachPiece(kSPIFlash2Size, kPieceSize, [&](DWORD address, DWORD piece) {
        // Compares pointers, not characters. `area` starts as null, so the first piece always
        // announces its area; after that the status changes only when a piece starts in another
        // area, such as at 0x40000.
        if (SPIFlash2Area(address) != area) {
            area = SPIFlash2Area(address);
            if (download) {
                page.ReportStatus(std::string(area) + " Programming", 1);
            }
        }
        // SendScsiDataDirect takes a writable buffer, since it also fills it on kDataIn, so the
        // piece goes through the scratch block instead of the const image.
        std::memcpy(buffer.get(), image.data() + address, piece);
        if (download && SendScsiDataDirect(GetHandle(), kSubWriteSPIFlash2, kDataOut, buffer.get(), piece,
                                           address) != kSuccess) {
            LogFailure(kMethod);
            text = std::string(area) + " Programming Fail!!!";
            return false;
        }
        // The copy's own error text is dropped in favour of one naming the area. With Download on,
        // this piece is already in the flash by now, so a failure here leaves the box partly
        // written.
        std::string copyError;
        if (copy.Write(buffer.get(), piece, copyError) != 1) {
            text = std::string(area) + " Write Middle File Fail!!!";
            return false;
        }
        return true;
    });
    if (!written) {
        return false;
    }
    // With Download off the image only went to the capture: nothing to claim.
    text = download ? "SPIFlash 2 Programming Success!!!" : "";
    return true;
}

bool CQuadrixK2XXCmd::ReadSPIFlash2(std::span<const BYTE> image, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::ReadSPIFlash2";
    MethodLog log(kMethod);
    if (!CheckSPIFlash2Image(image, kMethod, text)) {
        return false;
    }
    sGangPage& page = Page();
    // Unlike the write, this step does not look at the Download setting: it always reads the box,
    // and whether to verify is the caller's decision.
    StepScope step(page, "SPIFlash 2 Verifying");
    Block buffer = Allocate(kPieceSize);
    if (!buffer) {
        text = FormatString("%s, cannot allocate the %u-byte data buffer", kMethod, kPieceSize);
        return false;
    }
    const bool verified = ForEachPiece(kSPIFlash2Size, kPieceSize, [&](DWORD address, DWORD piece) {
        if (SendScsiDataDirect(GetHandle(), kSubReadSPIFlash2, kDataIn, buffer.get(), piece, address) !=
            kSuccess) {
            LogFailure(kMethod);
            text = "SPIFlash 2 read unsuccessfully.";
            return false;
        }
        // The first differing piece ends the step, and the text gives that piece's start and size,
        // not the exact byte. With pieces of 0x10000 bytes, a wrong byte at 0x12345 would be
        // reported as address 0x00010000.
        if (std::memcmp(buffer.get(), image.data() + address, piece) != 0) {
            text =
                FormatString("SPIFlash 2 verify unsuccessfully.Address:0x%.8X, Size:0x%.8X", address, piece);
            return false;
        }
        // The status names the area of the piece to be read next, so the first piece still runs
        // under the step's opening status. After the last piece `next` equals kSPIFlash2Size and
        // nothing more is announced.
        const DWORD next = address + piece;
        if (next < kSPIFlash2Size) {
            page.ReportStatus(std::string(SPIFlash2Area(next)) + " Verifying", 1);
        }
        return true;
    });
    if (!verified) {
        return false;
    }
    text = "SPIFlash 2 Verifying successfully.";
    return true;
}

void CQuadrixK2XXCmd::UploadSPIFlash() {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::UploadSPIFlash";
    MethodLog log(kMethod);
    sGangPage& page = Page();
    std::unique_ptr<platform::NamedMutex::ScopedLock> lock;
    // Leaves before the controls are disabled, so there is nothing to restore here. Once taken,
    // the lock is held until the function returns, after the box is closed and the controls are
    // back.
    if (!LockPage(lock)) {
        page.ShowStatus("Already other process access", sGangPage::kRed);
        return;
    }
    page.EnableControls(false);
    page.ShowStatus("", sGangPage::kGreen);
    std::string text;
    bool ok = false;
    const int opened = OpenDevice();
    if (opened != kSuccess) {
        text = OpenFailText();
    } else {
        ok = UploadToFile(kMethod, page.strUploadFile, text);
    }
    // Runs after a failed open as well, and before the result is shown, so the box is already
    // released when the user sees the outcome.
    CloseDevice();
    page.ShowStatus(text, ok ? sGangPage::kGreen : sGangPage::kRed);
    if (!ok) {
        ReportOpenFailure(opened);
    }
    page.EnableControls(true);
}
