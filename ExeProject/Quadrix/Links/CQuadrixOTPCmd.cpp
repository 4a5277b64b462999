/*
 * Writes and verifies the SPI flash of one gang box from a file at a chosen start address, and
 * switches the supplies of two sockets. Both flash steps run through one routine that checks the
 * file, the address range and the buffer before it starts the pass, and differ in the pass table
 * they use. The six supply switches likewise share one short command and differ in its
 * sub-command. Flash steps report a bool with a text, supply switches a transport result code.
 */
#include "Links/CQuadrixOTPCmd.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"

#include "Common/Log/GetAppLogger.h"

namespace {

constexpr BYTE kSubSPIFlashId = 0x23;
constexpr BYTE kSubReadSPIFlash = 0x30;
constexpr BYTE kSubWriteSPIFlash = 0x32;

} // namespace

CQuadrixOTPCmd::CQuadrixOTPCmd() : CQuadrixGangCmd("CQuadrixOTPCmd", kProductString) {}

// Runs ahead of the base class destructors, so the drive is let go while this class's part of the
// object still exists.
CQuadrixOTPCmd::~CQuadrixOTPCmd() {
    CloseDevice();
}

void CQuadrixOTPCmd::GetFirmwareVersion() {
    CheckConnection("CQuadrixOTPCmd::GetFirmwareVersion");
}

int CQuadrixOTPCmd::GetSPIFlashDeviceID(std::string& text) {
    return ReadSPIFlashId(kSubSPIFlashId, text, "CQuadrixOTPCmd::GetSPIFlashDeviceID");
}

// A failed read sets the line to empty, so the id of an earlier box does not stay on the page.
void CQuadrixOTPCmd::FillIdLines(sGangPage& page) {
    std::string id;
    page.strSPIFlash1Line = GetSPIFlashDeviceID(id) == kSuccess ? "SPIFlash ID: " + id : "";
}

bool CQuadrixOTPCmd::WriteSPIFlash(std::string_view title, std::string_view path, DWORD start,
                                   std::string& text) {
    return MoveSPIFlash(true, title, path, start, text);
}

bool CQuadrixOTPCmd::ReadSPIFlash(std::string_view title, std::string_view path, DWORD start,
                                  std::string& text) {
    return MoveSPIFlash(false, title, path, start, text);
}

// The title serves twice: as the status while the step runs and as the start of the success text,
// so "Verify" ends as "Verify success".
bool CQuadrixOTPCmd::MoveSPIFlash(bool write, std::string_view title, std::string_view path, DWORD start,
                                  std::string& text) {
    // Unlike the M0 box's steps, the write goes to the box whatever the "Download" option says.
    static constexpr PiecePass kWritePass{.method = "CQuadrixOTPCmd::WriteSPIFlash",
                                          .subCommand = kSubWriteSPIFlash,
                                          .direction = kDataOut,
                                          .readFail = "read file fail",
                                          .readShort = "read file size is not match",
                                          .boxFail = "program flash fail, address:0x%X, size:0x%X"};
    static constexpr PiecePass kVerifyPass{.method = "CQuadrixOTPCmd::ReadSPIFlash",
                                           .subCommand = kSubReadSPIFlash,
                                           .direction = kDataIn,
                                           .readFail = "read file fail",
                                           .readShort = "read file size is not match",
                                           .boxFail = "read flash data fail, address:0x%X, size:0x%X",
                                           .mismatch = "verify flash data fail, address:0x%X, size:0x%X"};
    // The tables are constant, so the call works on a copy and sets its own start address there.
    PiecePass pass = write ? kWritePass : kVerifyPass;
    pass.start = start;
    const char* method = pass.method;
    MethodLog log(method);
    const std::string name = CGangSourceFile::NamePart(path);
    CGangSourceFile file;
    if (!file.Open(path)) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, file.Error().c_str());
        text = FormatString(file.Missing() ? "%s file is not exist." : "%s file open fail.", name.c_str());
        return false;
    }
    StepScope step(Page(), title);
    const uint64_t fileLength = file.Size();
    // An empty file is an error for both directions here, whereas the M4 box's write asks for it
    // to be reported as done.
    if (fileLength == 0) {
        text = FormatString("%s file size is 0.", name.c_str());
        return false;
    }
    // Keeps start plus length within 32 bits: from 0xFFFFF000 at most 0xFFF bytes are accepted. It
    // also makes the narrowing to DWORD below lossless.
    if (fileLength > 0xFFFFFFFFu - start) {
        text = FormatString("%s, %s does not fit in the SPI flash from 0x%X", method, name.c_str(), start);
        return false;
    }
    const auto length = static_cast<DWORD>(fileLength);
    // One piece of 0x4000 bytes is enough for a file of any accepted length; the block is freed on
    // each way out.
    Block flash = Allocate(kPieceSize);
    if (!flash) {
        text = FormatString("%s, cannot allocate the %u-byte data buffer", method, kPieceSize);
        return false;
    }
    // On failure the text stays as the pass left it, so nothing may overwrite it here.
    if (!RunPiecePass(pass, file, length, flash.get(), nullptr, text)) {
        return false;
    }
    text = FormatString("%.*s success", static_cast<int>(title.size()), title.data());
    return true;
}

// The shift by 24 puts the switch into the most significant argument byte, which the default byte
// order sends first: 1 becomes 0x01000000 and CDB bytes 2-5 read 01 00 00 00.
int CQuadrixOTPCmd::SetSupply(BYTE subCommand, BYTE on) {
    // SendScsiCommand would return the same code for a null handle, but would also store and log
    // an error text.
    if (GetHandle() == nullptr) {
        return kBadArgument;
    }
    BYTE reply[16] = {};
    // The switch goes in CDB byte 2 alone.
    const int result =
        SendScsiCommand(GetHandle(), subCommand, kDataIn, reply, sizeof(reply), static_cast<DWORD>(on) << 24);
    if (result != kSuccess) {
        return result;
    }
    // The box answers with the sub-command raised by 0x10: 0x3A expects 0x4A, the letter J. The
    // sum is computed as int, so it cannot wrap in a byte.
    return reply[0] == subCommand + 0x10 ? kSuccess : kUnexpectedReply;
}

// Socket A uses 0x3A to 0x3C and socket B the same order from 0x3D, so each B command is its A
// counterpart plus 3. Each call switches one supply; the sequence between them is up to the
// caller.
int CQuadrixOTPCmd::SetVA(BYTE on) {
    return SetSupply(0x3A, on);
}

int CQuadrixOTPCmd::SetVPPA(BYTE on) {
    return SetSupply(0x3B, on);
}

int CQuadrixOTPCmd::SetVDDA(BYTE on) {
    return SetSupply(0x3C, on);
}

int CQuadrixOTPCmd::SetVB(BYTE on) {
    return SetSupply(0x3D, on);
}

int CQuadrixOTPCmd::SetVPPB(BYTE on) {
    return SetSupply(0x3E, on);
}

int CQuadrixOTPCmd::SetVDDB(BYTE on) {
    return SetSupply(0x3F, on);
}
