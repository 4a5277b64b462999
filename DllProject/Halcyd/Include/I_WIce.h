// The interfaces of the emulator driver, as hosts and the driver itself see them.
//
// A host loads Halcyd.so, resolves LoadWIce and gets an I_WIce; I_WIce2 and I_WIce_ICP are
// interfaces of the same object, reached through I_WIce::QueryInterface and never released by
// themselves. The object goes with I_WIce::Release. Slot order is the contract: a slot is only
// ever added at the end, never moved. Results are 0 (S_OK) or E_FAIL unless a slot says
// otherwise. Only caller-owned pointers cross the boundary; nothing allocated on one side is
// freed on the other.
//
// Host windows are message targets. The driver never shows a window of its own on a host's
// behalf: it Sends its questions to the main window given with SetMainWnd (WM_ICEQUESTION below).
#pragma once

#include "Common/Msg/sMsgReport.h"
// The table model's records (the write request of `Modify` among them) go with the interfaces.
#include "IceTable/IceTableTypes.h"
#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class IIceTableList; // the emulator table list a host hands back with SetMappingTableList

// The progress sink a host hands to I_WIce_ICP::SetProgressSink. The driver ignores the results
// and never deletes the sink. Hosts written in other languages fill the same three slots, so the
// deleting destructor is one plain slot, not the C++ pair.
class I_MsgHandler {
public:
    virtual int32_t OnMessage(const char* text) = 0; // 0
    // fraction from 0.0 to 1.0
    virtual int32_t OnProgress(double fraction) = 0; // 1
    // Deletes the sink; only its owner calls it.
    virtual void Destroy() = 0; // 2

protected:
    ~I_MsgHandler() = default;
};

// The disassembler a host hands over with SetDisAsm. Only slots 4 and 7 are called; a non-zero
// result is a failure.
class I_DisAsm {
public:
    virtual HRESULT Reserved0() { return E_FAIL; } // 0
    virtual HRESULT Reserved1() { return E_FAIL; } // 1
    virtual HRESULT Reserved2() { return E_FAIL; } // 2
    virtual HRESULT Reserved3() { return E_FAIL; } // 3
    // The text of one instruction (`length` bytes) into `text` of `size` characters.
    virtual HRESULT Disassemble(const uint8_t* bytes, int32_t length, char* text, int32_t size) = 0; // 4
    virtual HRESULT Reserved5() { return E_FAIL; }                                                   // 5
    virtual HRESULT Reserved6() { return E_FAIL; }                                                   // 6
    virtual HRESULT InstructionLength(uint8_t opcode, int32_t* length) = 0;                          // 7

protected:
    ~I_DisAsm() = default;
};

class I_WIce {
public:
    // type 0 this interface, 1 I_WIce2, 3 I_WIce_ICP; anything else stores null and fails.
    virtual HRESULT QueryInterface(int32_t type, void** out) = 0; // 0
    virtual HRESULT DownloadFile(HWND window, const char* fileList, const char* unused, uint32_t flags,
                                 int32_t unused2, int32_t markOnly) = 0; // 1
    virtual HRESULT GetExtFlags(uint16_t* flags) = 0;                    // 2
    virtual HRESULT GetExtInfo(int32_t unused, void* unused2) = 0;       // 3
    virtual HRESULT GetICEMapping(uint8_t** data, int32_t* size) = 0;    // 4
    virtual HRESULT GetOption(int32_t* option) = 0;                      // 5
    virtual HRESULT GetPC(int32_t* bank, int32_t* offset) = 0;           // 6
    virtual HRESULT GetVersionString(char* text) = 0;                    // 7
    virtual HRESULT IceConfig(HWND parent) = 0;                          // 8
    virtual HRESULT LogOffHistory() = 0;                                 // 9
    virtual HRESULT LogOnHistory() = 0;                                  // 10
    virtual HRESULT MemoryBlockFill(int32_t bank, int32_t offset, int32_t* count,
                                    const char* pattern) = 0;                                           // 11
    virtual HRESULT MemoryBlockRead(int32_t bank, int32_t offset, int32_t* count, uint8_t* buffer) = 0; // 12
    virtual HRESULT MemoryBlockWrite(int32_t bank, int32_t offset, int32_t* count,
                                     const uint8_t* data) = 0;                                     // 13
    virtual HRESULT MemoryRead(int32_t bank, int32_t offset, uint8_t* value) = 0;                  // 14
    virtual HRESULT MemoryWrite(int32_t bank, int32_t offset, const uint8_t* value) = 0;           // 15
    virtual HRESULT MemUpdate(int32_t bank, int32_t offset, int32_t length, uint32_t tableId) = 0; // 16
    virtual HRESULT Modify(const sIceWriteRequest* request) = 0;                                   // 17
    // text: at least 81 bytes; chipName and drive may be null.
    virtual HRESULT OpenIce(const char* port, const char* chipName, char* text, int32_t* drive) = 0; // 18
    virtual HRESULT PureDownloadFile(HWND window, const char* fileList, uint32_t flags) = 0;         // 19
    virtual HRESULT QueryDriverId(int32_t unused, int32_t* out) = 0;                                 // 20
    virtual HRESULT Reset() = 0;                                                                     // 21
    virtual HRESULT Restart() = 0;                                                                   // 22
    virtual HRESULT Run(uint16_t kind, int32_t option) = 0;                                          // 23
    virtual HRESULT SetMainWnd(HWND window) = 0;                                                     // 24
    virtual HRESULT SetMappingTableList(IIceTableList* list) = 0;                                    // 25
    virtual HRESULT SetNotifyWnd(HWND window) = 0;                                                   // 26
    virtual HRESULT SetPC(uint16_t address, int32_t mode) = 0;                                       // 27
    virtual HRESULT StepInto() = 0;                                                                  // 28
    virtual HRESULT Stop() = 0;                                                                      // 29
    virtual HRESULT Terminate() = 0;                                                                 // 30
    virtual HRESULT WriteCode(int32_t unused) = 0;                                                   // 31
    // Deletes the object; no interface pointer of it may be used afterwards.
    virtual HRESULT Release() = 0;                 // 32
    virtual HRESULT SetIceFlag(int32_t value) = 0; // 33
    virtual HRESULT CloseIce() = 0;                // 34
    virtual HRESULT ModifyLineSrc(int32_t unused, int32_t unused2, int32_t unused3,
                                  int32_t unused4) = 0; // 35
    virtual HRESULT NoOperation(int32_t unused) = 0;    // 36
    virtual HRESULT ProbeIce() = 0;                     // 37

protected:
    // The object is ended with Release, never deleted through an interface.
    I_WIce() = default;
    ~I_WIce() = default;
    I_WIce(const I_WIce&) = default;
    I_WIce& operator=(const I_WIce&) = default;
};

class I_WIce2 {
public:
    virtual HRESULT DelBreakPoint(int32_t bank, int32_t offset, uint8_t* savedByte, int32_t* softwareFlag,
                                  int32_t kind) = 0;                    // 0
    virtual HRESULT GetBreakInfo(int32_t* info) = 0;                    // 1
    virtual HRESULT GetICEChipMode(int32_t* mode) = 0;                  // 2
    virtual HRESULT GetIceInfo(void** info) = 0;                        // 3
    virtual HRESULT InterMemUpdate() = 0;                               // 4
    virtual HRESULT LoadBreakConfig(const char* path) = 0;              // 5
    virtual HRESULT RunDiagnostic(int32_t unused, int32_t unused2) = 0; // 6
    virtual HRESULT SaveBreakConfig(const char* path) = 0;              // 7
    virtual HRESULT SetBreakPoint(int32_t bank, int32_t offset, uint8_t* savedByte, int32_t* softwareFlag,
                                  int32_t kind) = 0;   // 8
    virtual HRESULT SetDisAsm(void* disassembler) = 0; // 9
    virtual HRESULT StopDiagnostic() = 0;              // 10
    virtual HRESULT StepIntoT() = 0;                   // 11
    virtual HRESULT StopWrite() = 0;                   // 12
    virtual HRESULT DownloadToDemoBoardFlash(int32_t unused, int32_t unused2, int32_t unused3,
                                             int32_t unused4) = 0; // 13
    // 14-19: the bank:offset forms of the I_WIce memory slots.
    virtual HRESULT MemoryBlockFill(int32_t bank, int32_t offset, int32_t* count, const char* pattern,
                                    int32_t reserved) = 0; // 14
    virtual HRESULT MemoryBlockRead(int32_t bank, int32_t offset, int32_t* count, uint8_t* buffer,
                                    int32_t reserved) = 0; // 15
    virtual HRESULT MemoryBlockWrite(int32_t bank, int32_t offset, int32_t* count, const uint8_t* data,
                                     int32_t reserved) = 0;                                         // 16
    virtual HRESULT MemoryRead(int32_t bank, int32_t offset, uint8_t* value, int32_t reserved) = 0; // 17
    virtual HRESULT MemoryWrite(int32_t bank, int32_t offset, const uint8_t* value,
                                int32_t reserved) = 0; // 18
    virtual HRESULT MemUpdate(int32_t bank, int32_t offset, int32_t length, uint32_t tableId,
                              int32_t reserved) = 0; // 19
    // info: eight values.
    virtual HRESULT GetIceDebuggerInfo(int32_t* info) = 0;                            // 20
    virtual HRESULT MakeAddress(int32_t bank, int32_t offset, int32_t* out) = 0;      // 21
    virtual HRESULT SplitAddress(int32_t linear, int32_t* bank, int32_t* offset) = 0; // 22
    virtual HRESULT AddressDistance(int32_t bankA, int32_t offsetA, int32_t bankB, int32_t offsetB,
                                    int32_t* out) = 0;                                  // 23
    virtual HRESULT LinearDistance(int32_t linearA, int32_t linearB, int32_t* out) = 0; // 24
    virtual HRESULT AddressAdd(int32_t bank, int32_t offset, int32_t length, int32_t* outBank,
                               int32_t* outOffset) = 0;                          // 25
    virtual HRESULT LinearAdd(int32_t linear, int32_t length, int32_t* out) = 0; // 26

protected:
    I_WIce2() = default;
    ~I_WIce2() = default;
    I_WIce2(const I_WIce2&) = default;
    I_WIce2& operator=(const I_WIce2&) = default;
};

class I_WIce_ICP {
public:
    virtual HRESULT SetProgressSink(I_MsgHandler* sink) = 0;                               // 0
    virtual HRESULT EraseFlash(uint32_t address, uint32_t length) = 0;                     // 1
    virtual HRESULT EraseWholeChip() = 0;                                                  // 2
    virtual HRESULT WriteAPROM(const uint8_t* data, uint32_t offset, uint32_t length) = 0; // 3
    virtual HRESULT ReadAPROM(uint8_t* destination, uint32_t offset, uint32_t length) = 0; // 4
    // data points into a buffer of the driver, valid until the next load of the same kind.
    virtual HRESULT LoadCodeFile(const char* path, uint8_t** data, uint32_t* length) = 0; // 5
    virtual HRESULT CheckObjFile(const char* path, uint8_t** data, uint32_t* length) = 0; // 6
    // 4 bytes from 0x200000.
    virtual HRESULT ReadConfigWord(uint8_t* destination) = 0; // 7
    virtual HRESULT WriteConfigWord(uint32_t value) = 0;      // 8
    // 4 bytes: the chip's product-device id.
    virtual HRESULT TransferRamBlock(uint8_t* destination) = 0; // 9
    virtual HRESULT ReadChipId(int32_t* id) = 0;                // 10
    // the SPI-flash id
    virtual HRESULT GetIceState(int32_t* spiId) = 0;                                           // 11
    virtual HRESULT NotImplemented12() = 0;                                                    // 12
    virtual HRESULT NotImplemented13() = 0;                                                    // 13
    virtual HRESULT WriteSPIFlash(const uint8_t* data, uint32_t address, uint32_t length) = 0; // 14
    virtual HRESULT ReadSPIFlash(uint8_t* destination, uint32_t address, uint32_t length) = 0; // 15
    virtual HRESULT EnterICPMode() = 0;                                                        // 16
    virtual HRESULT LeaveICPMode() = 0;                                                        // 17
    virtual HRESULT OpenICP(const char* port) = 0;                                             // 18
    virtual HRESULT GetICPInfo(int32_t* version) = 0;                                          // 19
    // requestFlag: 1 on entry asks for an extra reset sequence, after which it is 0.
    virtual HRESULT ProbeICP(int32_t* boxFound, int32_t* boardFound, uint32_t* firmwareVersion,
                             uint32_t* chipId, int32_t* requestFlag) = 0;                                // 20
    virtual HRESULT ICPSetHWBreakPoint(int32_t index, int32_t enable, int32_t bank, int32_t offset) = 0; // 21
    virtual HRESULT UploadRamAndRegisters(uint8_t* destination, uint32_t address, uint32_t length) = 0;  // 22
    virtual HRESULT WriteBytes(const uint8_t* data, uint32_t address, uint32_t length) = 0;              // 23
    // A failure's text goes to `text`, bounded by textLength and always terminated.
    virtual HRESULT SetupICPChip(const char* chipName, char* text, int32_t textLength) = 0; // 24
    // n bytes from 0x200000.
    virtual HRESULT ReadConfigBlock(uint8_t* destination, int32_t* n) = 0; // 25
    virtual HRESULT WriteConfigBlock(const uint8_t* data, int32_t* n) = 0; // 26

protected:
    I_WIce_ICP() = default;
    ~I_WIce_ICP() = default;
    I_WIce_ICP(const I_WIce_ICP&) = default;
    I_WIce_ICP& operator=(const I_WIce_ICP&) = default;
};

// The driver object's first table: the 38 I_WIce slots and three of its own. A host reaches them
// by turning the I_WIce pointer LoadWIce gave into this type.
class I_WIceObject : public I_WIce {
public:
    // Deletes the object, as Release does.
    virtual void Destroy() = 0; // 38
    // A counted array in RAM: its count byte at `countAddress` into *count, then the elements of
    // `elementSize` bytes at `address` into `buffer`, at most *length bytes (*length: the bytes
    // copied, or the count when the buffer is missing or short).
    virtual HRESULT ReadSpecialSpace(int32_t address, int32_t countAddress, int32_t* count, int32_t elementSize,
                                     int32_t* length, uint8_t* buffer) = 0; // 39
    // One comparator entry of the hardware-breakpoint table, sent with the whole table.
    virtual HRESULT SetHWBreakPointEx(int32_t index, int32_t enable, int32_t bank, int32_t offset,
                                      int32_t unused, int32_t clear) = 0; // 40

protected:
    I_WIceObject() = default;
    ~I_WIceObject() = default;
    I_WIceObject(const I_WIceObject&) = default;
    I_WIceObject& operator=(const I_WIceObject&) = default;
};

inline constexpr int32_t kWIceInterface = 0;
inline constexpr int32_t kWIce2Interface = 1;
inline constexpr int32_t kWIceICPInterface = 3;

// The exported factory: "LoadWIce". 0 with *out set, or E_FAIL with *out null.
using LoadWIceFunc = int32_t (*)(I_WIce** out, const char* chipName);
inline constexpr const char* kLoadWIceName = "LoadWIce";

// A question of the driver to its host, Sent to the main window. lParam points at an sMsgReport
// for the length of the Send and the payload carries a copy: type = the message-box style word,
// caption, text, value 0. The window's result is the answer (IDOK, IDCANCEL, IDYES, IDNO); any
// other result, or no window, means nobody answered.
inline constexpr UINT WM_ICEQUESTION = WM_USER + 0x280;

// Asks and returns the window's result; 0 for no window. Text and caption are cut to 255 bytes.
// The window may be a host's object written in another language, whose table of plain function
// pointers carries no C++ type information for the sanitizer's check.
__attribute__((no_sanitize("vptr"))) inline LRESULT SendIceQuestion(HWND window, std::string_view text, std::string_view caption, UINT style) {
    if (window == nullptr) {
        return 0;
    }
    sMsgReport question{};
    question.type = static_cast<int32_t>(style);
    const auto copy = [](char* field, size_t size, std::string_view value) {
        const size_t n = std::min(value.size(), size - 1);
        std::memcpy(field, value.data(), n);
        field[n] = '\0';
    };
    copy(question.text, sizeof(question.text), text);
    copy(question.caption, sizeof(question.caption), caption);
    const platform::Message message{WM_ICEQUESTION, 0, reinterpret_cast<LPARAM>(&question),
                                    std::string(reinterpret_cast<const char*>(&question), sizeof(question))};
    return window->Send(message);
}

// The record of a question message; false when the message carries none.
inline bool ReadIceQuestion(const platform::Message& message, sMsgReport& question) {
    if (message.id != WM_ICEQUESTION || message.payload.size() != sizeof(sMsgReport)) {
        return false;
    }
    std::memcpy(&question, message.payload.data(), sizeof(question));
    question.text[sizeof(question.text) - 1] = '\0';
    question.caption[sizeof(question.caption) - 1] = '\0';
    return true;
}
