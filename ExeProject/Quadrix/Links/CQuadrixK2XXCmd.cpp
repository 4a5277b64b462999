#include "Links/CQuadrixK2XXCmd.h"

#include "Links/CGangSourceFile.h"
#include "Links/CStoreTempFile.h"
#include "Links/GangText.h"
#include "Platform/SafeFileWriter.h"
#include "Writers/WriterHelpers.h"

#include "Common/Log/GetAppLogger.h"

#include <chrono>
#include <cstring>

namespace {

constexpr BYTE kSubSPIFlashId = 0x23;
constexpr BYTE kSubReadSPIFlash1 = 0x30;
constexpr BYTE kSubWriteSPIFlash1 = 0x32;
constexpr BYTE kSubReadSPIFlash2 = 0x42;
constexpr BYTE kSubWriteSPIFlash2 = 0x43;

// The areas of the SPI flash 2 image.
const char* SPIFlash2Area(DWORD address) {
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

bool CQuadrixK2XXCmd::CheckSPIFlash1File(bool checkCapacity, uint64_t& length, std::string& text) {
    sGangPage& page = Page();
    if (!CGangSourceFile::Exists(page.strSPIFlashFile)) {
        text = "SPIFlash File is not exist!!!";
        return false;
    }
    if (!QueryFileLength(page.strSPIFlashFile, length)) {
        text = "SPIFlash File Size is unknown!!!";
        return false;
    }
    if (checkCapacity && length > page.dwSPIFlashCapacity) {
        text = "SPIFlash File Size is too big!!!";
        return false;
    }
    return true;
}

bool CQuadrixK2XXCmd::WriteSPIFlash1(std::string& text) {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::WriteSPIFlash1";
    MethodLog log(kMethod);
    sGangPage& page = Page();
    if (!page.bSPIFlash1Selected) {
        return true;
    }
    uint64_t fileLength = 0;
    if (!CheckSPIFlash1File(true, fileLength, text)) {
        return false;
    }
    const auto length = static_cast<DWORD>(fileLength);
    CStoreTempFile copy(StoreDataFolder(), "Temp_SPIFlash1Write", StoreMiddleData());
    CGangSourceFile file;
    if (!file.Open(page.strSPIFlashFile)) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, kMethod, file.Error().c_str());
        text = "Open SPIFlash File fail!!!";
        return false;
    }
    page.ReportStatus("SPIFlash Programming...", 1);
    BusyScope busy(page);
    page.ResetProgress();
    Block buffer = Allocate(kPieceSize);
    if (!buffer) {
        text = FormatGangText("%s, cannot allocate the %u-byte data buffer", kMethod, kPieceSize);
        return false;
    }
    for (DWORD offset = 0; offset < length;) {
        const DWORD piece = NextPiece(length - offset, kPieceSize);
        size_t read = 0;
        if (!file.Read(buffer.get(), piece, read) || read != piece) {
            text = "SPIFlash Data ReadFile Fail!!!";
            return false;
        }
        std::string copyError;
        if (copy.Write(buffer.get(), piece, copyError) != 1) {
            text = "SPIFlash Data Write Middle File Fail!!!";
            return false;
        }
        if (IsDownloadOn() && SendScsiDataDirect(GetHandle(), kSubWriteSPIFlash1, kDataOut, buffer.get(),
                                                 piece, offset) != kSuccess) {
            LogFailure(kMethod);
            text = "SPIFlash Programming Fail!!!";
            return false;
        }
        offset += piece;
        page.ReportProgress(Percent(offset, length));
    }
    text = "SPIFlash Programming Success!!!";
    return true;
}

bool CQuadrixK2XXCmd::ReadSPIFlash1(std::string& text) {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::ReadSPIFlash1";
    MethodLog log(kMethod);
    sGangPage& page = Page();
    if (!page.bSPIFlash1Selected) {
        return true;
    }
    uint64_t fileLength = 0;
    if (!CheckSPIFlash1File(true, fileLength, text)) {
        return false;
    }
    const auto length = static_cast<DWORD>(fileLength);
    CGangSourceFile file;
    if (!file.Open(page.strSPIFlashFile)) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, kMethod, file.Error().c_str());
        text = "Open SPIFlash File fail!!!";
        return false;
    }
    page.ReportStatus("SPIFlash Verifying...", 1);
    BusyScope busy(page);
    page.ResetProgress();
    Block expected = Allocate(kPieceSize);
    Block actual = Allocate(kPieceSize);
    if (!expected || !actual) {
        text = FormatGangText("%s, cannot allocate the %u-byte data buffers", kMethod, kPieceSize);
        return false;
    }
    for (DWORD offset = 0; offset < length;) {
        const DWORD piece = NextPiece(length - offset, kPieceSize);
        size_t read = 0;
        if (!file.Read(expected.get(), piece, read) || read != piece) {
            text = "SPIFlash Data Read Fail!!!";
            return false;
        }
        if (SendScsiDataDirect(GetHandle(), kSubReadSPIFlash1, kDataIn, actual.get(), piece, offset) !=
            kSuccess) {
            LogFailure(kMethod);
            text = "SPIFlash Memory Read Fail!!!";
            return false;
        }
        if (std::memcmp(expected.get(), actual.get(), piece) != 0) {
            text = "SPIFlash Verifying Fail!!!";
            return false;
        }
        offset += piece;
        page.ReportProgress(Percent(offset, length));
    }
    text = "SPIFlash Verifying Success!!!";
    return true;
}

bool CQuadrixK2XXCmd::WriteSPIFlash2(std::span<const BYTE> image, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::WriteSPIFlash2";
    MethodLog log(kMethod);
    sGangPage& page = Page();
    if (image.size() != kSPIFlash2Size) {
        text = FormatGangText("%s, the image has %zu bytes where 0x%X are needed", kMethod, image.size(),
                              kSPIFlash2Size);
        return false;
    }
    CStoreTempFile copy(StoreDataFolder(), "Temp_SPIFlash2Write", StoreMiddleData());
    page.ReportStatus("SPIFlash 2 Write", 1);
    BusyScope busy(page);
    page.ResetProgress();
    Block buffer = Allocate(kPieceSize);
    if (!buffer) {
        text = FormatGangText("%s, cannot allocate the %u-byte data buffer", kMethod, kPieceSize);
        return false;
    }
    const char* area = nullptr;
    for (DWORD address = 0; address < kSPIFlash2Size; address += kPieceSize) {
        if (SPIFlash2Area(address) != area) {
            area = SPIFlash2Area(address);
            page.ReportStatus(std::string(area) + " Programming", 1);
        }
        std::memcpy(buffer.get(), image.data() + address, kPieceSize);
        if (IsDownloadOn() && SendScsiDataDirect(GetHandle(), kSubWriteSPIFlash2, kDataOut, buffer.get(),
                                                 kPieceSize, address) != kSuccess) {
            LogFailure(kMethod);
            text = std::string(area) + " Programming Fail!!!";
            return false;
        }
        std::string copyError;
        if (copy.Write(buffer.get(), kPieceSize, copyError) != 1) {
            text = std::string(area) + " Write Middle File Fail!!!";
            return false;
        }
        page.ReportProgress(Percent(address + kPieceSize, kSPIFlash2Size));
    }
    text = "SPIFlash 2 Programming Success!!!";
    return true;
}

bool CQuadrixK2XXCmd::ReadSPIFlash2(std::span<const BYTE> image, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::ReadSPIFlash2";
    MethodLog log(kMethod);
    sGangPage& page = Page();
    if (image.size() != kSPIFlash2Size) {
        text = FormatGangText("%s, the image has %zu bytes where 0x%X are needed", kMethod, image.size(),
                              kSPIFlash2Size);
        return false;
    }
    page.ReportStatus("SPIFlash 2 Verifying", 1);
    BusyScope busy(page);
    page.ResetProgress();
    Block buffer = Allocate(kPieceSize);
    if (!buffer) {
        text = FormatGangText("%s, cannot allocate the %u-byte data buffer", kMethod, kPieceSize);
        return false;
    }
    for (DWORD address = 0; address < kSPIFlash2Size; address += kPieceSize) {
        if (SendScsiDataDirect(GetHandle(), kSubReadSPIFlash2, kDataIn, buffer.get(), kPieceSize, address) !=
            kSuccess) {
            LogFailure(kMethod);
            text = "SPIFlash 2 read unsuccessfully.";
            return false;
        }
        if (std::memcmp(buffer.get(), image.data() + address, kPieceSize) != 0) {
            text = FormatGangText("SPIFlash 2 verify unsuccessfully.Address:0x%.8X, Size:0x%.8X", address,
                                  kPieceSize);
            return false;
        }
        const DWORD next = address + kPieceSize;
        if (next < kSPIFlash2Size) {
            page.ReportStatus(std::string(SPIFlash2Area(next)) + " Verifying", 1);
        }
        page.ReportProgress(Percent(next, kSPIFlash2Size));
    }
    text = "SPIFlash 2 Verifying successfully.";
    return true;
}

void CQuadrixK2XXCmd::UploadSPIFlash() {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::UploadSPIFlash";
    MethodLog log(kMethod);
    sGangPage& page = Page();
    std::unique_ptr<platform::NamedMutex::ScopedLock> lock;
    if (page.pMutex != nullptr) {
        lock =
            std::make_unique<platform::NamedMutex::ScopedLock>(*page.pMutex, std::chrono::milliseconds(2000));
        if (!*lock) {
            page.ShowStatus("Already other process access", sGangPage::kRed);
            return;
        }
    }
    page.EnableControls(false);
    page.ShowStatus("", sGangPage::kGreen);
    std::string text;
    bool ok = false;
    if (OpenDevice() != kSuccess) {
        text = "Open Device Fail!!!";
    } else {
        ok = UploadToFile(page.strUploadFile, text);
    }
    CloseDevice();
    page.ShowStatus(text, ok ? sGangPage::kGreen : sGangPage::kRed);
    page.EnableControls(true);
}

bool CQuadrixK2XXCmd::UploadToFile(const std::string& path, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixK2XXCmd::UploadSPIFlash";
    sGangPage& page = Page();
    const bool flash1 = page.bUploadSPIFlash1;
    const bool flash2 = page.bUploadSPIFlash2;
    // Both flashes into one file would leave only flash 2's data in it.
    if (flash1 && flash2) {
        text =
            FormatGangText("Upload to %s refused: SPIFlash1 and SPIFlash2 are both selected", path.c_str());
        return false;
    }
    // The data go to a temporary file that replaces the target only when the whole upload worked.
    platform::SafeFileWriter file(path);
    if ((!flash1 && !flash2) || !file.Open()) {
        if (!file.Error().empty()) {
            GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, kMethod, file.Error().c_str());
        }
        text = FormatGangText("Create File to %s Fail!!!", path.c_str());
        return false;
    }
    page.ReportStatus("Upload data to file", 1);
    BusyScope busy(page);
    page.ResetProgress();
    Block buffer = Allocate(kPieceSize);
    if (!buffer) {
        text = FormatGangText("%s, cannot allocate the %u-byte data buffer", kMethod, kPieceSize);
        return false;
    }
    const DWORD length = page.dwUploadLength;
    for (DWORD offset = 0; offset < length;) {
        const DWORD piece = NextPiece(length - offset, kPieceSize);
        const DWORD address = page.dwUploadStart + offset;
        if (flash1 && SendScsiDataDirect(GetHandle(), kSubReadSPIFlash1, kDataIn, buffer.get(), piece,
                                         address) != kSuccess) {
            LogFailure(kMethod);
            text = "SPIFlash1 Read Fail!!!";
            return false;
        }
        if (flash2 && SendScsiDataDirect(GetHandle(), kSubReadSPIFlash2, kDataIn, buffer.get(), piece,
                                         address) != kSuccess) {
            LogFailure(kMethod);
            text = "SPIFlash2 Read Fail!!!";
            return false;
        }
        if (!file.Write(std::string_view(reinterpret_cast<const char*>(buffer.get()), piece))) {
            text = "Flash Write Middle File Fail!!!";
            return false;
        }
        offset += piece;
        page.ReportProgress(Percent(offset, length));
    }
    if (!file.Commit()) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, kMethod, file.Error().c_str());
        text = "Flash Write Middle File Fail!!!";
        return false;
    }
    text = FormatGangText("Store File to %s Success!!!", CGangSourceFile::NamePart(path).c_str());
    return true;
}
