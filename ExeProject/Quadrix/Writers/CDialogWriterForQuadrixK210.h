// The writer page of the K210 gang box. SPI flash 1 of the box takes the user's SPI-flash data as
// they are; SPI flash 2 takes a 0x220000-byte image the page builds from the object file (APROM,
// LDROM, configuration) with an information block that tells the box what to program into each
// chip. The page checks the box and offers newer box firmware shipped beside the program, updates
// it, and uploads either flash into a file.
//
// Start prepares the data on the window thread (object, package or merged object, SPI-flash file,
// checksums) and hands them to the worker with command 1 as the run's own data; the worker runs
// the frame's commands (1 download, 2 firmware check, 3 firmware update, 4 upload).
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Dialogs/CMyEdit.h"
#include "Links/CK210OnlineICECmd.h"
#include "Links/CQuadrixK210Cmd.h"
#include "Platform/WinTypes.h"
#include "Writers/CWriterPageFrame.h"
#include "Writers/sPrepareData.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

class CDialogWriterForQuadrixK210 : public CMyDialog {
public:
    static constexpr DWORD kImageSize = 0x220000;
    static constexpr DWORD kInfoOffset = 0x200000;
    static constexpr DWORD kInfoSize = 0x1000;
    static constexpr DWORD kLDROMOffset = 0x201000;
    // The room of each area of the image: a part never runs into the next area.
    static constexpr DWORD kAPROMRoom = kInfoOffset;
    static constexpr DWORD kLDROMRoom = kImageSize - kLDROMOffset;
    // Rows of the program-mode list (ProgramOption).
    static constexpr int kProgramAllData = 0;
    static constexpr int kProgramBootLoaderOnly = 1;

    // What Start prepared for one download run.
    struct sPrepared {
        sPrepareData Data;
        // SPI-flash data belong to the run: the SPI-flash row is on, or the object brought them.
        bool bSPIFlashPresent = false;
        // Why the SPI-flash file gave no data: the file and the reason (empty when it gave some).
        std::string SpiFlashProblem;
    };

    CDialogWriterForQuadrixK210();
    ~CDialogWriterForQuadrixK210() override;
    CDialogWriterForQuadrixK210(const CDialogWriterForQuadrixK210&) = delete;
    CDialogWriterForQuadrixK210& operator=(const CDialogWriterForQuadrixK210&) = delete;

    // ---- Page operations ----
    // Set-up once the window exists: the worker starts in the writer mode that shows this page.
    void InitializeDialog() override;
    void StopAll() override;

    // ---- Window ----
    // Start: checks the box first when the last check found none; else the options are read, the
    // data prepared and handed to the worker with command 1.
    void OnStart();
    void OnUpdateFW() { m_frame.OnUpdateFW(); }
    // Upload into `path`: the flash chosen and the size and start of the two upload edits, then
    // command 4.
    void OnUpload(std::string path);
    bool m_bUploadSPIFlash1 = true;
    CMyEdit m_UploadSizeEdit;
    CMyEdit m_UploadStartEdit;

    // The preparation of Start from the settings (window thread). False when the run must not
    // start (the object's configuration refuses boot-loader-only programming; said to the user).
    bool Prepare(sPrepared& prepared);

    // ---- Worker ----
    void RunCommand(int command);
    // Command 1 with the data Start prepared: under the page's lock, the erase, SPI flash 1 and
    // the SPI flash 2 image. 1 or 0.
    int DoDownloadProcess(const sPrepared& prepared);
    // Command 4: the chosen flash into the upload file. 1 or 0.
    int DoUploadProcess();
    // Command 2: the box check and the firmware offer.
    void CheckFirmwareProcess();

    // The SPI flash 2 image for the prepared data (every byte 0xFF where nothing was put); false
    // with the text that refuses it.
    bool BuildSPIFlash2Image(const sPrepared& prepared, std::vector<BYTE>& image, std::string& text);

    CWriterPageFrame& Frame() { return m_frame; }
    CQuadrixK210Cmd& K210Cmd() { return m_K210Cmd; }

private:
    // The judge step: the object checked and the chip image built; false with the refusal.
    bool JudgeRun(const sPrepared& prepared, std::vector<BYTE>& image, std::string& text);
    bool DownloadSteps(const sPrepared& prepared, std::span<const BYTE> image);
    bool CheckObjectCompatible(std::string& text);
    bool EraseFlashes(std::string& text);
    // False with the text of a run whose SPI-flash data are missing.
    bool SpiFlashLoadFailed(const sPrepared& prepared, std::string& text);
    bool WriteSPIFlash1(const sPrepared& prepared, std::string& text);
    bool VerifySPIFlash1(const sPrepared& prepared, std::string& text);
    bool WriteSPIFlash2(std::span<const BYTE> image, std::string& text);
    bool VerifySPIFlash2(std::span<const BYTE> image, std::string& text);
    // The preparation's parts.
    bool BootLoaderRefused(const std::string& objectPath);
    void LoadPackage(const std::string& path, sPrepared& prepared);
    void LoadPlainObject(const std::string& path, WORD checksum, sPrepared& prepared);
    void BuildConfigData(const std::string& objectPath, WORD checksum, std::vector<BYTE>& config);

    CWriterPageFrame m_frame;
    CQuadrixK210Cmd m_K210Cmd;
    CK210OnlineICECmd m_ICECmd;
};
