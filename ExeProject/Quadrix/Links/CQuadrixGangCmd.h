// What the four gang box command classes share on top of the disk transport (CScsiDiskLink): the
// drive scan with the identity command, the page they report to, the box check, the firmware
// update and the piece passes of the SPI-flash steps.
//
// An object is used by one thread at a time (the page's worker under the page's named mutex);
// it takes no lock of its own.
#pragma once

#include "Links/CScsiDiskLink.h"
#include "Links/sGangPage.h"
#include "Platform/Scsi/ScsiDevice.h"
#include "Platform/WinTypes.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class CGangSourceFile;
class CStoreTempFile;

class CQuadrixGangCmd : public CScsiDiskLink {
public:
    // Identity command of every gang box and the first two bytes of its answer.
    static constexpr BYTE kIdentityCommand = 0x22;

    // `className` names the class in the log; `productString` is the box's product string.
    CQuadrixGangCmd(const char* className, const char* productString);
    virtual ~CQuadrixGangCmd();
    CQuadrixGangCmd(const CQuadrixGangCmd&) = delete;
    CQuadrixGangCmd& operator=(const CQuadrixGangCmd&) = delete;

    // Scans the drives and keeps the first box of this class that answers the identity command.
    // 1 found, 0 not found, 4 no memory.
    int OpenDevice();
    // What a page shows when OpenDevice failed: "Already other process access" when a box of this
    // class was there but another process has it open (one box, one process), else
    // "Open Device Fail!!!".
    const char* OpenFailText() const;
    // The no-box line after a failed open, left out when the box is there but held by another
    // process: the busy text has said all there is.
    void ReportOpenFailure(int opened) const;
    // Lets the box go: handle back to "none", identity cleared.
    void CloseDevice();
    // The product string boxes of this class answer with.
    const char* GetClassProductString() const { return m_pszClassProduct; }

    // The page this object reports to; the page owns the object and outlives it. Without one the
    // object reports to a record of its own.
    void SetPage(sGangPage* page) { m_pPage = page; }
    sGangPage& Page() { return m_pPage != nullptr ? *m_pPage : m_ownPage; }

    // The gang boxes' one list of chip-changing commands (their sub-commands do not clash): the
    // SPI flashes the boxes program chips from, erased (0x27, 0x41 K210; 0x28 M4 sector) or
    // written (0x32 flash 1, 0x43 flash 2). The box's firmware (0x36), its reset (0x38) and the
    // OTP box's supplies (0x3A-0x3F) are not on it.
    static const char* ChangingOp(BYTE subCommand);

protected:
    const char* ChangingCommand(const BYTE* cdb) const override { return ChangingOp(cdb[1]); }

    // Sends the identity command during the scan; the M4 box's class sends it with a length.
    virtual int SendIdentityCommand(platform::IScsiDevice* handle, BYTE* reply);
    // The box check of the K2XX, M4 and OTP classes: finds the box, shows "Connect" or
    // "Disconnect", reads the firmware version and the lines of FillIdLines, recognises the page's
    // other box when its own is missing, closes the drive and posts the device information.
    void CheckConnection(const char* method);
    // Called right after the box check's scan.
    virtual void AfterCheckScan() {}
    // Fills the SPI-flash id lines of the box check on the open box.
    virtual void FillIdLines(sGangPage& page) { (void)page; }
    // The box check of the class (GetFirmwareVersion).
    virtual void RunBoxCheck() { CheckConnection("CQuadrixGangCmd::GetFirmwareVersion"); }

    // 0x23 or 0x40 into `text` ("%.2X.%.2X.%.2X.%.2X, %.2f MByte"); `text` is emptied first and
    // stays empty on failure (the method is then logged at level 1).
    int ReadSPIFlashId(BYTE subCommand, std::string& text, const char* method);

    // Box firmware (K2XX, OTP; the K210 class writes with its own texts): one 0x36 transfer of the
    // whole image, read back with 0x37 in pieces, and the update from the page's firmware file.
    bool WriteFirmware(const BYTE* image, DWORD length, std::string& text);
    bool ReadFirmware(const BYTE* image, DWORD length, std::string& text);
    // Box check and firmware update under the page's named mutex (2000 ms; a page without one,
    // as a console run, is not locked); reports on the page.
    void ChipReset();
    // The update of ChipReset on a connected box: the image from the page's firmware file up to
    // its signature, written, read back and the box reset as the settings say.
    bool UpdateFirmware(const char* method, std::string& text);
    // The texts of the firmware write: its status, its failure and the name of its step file.
    virtual const char* FirmwareWriteStatus() const { return "Write Firmware Block"; }
    virtual const char* FirmwareWriteFailText() const { return "Write Firmware Block Fail!!!"; }
    virtual const char* FirmwareCopyName() const { return "Temp_FirmwareUpdate"; }
    // The texts of the firmware read-back: its status and its success.
    virtual const char* FirmwareVerifyStatus() const { return "Firmware Block Verify"; }
    virtual const char* FirmwareVerifySuccessText() const { return "Firmware Block Verify Success!!!"; }
    // The whole image in one 0x36 transfer, never split; 1, or 5/7 with the reason kept.
    int SendFirmwareImage(const BYTE* image, DWORD length);

    // Logs entry and exit of an operation at level 5.
    class MethodLog {
    public:
        explicit MethodLog(const char* method);
        ~MethodLog();
        MethodLog(const MethodLog&) = delete;
        MethodLog& operator=(const MethodLog&) = delete;

    private:
        const char* m_method;
    };
    // Sets the page's busy flag for a scope.
    class BusyScope {
    public:
        explicit BusyScope(sGangPage& page) : m_page(page) { m_page.SetBusy(true); }
        ~BusyScope() { m_page.SetBusy(false); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        sGangPage& m_page;
    };
    // A data step's frame: its status shown, the page busy for the scope, the progress back at 0.
    class StepScope {
    public:
        StepScope(sGangPage& page, std::string_view status);
        ~StepScope() { m_page.SetBusy(false); }
        StepScope(const StepScope&) = delete;
        StepScope& operator=(const StepScope&) = delete;

    private:
        sGangPage& m_page;
    };

    // One pass over the box in pieces: each piece is taken from the source and written to the box
    // (kDataOut), or read back from the box and compared with it (kDataIn). The step copy of a
    // pass, when there is one, keeps the bytes that went to the box or that came from it.
    // Every field has a default, so a pass names only what it uses.
    struct PiecePass {
        const char* method = nullptr; // logged at level 1 when the box fails
        BYTE subCommand = 0;
        BYTE direction = kDataOut;
        DWORD pieceSize = kPieceSize;
        DWORD start = 0; // box address of the source's first byte
        // A write that reaches the box only while "Download" is on; with it off the pass still
        // reads the source and fills the copy, so a run can be checked without a box.
        bool sendOnlyWithDownload = false;
        // Failure texts. boxFail and mismatch are formats that may name the piece's box address
        // and size, in that order.
        const char* readFail = nullptr;  // the source file could not be read
        const char* readShort = nullptr; // it gave fewer bytes than the piece (null: readFail)
        const char* copyFail = nullptr;  // null: the step copy's own text
        const char* boxFail = nullptr;
        const char* mismatch = nullptr;
    };
    // The pass over an open file of `length` bytes, each piece taken from the file's read-ahead;
    // `boxBuffer` takes what a read-back brings. False with the text of the failure.
    bool RunPiecePass(const PiecePass& pass, CGangSourceFile& file, DWORD length, BYTE* boxBuffer,
                      CStoreTempFile* copy, std::string& text);
    // The pass over an image in memory.
    bool RunPiecePass(const PiecePass& pass, std::span<const BYTE> image, BYTE* boxBuffer,
                      CStoreTempFile* copy, std::string& text);

    // An SPI-flash step of the M0 and M4 boxes over a file: the file must exist, have a known
    // length and fit `capacity` when one is given; the step copy is made (when named), the file
    // opened, the status shown and the pass run, in buffers of the pass's piece size.
    struct SPIFlashFileStep {
        PiecePass pass;
        const char* status = nullptr;
        const char* copyName = nullptr;
        const char* success = nullptr;
        // An empty file still shows the progress at 100 (the M4 page's write).
        bool reportEmptyAsDone = false;
    };
    bool RunSPIFlashFileStep(const SPIFlashFileStep& step, std::string_view path,
                             std::optional<DWORD> capacity, std::string& text);
    // The SPI-flash write of the M0 and M4 boxes: the file with 0x32 at its offsets, sent only
    // while "Download" is on, and kept in the step copy `copyName`.
    bool WriteSPIFlashFile(const char* method, std::string_view path, std::optional<DWORD> capacity,
                           const char* copyName, bool reportEmptyAsDone, std::string& text);

    // Walks `length` bytes in pieces of at most `pieceSize` (NextPiece), calling
    // `piece(offset, size)` for each and reporting the progress after it; stops at the first piece
    // that returns false, and after a piece when the page's run was asked to stop (false, no text
    // set).
    template <typename Piece> bool ForEachPiece(DWORD length, DWORD pieceSize, Piece&& piece) {
        for (DWORD offset = 0; offset < length;) {
            const DWORD size = NextPiece(length - offset, pieceSize);
            if (!piece(offset, size)) {
                return false;
            }
            offset += size;
            Page().ReportProgress(Percent(offset, length));
            if (offset < length && Page().stopRequested && Page().stopRequested()) {
                return false;
            }
        }
        return true;
    }

    // Reads the page's upload range of the flash it chose (0x30 SPI flash 1, 0x42 SPI flash 2) from
    // the open box into `path` (`method` names the caller in the log). The file is replaced only
    // when the whole upload worked; an old one stays as it was otherwise. The text on the way out.
    bool UploadToFile(const char* method, const std::string& path, std::string& text);

    // Locks the page's named mutex for an operation (2000 ms); a page without one, as a console
    // run, is not locked. False when another holder kept it.
    bool LockPage(std::unique_ptr<platform::NamedMutex::ScopedLock>& lock);

    static void LogFailure(const char* method);
    // The settings' check boxes "Download", "Verify", "Store Middle Data" and the step-file folder.
    static bool IsDownloadOn();
    static bool IsVerifyOn();
    static BYTE StoreMiddleData();
    static const std::string& StoreDataFolder();
    // Bytes done as a whole percentage of the total (100 for an empty total).
    static int Percent(uint64_t done, uint64_t total);

private:
    // The piece loop of both RunPiecePass forms; `takeSource(offset, size)` gives the source's
    // bytes of a piece, or null with the text set.
    template <typename TakeSource>
    bool RunPieces(const PiecePass& pass, DWORD length, BYTE* boxBuffer, CStoreTempFile* copy,
                   std::string& text, TakeSource&& takeSource);
    const char* m_pszClassProduct;
    // The last OpenDevice found its box held by another process.
    bool m_bBoxBusy = false;
    sGangPage* m_pPage = nullptr;
    sGangPage m_ownPage;
};
