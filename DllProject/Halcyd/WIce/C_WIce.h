// The driver object: one C_WIce implements all three interfaces of the driver over one emulator
// session. Hosts reach it only through LoadWIce and the interface pointers; tests may also build
// it here and point it at a bus and a module folder of their own.
#pragma once

#include "Common/ChipInfo/C_VantryLoader.h"
#include "Download/sDownloadRecord.h"
#include "History/C_TraceHistory.h"
#include "I_WIce.h"
#include "Platform/Scsi/ScsiDevice.h"
#include "Session/C_PcToIce.h"
#include "WIce/CMsgDlg.h"
#include "WIce/C_HWBreakTable.h"
#include "WIce/C_IceWindowPrompt.h"

#include <cstdint>
#include <string>
#include <vector>

class I_VantryObject;
struct sVssControlPort;

// The C++ destructor is not virtual: hosts see one deleting slot (38, Destroy), and the object is
// only ever deleted as a C_WIce.
class C_WIce final : public I_WIceObject, public I_WIce2, public I_WIce_ICP {
public:
    static constexpr int32_t kDriverId = 74236;
    static constexpr DWORD kConfigAddress = 0x200000;
    static constexpr DWORD kAprChunk = 0x20000;
    static constexpr DWORD kSpiChunk = 0x4000;
    // The box takes code-flash addresses below 2 MiB (the configuration bytes follow).
    static constexpr uint64_t kCodeFlashBound = 0x200000;
    static constexpr uint64_t kConfigBlockSize = 0x200;
    // Sizes a serial flash may tell in its JEDEC id: 64 KiB to 4 GiB.
    static constexpr DWORD kSpiCapacityMin = 0x10;
    static constexpr DWORD kSpiCapacityMax = 0x20;

    C_WIce();
    ~C_WIce();
    C_WIce(const C_WIce&) = delete;
    C_WIce& operator=(const C_WIce&) = delete;

    // ---- I_WIce ----
    HRESULT QueryInterface(int32_t type, void** out) override;
    HRESULT DownloadFile(HWND window, const char* fileList, const char* unused, uint32_t flags,
                         int32_t unused2, int32_t markOnly) override;
    HRESULT GetExtFlags(uint16_t* flags) override;
    HRESULT GetExtInfo(int32_t unused, void* unused2) override;
    HRESULT GetICEMapping(uint8_t** data, int32_t* size) override;
    HRESULT GetOption(int32_t* option) override;
    HRESULT GetPC(int32_t* bank, int32_t* offset) override;
    HRESULT GetVersionString(char* text) override;
    HRESULT IceConfig(HWND parent) override;
    HRESULT LogOffHistory() override;
    HRESULT LogOnHistory() override;
    HRESULT MemoryBlockFill(int32_t bank, int32_t offset, int32_t* count, const char* pattern) override;
    HRESULT MemoryBlockRead(int32_t bank, int32_t offset, int32_t* count, uint8_t* buffer) override;
    HRESULT MemoryBlockWrite(int32_t bank, int32_t offset, int32_t* count, const uint8_t* data) override;
    HRESULT MemoryRead(int32_t bank, int32_t offset, uint8_t* value) override;
    HRESULT MemoryWrite(int32_t bank, int32_t offset, const uint8_t* value) override;
    HRESULT MemUpdate(int32_t bank, int32_t offset, int32_t length, uint32_t tableId) override;
    HRESULT Modify(const sIceWriteRequest* request) override;
    HRESULT OpenIce(const char* port, const char* chipName, char* text, int32_t* drive) override;
    HRESULT PureDownloadFile(HWND window, const char* fileList, uint32_t flags) override;
    HRESULT QueryDriverId(int32_t unused, int32_t* out) override;
    HRESULT Reset() override;
    HRESULT Restart() override;
    HRESULT Run(uint16_t kind, int32_t option) override;
    HRESULT SetMainWnd(HWND window) override;
    HRESULT SetMappingTableList(IIceTableList* list) override;
    HRESULT SetNotifyWnd(HWND window) override;
    HRESULT SetPC(uint16_t address, int32_t mode) override;
    HRESULT StepInto() override;
    HRESULT Stop() override;
    HRESULT Terminate() override;
    HRESULT WriteCode(int32_t unused) override;
    HRESULT Release() override;
    HRESULT SetIceFlag(int32_t value) override;
    HRESULT CloseIce() override;
    HRESULT ModifyLineSrc(int32_t unused, int32_t unused2, int32_t unused3, int32_t unused4) override;
    HRESULT NoOperation(int32_t unused) override;
    HRESULT ProbeIce() override;
    // ---- the object's own slots ----
    void Destroy() override;
    HRESULT ReadSpecialSpace(int32_t address, int32_t countAddress, int32_t* count, int32_t elementSize,
                             int32_t* length, uint8_t* buffer) override;
    HRESULT SetHWBreakPointEx(int32_t index, int32_t enable, int32_t bank, int32_t offset, int32_t unused,
                              int32_t clear) override;

    // ---- I_WIce2 ----
    HRESULT DelBreakPoint(int32_t bank, int32_t offset, uint8_t* savedByte, int32_t* softwareFlag,
                          int32_t kind) override;
    HRESULT GetBreakInfo(int32_t* info) override;
    HRESULT GetICEChipMode(int32_t* mode) override;
    HRESULT GetIceInfo(void** info) override;
    HRESULT InterMemUpdate() override;
    HRESULT LoadBreakConfig(const char* path) override;
    HRESULT RunDiagnostic(int32_t unused, int32_t unused2) override;
    HRESULT SaveBreakConfig(const char* path) override;
    HRESULT SetBreakPoint(int32_t bank, int32_t offset, uint8_t* savedByte, int32_t* softwareFlag,
                          int32_t kind) override;
    HRESULT SetDisAsm(void* disassembler) override;
    HRESULT StopDiagnostic() override;
    HRESULT StepIntoT() override;
    HRESULT StopWrite() override;
    HRESULT DownloadToDemoBoardFlash(int32_t unused, int32_t unused2, int32_t unused3,
                                     int32_t unused4) override;
    HRESULT MemoryBlockFill(int32_t bank, int32_t offset, int32_t* count, const char* pattern,
                            int32_t reserved) override;
    HRESULT MemoryBlockRead(int32_t bank, int32_t offset, int32_t* count, uint8_t* buffer,
                            int32_t reserved) override;
    HRESULT MemoryBlockWrite(int32_t bank, int32_t offset, int32_t* count, const uint8_t* data,
                             int32_t reserved) override;
    HRESULT MemoryRead(int32_t bank, int32_t offset, uint8_t* value, int32_t reserved) override;
    HRESULT MemoryWrite(int32_t bank, int32_t offset, const uint8_t* value, int32_t reserved) override;
    HRESULT MemUpdate(int32_t bank, int32_t offset, int32_t length, uint32_t tableId,
                      int32_t reserved) override;
    HRESULT GetIceDebuggerInfo(int32_t* info) override;
    HRESULT MakeAddress(int32_t bank, int32_t offset, int32_t* out) override;
    HRESULT SplitAddress(int32_t linear, int32_t* bank, int32_t* offset) override;
    HRESULT AddressDistance(int32_t bankA, int32_t offsetA, int32_t bankB, int32_t offsetB,
                            int32_t* out) override;
    HRESULT LinearDistance(int32_t linearA, int32_t linearB, int32_t* out) override;
    HRESULT AddressAdd(int32_t bank, int32_t offset, int32_t length, int32_t* outBank,
                       int32_t* outOffset) override;
    HRESULT LinearAdd(int32_t linear, int32_t length, int32_t* out) override;

    // ---- I_WIce_ICP ----
    HRESULT SetProgressSink(I_MsgHandler* sink) override;
    HRESULT EraseFlash(uint32_t address, uint32_t length) override;
    HRESULT EraseWholeChip() override;
    HRESULT WriteAPROM(const uint8_t* data, uint32_t offset, uint32_t length) override;
    HRESULT ReadAPROM(uint8_t* destination, uint32_t offset, uint32_t length) override;
    HRESULT LoadCodeFile(const char* path, uint8_t** data, uint32_t* length) override;
    HRESULT CheckObjFile(const char* path, uint8_t** data, uint32_t* length) override;
    HRESULT ReadConfigWord(uint8_t* destination) override;
    HRESULT WriteConfigWord(uint32_t value) override;
    HRESULT TransferRamBlock(uint8_t* destination) override;
    HRESULT ReadChipId(int32_t* id) override;
    HRESULT GetIceState(int32_t* spiId) override;
    HRESULT NotImplemented12() override;
    HRESULT NotImplemented13() override;
    HRESULT WriteSPIFlash(const uint8_t* data, uint32_t address, uint32_t length) override;
    HRESULT ReadSPIFlash(uint8_t* destination, uint32_t address, uint32_t length) override;
    HRESULT EnterICPMode() override;
    HRESULT LeaveICPMode() override;
    HRESULT OpenICP(const char* port) override;
    HRESULT GetICPInfo(int32_t* version) override;
    HRESULT ProbeICP(int32_t* boxFound, int32_t* boardFound, uint32_t* firmwareVersion, uint32_t* chipId,
                     int32_t* requestFlag) override;
    HRESULT ICPSetHWBreakPoint(int32_t index, int32_t enable, int32_t bank, int32_t offset) override;
    HRESULT UploadRamAndRegisters(uint8_t* destination, uint32_t address, uint32_t length) override;
    HRESULT WriteBytes(const uint8_t* data, uint32_t address, uint32_t length) override;
    HRESULT SetupICPChip(const char* chipName, char* text, int32_t textLength) override;
    HRESULT ReadConfigBlock(uint8_t* destination, int32_t* n) override;
    HRESULT WriteConfigBlock(const uint8_t* data, int32_t* n) override;

    // ---- the driver's own ----
    // 1 when the chip is known (and selected), 0 when it is not.
    int SetChipProp(const char* chipName);
    // The firmware check of the open box; E_FAIL when an accepted update failed before the box
    // took the image, else 1.
    HRESULT UpgradeFirmware();
    // Sends the whole breakpoint table to the box.
    HRESULT SetHWBreakToIce();
    HRESULT ManageHWBreak(DWORD enableWord);
    void SetAddressLimit();

    // bank:offset to linear, and back.
    static DWORD Linear(DWORD bankOffset);
    static DWORD BankOffset(DWORD linear);

    // Seams for tests: where the driver's files are and which bus its boxes are on.
    void SetModuleFolder(std::string folder);
    void SetScsiBus(platform::IScsiBus* bus);

    // ---- object download ----
    const sDownloadRecord& DownloadRecord() const { return m_download; }
    // ---- run control, memory and breakpoints (C_WIceRunControl.cpp, C_WIceMemory.cpp,
    // C_WIceBreak.cpp) ----
    // The trace history over the box's trace snapshot and the download's images.
    C_TraceHistory& History() { return m_history; }
    // The host's table list and its memory image as SetMappingTableList keeps them; every
    // access stays below the image size. Tests set them directly.
    void SetMapping(IIceTableList* list, uint8_t* image, int imageSize);
    // The box's memory configuration: data RAM from the object's mapping word (low 16 bits; the
    // chip's own when 0), program memory of the program size.
    HRESULT MemoryConfig(int32_t unused, uint32_t mappingWord);
    // Seam for benchmarks that run without the chip library: the chip's code size, as a chip
    // selection would set it.
    void SetChipCodeSize(DWORD size);

    C_PcToIce& Session() { return m_session; }
    C_HWBreakTable& BreakTable() { return m_breaks; }
    CMsgDlg& FirmwareNote() { return m_msgDlg; }
    const char* ChipName() const { return m_chipName; }
    DWORD ProgramSize() const { return m_programSize; }
    DWORD ProgramEnd() const { return m_programEnd; }

    // ---- the memory map of a host's table list (C_WIceMapping.cpp) ----
    HRESULT SetIceMappingIntProgram();
    HRESULT SetIceMappingExtProgram();
    // Applies "ICEIOMap.ini" of `folder` (the driver's data folder when null) to `list` (the
    // list set by SetMappingTableList when null).
    HRESULT ConfigSpecialRegister(const char* folder, IIceTableList* list);
    // The program limits the page trimming works to: the internal one is the chip's code size
    // until a download sets it; without an external program no external page is enabled.
    void SetInternalProgramLimit(DWORD size) { m_internalLimit = size; }
    void SetExternalProgram(DWORD start, DWORD size) {
        m_externalStart = start;
        m_externalSize = size;
    }
    IIceTableList* MappingList() const { return m_mappingList; }
    uint8_t* MappingImage() const { return m_mappingImage; }
    // The end of the list's physical table in its image: every access stays below it.
    int MappingImageSize() const { return m_mappingImageSize; }

private:
    template <class Body> HRESULT Guard(const char* name, const char* file, int line, Body&& body);
    HRESULT NotBuilt(const char* name, const char* file, int line);
    bool BoxOpen() const;
    bool InSoftwareRange(DWORD linear) const;
    void Text(const char* text) const;
    void Progress(double fraction) const;
    // The chunked transfers with their texts and progress.
    // `fault`: why the range was refused (empty: go on); a refused range sends no command.
    template <class Step>
    HRESULT Chunked(const std::string& fault, uint32_t length, DWORD chunk, const char* start, const char* fail,
                    const char* done, Step&& step);
    // Empty when `length` bytes at `address` lie inside `size` bytes (or length is 0); else why not.
    static std::string RangeFault(const char* what, uint64_t address, uint64_t length, uint64_t size);
    // The chip's code flash (from flash address 0) and its serial flash, in bytes; the serial
    // flash's 0 when it does not tell.
    uint64_t CodeFlashSize() const;
    uint64_t SpiFlashSize();
    std::string SpiRangeFault(const char* what, uint64_t address, uint64_t length);
    HRESULT WriteCpuRegister(DWORD address, const BYTE* bytes, int n);
    void ReleaseChip();
    // The object download's steps (C_WIceDownload.cpp).
    HRESULT DownloadObject(HWND window, const char* fileList, uint32_t flags, int32_t markOnly);
    // `vss`: the VSS control port when the external download switches it, looked up before the
    // erase; null when it does not.
    HRESULT DownloadExternal(HWND window, const BYTE* trailer, const C_CodeFile& object, DWORD rangeLength,
                             const sVssControlPort* vss);
    HRESULT DownloadFinish(const BYTE* trailer);
    // Sends an object already read and judged whole: the worker opens no file.
    HRESULT RunDownloadDialog(const C_CodeFile& object, int kind, DWORD length);

    C_PcToIce m_session;
    C_HWBreakTable m_breaks;
    C_VantryLoader m_loader;
    I_VantryObject* m_chipObject = nullptr;
    DWORD m_chipIndex = 0;
    DWORD m_chipCodeSize = 0;
    char m_chipName[20] = {};
    DWORD m_stopAddress = 0;
    DWORD m_counters[2] = {};
    DWORD m_programSize = 0;
    DWORD m_programEnd = 0;
    BYTE m_iceFlag = 0;
    BYTE m_infoBlock[4] = {};
    // Run control, memory and breakpoints.
    C_TraceHistory m_history;
    void* m_disassembler = nullptr;
    std::string m_moduleFolder;
    std::string m_dataPath;
    platform::IScsiBus* m_bus = nullptr;
    C_IceWindowPrompt m_prompt;
    CMsgDlg m_msgDlg;
    I_MsgHandler* m_sink = nullptr;
    std::vector<uint8_t> m_codeBuffer;
    std::vector<uint8_t> m_trailerBuffer;
    // The memory map (C_WIceMapping.cpp).
    bool ChipFlag(const char* key) const;
    DWORD InternalProgramLast() const;
    std::vector<uint8_t> m_mappingBytes;
    IIceTableList* m_mappingList = nullptr;
    uint8_t* m_mappingImage = nullptr;
    int m_mappingImageSize = 0;
    DWORD m_internalLimit = 0;
    DWORD m_externalStart = 0;
    DWORD m_externalSize = 0;
    sDownloadRecord m_download;
};

// Builds a driver object for the chip; 0 with *out set, or E_FAIL with *out null.
int32_t CreateWIce(I_WIce** out, const char* chipName);
// The process-wide address limit of the last opened box.
DWORD IceAddressLimit();
