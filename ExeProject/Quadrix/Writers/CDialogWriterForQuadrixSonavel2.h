// The writer page of the M4 gang box (the Sonavel2 gang page). It checks the region files of a
// run against the chip's limits (asked of the outside chip-information manager), builds one
// send-buffer file - an information block with the regions' CRC-32 values, then the LDROM, APROM,
// DataFlash and SPI-flash files, each padded to its aligned size - and writes it into the box's
// SPI flash by 4 KB sectors, verifying it after.
//
// The window's worker runs command 1 (download) and 2 (the connection check); 3 is taken and does
// nothing; the page has no firmware update and no upload. A console run calls RunOperation on its
// own thread.
#pragma once

#include "IVantryManager.h"
#include "Platform/DynamicLibrary.h"
#include "Platform/WinTypes.h"
#include "Writers/CSonavelGangPage.h"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CGangSourceFile;

namespace platform {
class SafeFileWriter;
}

class CDialogWriterForQuadrixSonavel2 : public CSonavelGangPage {
public:
    static constexpr DWORD kInfoBlockSize = 0x4000;
    static constexpr DWORD kSendBufferAlign = 4096;
    static constexpr DWORD kMaxCrcBlocks = 128;
    static constexpr DWORD kFileReadPiece = 0x10000;
    static constexpr int kOpenAttempts = 5;
    static constexpr DWORD kOpenRetryMs = 1000;
    static constexpr const char* kSendBufferName = "Temp_PrepareSendBuffer.bin";
    static constexpr const char* kVendorName = "Veltrane";
    // Series whose chips this page programs.
    static constexpr std::array<int32_t, 10> kSupportSeries = {
        0x500002, 0x500003, 0x400002, 0x100001, 0x100006, 0x600002, 0x600003, 0x600004, 0x600005, 0x600006};

    // The four regions, in the order the files are checked.
    enum RegionIndex { kSPIFlash = 0, kAPROM = 1, kDataFlash = 2, kLDROM = 3, kRegionCount = 4 };
    struct sRegion {
        bool On = false;
        std::string Path;
        DWORD FileSize = 0;
        // The file's size raised to the region's alignment; 0 for a row that is off.
        DWORD AlignedSize = 0;
        DWORD BlockSize = 0;
        DWORD TotalCRC = 0;
        // One CRC-32 per block, 4 little-endian bytes each.
        std::vector<BYTE> BlockCRCs;
    };

    CDialogWriterForQuadrixSonavel2();
    ~CDialogWriterForQuadrixSonavel2() override;
    CDialogWriterForQuadrixSonavel2(const CDialogWriterForQuadrixSonavel2&) = delete;
    CDialogWriterForQuadrixSonavel2& operator=(const CDialogWriterForQuadrixSonavel2&) = delete;

    // ---- Page operations ----
    // Set-up once the window exists: the worker starts in the writer mode that shows this page.
    void InitializeDialog() override;
    void StopAll() override;
    // The configuration words of a console run into the chip page record of the current series.
    void SetConfigWords(DWORD config0, DWORD config1);

    // ---- Worker ----
    void RunCommand(int command);
    // Command 1: the send buffer checked, built, written and verified. 1 or 0.
    int DoDownloadProcess() override;
    // Command 2: the M4 box's connection check under the page's lock.
    void CheckConnectionProcess();

    // ---- The send buffer ----
    // Fills the information block and every region that is on (sizes, CRCs); the messages of all
    // failing rows are joined into `text`.
    bool CheckProgramFiles(std::string& text);
    // Writes the send-buffer file from the checked regions.
    bool WritePrepareSendBuffer(std::string& text);
    // <StoreData folder>/Temp_PrepareSendBuffer.bin
    static std::string SendBufferPath();
    std::span<const BYTE> InfoBlock() const { return m_infoBlock; }
    const sRegion& Region(RegionIndex index) const { return m_regions[index]; }
    // The CRC report lines of code 5 (regions whose size is not 0).
    std::string CrcReportText() const;

    // CRC-32 (reflected, polynomial 0xEDB88320), as zlib computes it.
    static DWORD CRC32(std::span<const BYTE> bytes);
    // One CRC per block of `blockSize` bytes over the file, the last block padded with 0xFF.
    bool GetFileCRCBlock(const std::string& path, DWORD blockSize, std::vector<BYTE>& crcs,
                         std::string& text);
    // One CRC over `totalLength` bytes: the file (never more than that) padded with 0xFF.
    bool GetFileTotalCRCBlock(const std::string& path, DWORD totalLength, DWORD& crc, std::string& text);

    // ---- Window ----
    // Told (WM_USER+2, 0, 0) when the connection check has looked for the box.
    void SetOpenNotifyWindow(HWND window) { m_frame.Page().hOpenNotifyWnd = window; }

private:
    // The judge step: the files checked against the chip and the send buffer built; false with
    // the refusal.
    bool JudgeRun(std::string& text);
    bool DownloadSteps();
    bool ConfigWords(sVantryConfigWords& words) const;
    // Loads the manager library and makes the manager, once; false while either is missing.
    IVantryManager* Manager();
    bool CheckRegion(RegionIndex index, DWORD limit, const char* notExist, const std::string& tooBig,
                     std::string& text);
    void FillInfoBlock(const sVantryChipRecord& record, const sVantryConfigWords& words);
    // Opens a file to read, trying five times a second apart.
    bool OpenWithRetry(CGangSourceFile& file, const std::string& path, std::string& text);
    bool WriteBuffer(platform::SafeFileWriter& out, const sRegion& region, std::string& text);

    std::array<BYTE, kInfoBlockSize> m_infoBlock{};
    std::array<sRegion, kRegionCount> m_regions{};
    platform::DynamicLibrary m_chipInfoLibrary;
    IVantryManager* m_pManager = nullptr;
};
