// The writer page of the K2XX gang box (the Sonavel1 gang page). It programs plain binary files:
// the SPI-flash file into the box's SPI flash 1, and a 0x80000-byte SPI flash 2 image it builds
// from the APROM, DataFlash and LDROM files with an information block that tells the box what to
// program into each chip. It checks the box and offers newer box firmware shipped beside the
// program, updates it, and uploads either flash into a file.
//
// The window's worker runs the commands of the frame (1 download, 2 firmware check, 3 firmware
// update, 4 upload). A console run calls RunOperation on its own thread with the operations of
// its command line; the reports are then printed.
#pragma once

#include "Platform/WinTypes.h"
#include "Writers/CSonavelGangPage.h"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CGangSourceFile;

class CDialogWriterForQuadrixSonavel1 : public CSonavelGangPage {
public:
    static constexpr DWORD kImageSize = CQuadrixK2XXCmd::kSPIFlash2Size;
    static constexpr DWORD kLDROMOffset = 0x40000;
    static constexpr DWORD kInfoOffset = 0x60000;
    // Room of each area of the image.
    static constexpr DWORD kAPROMRoom = kLDROMOffset;
    static constexpr DWORD kLDROMRoom = kInfoOffset - kLDROMOffset;
    static constexpr DWORD kFileReadPiece = 0xFFFF;
    // The refusal of a run whose Data Flash row is ticked with no file chosen.
    static constexpr const char* kNoDataFlashFile =
        "No Data Flash file chosen: choose one in the Data Flash row or untick the row.";
    // Series whose chips this page programs.
    static constexpr std::array<int32_t, 5> kSupportSeries = {0x500001, 0x400001, 0x200001, 0x200002,
                                                              0x600001};

    CDialogWriterForQuadrixSonavel1();
    ~CDialogWriterForQuadrixSonavel1() override;
    CDialogWriterForQuadrixSonavel1(const CDialogWriterForQuadrixSonavel1&) = delete;
    CDialogWriterForQuadrixSonavel1& operator=(const CDialogWriterForQuadrixSonavel1&) = delete;

    // ---- Page operations ----
    // Set-up once the window exists: the worker starts in the writer mode that shows this page.
    void InitializeDialog() override;
    void StopAll() override;

    // The configuration words of a console run into the chip page record the current chip's
    // series reads (its fill from two words); series without words take none.
    void SetConfigWords(DWORD config0, DWORD config1);

    // ---- Worker ----
    void RunCommand(int command);
    // Command 1: under the page's lock, SPI flash 1 from the SPI-flash file, then the SPI flash 2
    // image. 1 or 0.
    int DoDownloadProcess() override;
    // Command 2: the box check and the firmware offer.
    void CheckFirmwareProcess();

    // ---- Steps of the download (1 with the success text, 0 with the failure text; a row that
    // is off passes without a text) ----
    bool LoadAPROM(std::string& text);
    bool LoadDataFlash(std::string& text);
    bool LoadLDROM(std::string& text);
    bool BuildInformationBlock(std::string& text);
    // The image being built (0xFF where nothing was put).
    std::span<const BYTE> Image() const { return m_image; }
    // Where the DataFlash file goes in the image: the address of the series' chip page.
    DWORD DataFlashStartAddress() const;

    // ---- Window ----
    void OnUpdateFW() { m_frame.OnUpdateFW(); }
    // Upload into `path` (".bin" added when it has another extension): the flash chosen and the
    // size and start of the two upload edits go to the page record, then command 4.
    void OnUpload(std::string path);
    // The upload choice (SPIFlash1 or SPIFlash2) and the two hexadecimal upload edits.
    bool m_bUploadSPIFlash1 = true;
    CMyEdit m_UploadSizeEdit;
    CMyEdit m_UploadStartEdit;

private:
    // Whether the run does anything at all (Download, Verify or Store Middle Data).
    static bool Works();
    // The judge step of a download: the files checked and the chip image (APROM, DataFlash,
    // LDROM, information block) built before the box is reached; false with the refusal.
    bool JudgeRun(std::string& text);
    // The box's steps: SPI flash 1 written and verified, then the chip image.
    bool DownloadSteps();
    // Copies the row's file into the image at `offset`; false with the texts of the row.
    struct FileTexts {
        const char* notExist;
        const char* sizeUnknown;
        const char* tooBig;
        const char* openFail;
        const char* readFail;
        const char* success;
    };
    static const FileTexts kAPROMTexts;
    static const FileTexts kDataFlashTexts;
    static const FileTexts kLDROMTexts;
    bool LoadFile(const std::string& path, DWORD offset, DWORD limit, const FileTexts& texts, DWORD& length,
                  std::string& text);
    // Opens the row's file and checks its length against `limit`; false with the row's text.
    static bool OpenFile(CGangSourceFile& file, const std::string& path, DWORD limit, const FileTexts& texts,
                         uint64_t& length, std::string& text);
    // The existence and size checks of every selected row, SPI flash 1 among them, before anything
    // is written; false with the first failing row's text.
    bool CheckFiles(std::string& text);
    // The Data Flash row's file is chosen and starts above the APROM's `apromLength` bytes; false
    // with the refusal's text.
    bool DataFlashStartFits(DWORD apromLength, std::string& text) const;
    void PreparePageRecord();

    std::vector<BYTE> m_image;
    DWORD m_dwAPROMLength = 0;
    DWORD m_dwDataFlashLength = 0;
    DWORD m_dwLDROMLength = 0;
    DWORD m_dwSPIFlashLength = 0;
};
