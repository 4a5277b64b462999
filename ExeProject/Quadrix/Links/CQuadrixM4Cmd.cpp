#include "Links/CQuadrixM4Cmd.h"

#include "Links/CGangSourceFile.h"
#include "Links/CStoreTempFile.h"
#include "Links/GangText.h"
#include "Writers/WriterHelpers.h"

#include "Common/Log/GetAppLogger.h"

#include <cstring>

namespace {

constexpr BYTE kSubEraseSector = 0x28;
constexpr BYTE kSubReadSPIFlash = 0x30;
constexpr BYTE kSubWriteSPIFlash = 0x32;

} // namespace

CQuadrixM4Cmd::CQuadrixM4Cmd() : CQuadrixGangCmd("CQuadrixM4Cmd", kProductString) {}

CQuadrixM4Cmd::~CQuadrixM4Cmd() = default;

int CQuadrixM4Cmd::SendIdentityCommand(platform::IScsiDevice* handle, BYTE* reply) {
    return SendScsiCommand(handle, kIdentityCommand, kDataIn, reply, 16, 0);
}

void CQuadrixM4Cmd::GetFirmwareVersion() {
    CheckConnection("CQuadrixM4Cmd::GetFirmwareVersion");
}

void CQuadrixM4Cmd::AfterCheckScan() {
    const sGangPage& page = Page();
    if (page.hOpenNotifyWnd != nullptr && !sGangPage::IsConsole()) {
        SendMessageA(page.hOpenNotifyWnd, sGangPage::kOpenNotifyMessage, 0, 0);
    }
}

bool CQuadrixM4Cmd::EraseSPIFlash4K(std::string_view path, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixM4Cmd::EraseSPIFlash4K";
    MethodLog log(kMethod);
    sGangPage& page = Page();
    if (!CGangSourceFile::Exists(path)) {
        text = FormatGangText("File is not exist!!!\n%.*s", static_cast<int>(path.size()), path.data());
        return false;
    }
    uint64_t length = 0;
    if (!QueryFileLength(path, length)) {
        text = "File Size is unknown!!!";
        return false;
    }
    if (length > 0x100000000ull - kSectorSize) {
        text = FormatGangText("%s, the file %.*s is larger than any SPI flash", kMethod,
                              static_cast<int>(path.size()), path.data());
        return false;
    }
    const uint64_t eraseSize = (length + kSectorSize - 1) / kSectorSize * kSectorSize;
    page.ReportStatus("Erase Sector...", 1);
    BusyScope busy(page);
    page.ResetProgress();
    for (uint64_t address = 0; address < eraseSize; address += kSectorSize) {
        BYTE reply[4] = {};
        const int result = SendScsiCommand(GetHandle(), kSubEraseSector, kDataIn, reply, sizeof(reply),
                                           static_cast<DWORD>(address));
        if (result != kSuccess || reply[0] != kReplyTag || reply[1] != kSubEraseSector || reply[2] != 0) {
            if (result == kSuccess) {
                GetAppLogger()->LogAt("%s, %d %d %d", 1, __FILE__, __LINE__, kMethod, reply[0], reply[1],
                                      reply[2]);
            } else {
                LogFailure(kMethod);
            }
            text = "Erase Sector Fail!!!";
            return false;
        }
        page.ReportProgress(Percent(address + kSectorSize, eraseSize));
    }
    text = "Erase All Sector Success!!!";
    return true;
}

bool CQuadrixM4Cmd::WriteSPIFlash(std::string_view path, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixM4Cmd::WriteSPIFlash";
    MethodLog log(kMethod);
    sGangPage& page = Page();
    if (!CGangSourceFile::Exists(path)) {
        text = "SPIFlash File is not exist!!!";
        return false;
    }
    uint64_t fileLength = 0;
    if (!QueryFileLength(path, fileLength) || fileLength > 0xFFFFFFFFu) {
        text = "SPIFlash File Size is unknown!!!";
        return false;
    }
    const auto length = static_cast<DWORD>(fileLength);
    CStoreTempFile copy(StoreDataFolder(), "Temp_SPIFlashWrite", StoreMiddleData());
    CGangSourceFile file;
    if (!file.Open(path)) {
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
        if (IsDownloadOn() && SendScsiDataDirect(GetHandle(), kSubWriteSPIFlash, kDataOut, buffer.get(),
                                                 piece, offset) != kSuccess) {
            LogFailure(kMethod);
            text = "SPIFlash Programming Fail!!!";
            return false;
        }
        offset += piece;
        page.ReportProgress(Percent(offset, length));
    }
    if (length == 0) {
        page.ReportProgress(Percent(0, 0));
    }
    text = "SPIFlash Programming Success!!!";
    return true;
}

bool CQuadrixM4Cmd::ReadSPIFlash(std::string_view path, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixM4Cmd::ReadSPIFlash";
    MethodLog log(kMethod);
    sGangPage& page = Page();
    if (!CGangSourceFile::Exists(path)) {
        text = "SPIFlash File is not exist!!!";
        return false;
    }
    uint64_t fileLength = 0;
    if (!QueryFileLength(path, fileLength) || fileLength > 0xFFFFFFFFu) {
        text = "SPIFlash File Size is unknown!!!";
        return false;
    }
    const auto length = static_cast<DWORD>(fileLength);
    CStoreTempFile copy(StoreDataFolder(), "Temp_SPIFlashVerify", StoreMiddleData());
    CGangSourceFile file;
    if (!file.Open(path)) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, kMethod, file.Error().c_str());
        text = "Open SPIFlash File fail!!!";
        return false;
    }
    page.ReportStatus("Verify SPIFlash Sector...", 1);
    BusyScope busy(page);
    page.ResetProgress();
    Block expected = Allocate(kVerifyPieceSize);
    Block actual = Allocate(kVerifyPieceSize);
    if (!expected || !actual) {
        text = FormatGangText("%s, cannot allocate the %u-byte data buffers", kMethod, kVerifyPieceSize);
        return false;
    }
    for (DWORD offset = 0; offset < length;) {
        const DWORD piece = NextPiece(length - offset, kVerifyPieceSize);
        size_t read = 0;
        if (!file.Read(expected.get(), piece, read) || read != piece) {
            text = "SPIFlash Data Read Fail!!!";
            return false;
        }
        if (SendScsiDataDirect(GetHandle(), kSubReadSPIFlash, kDataIn, actual.get(), piece, offset) !=
            kSuccess) {
            LogFailure(kMethod);
            text = "SPIFlash Memory Read Fail!!!";
            return false;
        }
        std::string copyError;
        if (copy.Write(actual.get(), piece, copyError) != 1) {
            text = "Write Temp_SPIFlashVerify File Fail!!!";
            return false;
        }
        if (std::memcmp(expected.get(), actual.get(), piece) != 0) {
            text = "SPIFlash Verify Fail!!!";
            return false;
        }
        offset += piece;
        page.ReportProgress(Percent(offset, length));
    }
    text = "SPIFlash File Verify Success!!!";
    return true;
}
