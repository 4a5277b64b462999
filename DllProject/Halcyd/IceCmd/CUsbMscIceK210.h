// The emulator box's command set: one typed operation per vendor command, each checking the box's
// short reply and throwing CUsbMscExcp with its own code when the reply is not the expected one.
// Also the box's settings (firmware file, fast download, the command log), the firmware upgrade
// steps and the flash page writer over Flash Upload, Flash Download and Page Erase.
//
// A data command and the Read Echo that answers for it, and a command and its status read, go as
// one unit under the transport's lock, so no other thread's command falls between them.
#pragma once

#include "IceCmd/C_FlashPageWriter.h"
#include "Transport/CUsbMsc.h"

#include <array>
#include <string>

class C_ItemProperty;

class CUsbMscIceK210 : public CUsbMsc {
public:
    static constexpr const char* kProduct = "DIR-AZO V1.1";
    static constexpr const char* kVendor = "veltRane";
    static constexpr const char* kChipModel = "K210";
    static constexpr DWORD kTimeoutSeconds = 5;

    // Bounds of the box's memories.
    static constexpr DWORD kRamSize = 0xF00;
    static constexpr DWORD kSfrSize = 0x100;
    static constexpr DWORD kCodeFlashEnd = 0x200200;
    static constexpr DWORD kFirmwareBufferSize = 0xF000;
    static constexpr DWORD kFastDownloadBit = 0x800000;

    // Command codes.
    enum : BYTE {
        kRamDownload = 0xA0,
        kRamUpload = 0xA1,
        kReadStatus = 0xA2,
        kSfrDownload = 0xA3,
        kSfrUpload = 0xA4,
        kFreeRun = 0xA5,
        kStepRun = 0xA6,
        kProgramReset = 0xA7,
        kStopRun = 0xA8,
        kBreakRun = 0xA9,
        kReadVersion = 0xAA,
        kReadId = 0xAB,
        kIceOnline = 0xAD,
        kSetReset = 0xAE,
        kExitIce = 0xAF,
        kRamConfig = 0xC2,
        kRomConfig = 0xC3,
        kSetBreakpoint = 0xC4,
        kBreakpointEnable = 0xC5,
        kClearTraceBuffer = 0xC6,
        kSetIsck1 = 0xC7,
        kSetIsck = 0xC8,
        kBypass = 0xC9,
        kCodeRead = 0xCA,
        kReadEcho = 0xCB,
        kFlashDownload = 0xCC,
        kFlashUpload = 0xCD,
        kPageErase = 0xCE,
        kChipErase = 0xCF,
        kFirmwareWrite = 0xE0,
        kFirmwareRead = 0xE1,
        kFirmwareProgram = 0xE2,
        kEcho = 0xE3,
        kReadValue = 0xE4,
        kSpiId = 0x23,
        kSpiFlashRead = 0x30,
        kSpiFlashWrite = 0x32,
    };

    // `settings` is the chip's property object (or none); `settingsFile` is resolved against the
    // module folder (the driver's own unless given).
    CUsbMscIceK210(C_ItemProperty* settings, const char* settingsFile, std::string moduleFolder = {});
    void SetParameterWord(DWORD word) override;
    ~CUsbMscIceK210() override;
    // Reads the box settings and the command-log settings; runs once after opening.
    virtual void Init();

    DWORD FindIce(const char* product = nullptr);

    void ExitIceMode();
    WORD ReadId();
    DWORD ReadVersion(BYTE& boardId);
    void IceOnline(DWORD value);
    void ChipRamConfiguration(const BYTE bytes[2]);
    void ChipRomConfiguration(const BYTE bytes[9]);
    // The status byte of a checked read; the raw 16 bits (byte 0 low) of an unchecked one.
    BYTE ReadStatus();
    WORD ReadRawStatus();
    void ProgramReset();
    void StepRun();
    void StopRun();
    void FreeRun();
    void BreakRun();
    void ClearTBuf();
    void EnableHWBreakPoint(WORD mask);
    void SetAddressHWBreakPoint(BYTE index, DWORD address);
    void SetMultiTimeHWBreakPoint(BYTE index, DWORD address, BYTE count);
    void SetSingleTimeHWBreakPoint(BYTE index, DWORD address, BYTE b1, BYTE b2, BYTE b3);
    void ChipErase();
    void SetSpi0BypassMode();
    DWORD GetSpiId();
    void SetReset(DWORD value);
    void SetIsck(DWORD value);
    void SetIsck1(DWORD value);
    void RamDownload(DWORD address, BYTE value);
    void SfrDownload(DWORD address, BYTE value, bool check);
    void RamUpload(DWORD address, BYTE* destination, DWORD length);
    void SfrUpload(DWORD address, BYTE* destination, DWORD length);
    void CodeRead(DWORD address, BYTE* destination, DWORD length);
    void FlashDownload(const BYTE* data, DWORD length, DWORD address);
    void FlashUpload(BYTE* destination, DWORD length, DWORD address);
    void PageErase(DWORD address);
    void SpiFlashRead(BYTE* destination, DWORD length, DWORD address);
    void SpiFlashWrite(const BYTE* data, DWORD length, DWORD address);
    void FirmwareBufferWrite(DWORD offset, const BYTE* data, DWORD length);
    void FirmwareBufferRead(DWORD offset, BYTE* destination, DWORD length);
    void ProgramFirmware();
    void Echo(DWORD value);
    DWORD ReadValue();

    // Reads the checked status up to `tries` times, 10 ms apart, until it is neither running
    // (0x01) nor stopped (0xFE); throws 0x251105B4 after the last try.
    BYTE WaitStatus(int tries);
    BYTE ResetAndStatus();
    BYTE StepAndStatus();
    BYTE StopAndStatus();
    int EnterBypassMode();
    int ReturnToIceMode();

    DWORD GetFwFileVersion();
    void DownloadFirmware(bool verify);

    const char* ChipModelName() const { return kChipModel; }
    C_FlashPageWriter& FlashWriter() { return m_flashWriter; }
    const std::string& SettingsPath() const { return m_settingsPath; }
    const std::string& ErrorTextPath() const { return m_errorTextPath; }
    const std::string& FirmwarePath() const { return m_firmwarePath; }
    int FastDownload() const { return m_fastDownload; }
    DWORD LastIceOnline() const { return m_lastIceOnline; }
    const std::string& ModuleFolder() const { return m_moduleFolder; }

private:
    using Reply = std::array<BYTE, 8>;
    // A control command read into the reply buffer; the copy is taken under the transport's lock,
    // since the session's runner shares the buffer.
    Reply Control(BYTE code, DWORD length, DWORD word = 0);
    Reply ControlBytes(BYTE code, const BYTE* parameters, DWORD count);
    void ExpectPair(const Reply& reply, BYTE first, BYTE second, DWORD code, const char* name = nullptr,
                    const char* message = nullptr);
    // Reads through a data command and checks the echo that follows it.
    void UploadWithEcho(BYTE code, DWORD address, BYTE* destination, DWORD length, DWORD badEcho);
    void SmallUpload(BYTE code, DWORD limit, DWORD address, BYTE* destination, DWORD length);
    // The whole firmware file; false with a text that names the file and why it cannot be read.
    bool ReadFirmwareFile(std::string& image, std::string& error) const;

    BYTE m_reply[8] = {};
    std::string m_moduleFolder;
    std::string m_settingsPath;
    std::string m_errorTextPath;
    std::string m_firmwarePath;
    int m_fastDownload = 0;
    DWORD m_lastIceOnline = 0;
    C_FlashPageWriter m_flashWriter;
};
