/*
 * Erases, writes and verifies the SPI flash of one gang box from a file, on top of the transport
 * and step routines of the base class. Each flash step opens the file by its path again and
 * reports through a bool and a text. Erase drives its own loop over sectors, while write and
 * verify hand their texts and piece size to shared base class routines. The methods do not call
 * one another: the caller has to erase before it writes, because programming SPI flash can clear
 * bits but not set them.
 */
#include "Links/CQuadrixM4Cmd.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Settings/ProgramHelpers.h"

#include "Common/Log/GetAppLogger.h"

#include <optional>

namespace {

// Sub-commands travel in CDB byte 1; the erase reply must echo this value in its own byte 1.
constexpr BYTE kSubEraseSector = 0x28;
constexpr BYTE kSubReadSPIFlash = 0x30;

} // namespace

CQuadrixM4Cmd::CQuadrixM4Cmd() : CQuadrixGangCmd("CQuadrixM4Cmd", kProductString) {}

CQuadrixM4Cmd::~CQuadrixM4Cmd() = default;

// The reply buffer must hold 16 bytes. It is filled only when the code is kSuccess, so callers
// look at the code before the bytes.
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
    CGangSourceFile file;
    if (!file.Open(path)) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, kMethod, file.Error().c_str());
        text = file.Missing()
                   ? FormatString("File is not exist!!!\n%.*s", static_cast<int>(path.size()), path.data())
                   : std::string("File Size is unknown!!!");
        return false;
    }
    const uint64_t length = file.Size();
    // The largest length let through is 0xFFFFF000. One byte more would round up to 0x100000000,
    // which the DWORD below would cut to 0.
    if (length > 0x100000000ull - kSectorSize) {
        text = FormatString("%s, the file %.*s is larger than any SPI flash", kMethod,
                            static_cast<int>(path.size()), path.data());
        return false;
    }
    // Rounds up to whole sectors: 5000 bytes give (5000 + 4095) / 4096 = 2 sectors, so 8192;
    // exactly 4096 stays 4096.
    const auto eraseSize = static_cast<DWORD>((length + kSectorSize - 1) / kSectorSize * kSectorSize);
    StepScope step(page, "Erase Sector...");
    // The piece length is ignored, because one command erases one sector and carries just its
    // address.
    const bool erased = ForEachPiece(eraseSize, kSectorSize, [&](DWORD address, DWORD) {
        BYTE reply[4] = {};
        const int result =
            SendScsiCommand(GetHandle(), kSubEraseSector, kDataIn, reply, sizeof(reply), address);
        // kSuccess from the transport says only that four bytes arrived. The sector counts as
        // erased when they hold the tag, the echoed sub-command and a zero in byte 2.
        if (result == kSuccess && reply[0] == kReplyTag && reply[1] == kSubEraseSector && reply[2] == 0) {
            return true;
        }
        // After a good transfer the transport has no error text for this command, so the reply
        // bytes are logged instead.
        if (result == kSuccess) {
            GetAppLogger()->LogAt("%s, %d %d %d", 1, __FILE__, __LINE__, kMethod, reply[0], reply[1],
                                  reply[2]);
        } else {
            LogFailure(kMethod);
        }
        text = "Erase Sector Fail!!!";
        return false;
    });
    if (!erased) {
        return false;
    }
    text = "Erase All Sector Success!!!";
    return true;
}

bool CQuadrixM4Cmd::WriteSPIFlash(std::string_view path, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixM4Cmd::WriteSPIFlash";
    MethodLog log(kMethod);
    // The page shows an empty send buffer as a whole transfer.
    return WriteSPIFlashFile(kMethod, path, std::nullopt, "Temp_SPIFlashWrite", /*reportEmptyAsDone=*/true,
                             text);
}

bool CQuadrixM4Cmd::ReadSPIFlash(std::string_view path, std::string& text) {
    static constexpr const char* kMethod = "CQuadrixM4Cmd::ReadSPIFlash";
    // Describes the verify as data for the base class: command, direction, piece size and a text
    // for each way it can fail.
    static constexpr SPIFlashFileStep kStep{.pass = {.method = kMethod,
                                                     .subCommand = kSubReadSPIFlash,
                                                     .direction = kDataIn,
                                                     .pieceSize = kVerifyPieceSize,
                                                     .readFail = "SPIFlash Data Read Fail!!!",
                                                     .copyFail = "Write Temp_SPIFlashVerify File Fail!!!",
                                                     .boxFail = "SPIFlash Memory Read Fail!!!",
                                                     .mismatch = "SPIFlash Verify Fail!!!"},
                                            .status = "Verify SPIFlash Sector...",
                                            .copyName = "Temp_SPIFlashVerify",
                                            .success = "SPIFlash File Verify Success!!!"};
    MethodLog log(kMethod);
    return RunSPIFlashFileStep(kStep, path, std::nullopt, text);
}
