// What the offline and the online in-circuit programming box classes share: the box reached as a
// USB disk (the disk transport, identity by the drive's strings alone) or over HID (CHidIO with
// product 0x5025 and the box's frame protocol), decided once per open, and the frames on the HID
// road: the command header, the acknowledge with its busy retries, data out in output reports and
// data in from input reports.
//
// The two classes differ in how long they wait for a busy box (HIDReadAck) and in their commands.
#pragma once

#include "Links/CHidIO.h"
#include "Links/CScsiDiskLink.h"
#include "Platform/WinTypes.h"

#include <span>
#include <string>

class CK210ICPLink : public CScsiDiskLink {
public:
    // Results of the frame exchange.
    static constexpr int kHeaderFailed = 46;
    static constexpr int kAckFailed = 48;
    static constexpr int kInputFailed = 54;
    static constexpr int kOutputFailed = 55;

    // The transport field.
    static constexpr int kTransportNone = 0;
    static constexpr int kTransportDisk = 1;
    static constexpr int kTransportHid = 2;

    static constexpr WORD kProductId = 0x5025;
    // The box's identity on the disk road; the strings a drive reports need only begin with them.
    static constexpr const char* kVendorString = "veltRane";
    static constexpr const char* kProductString = "DIR-AZO V1.1 /B5";
    // The transmit and receive buffers of the frames, and so the longest report the classes take.
    static constexpr size_t kFrameBufferSize = 2048;

    // Frame markers: header byte 1, the acknowledges' byte 1, header byte 3 of a read, busy.
    static constexpr BYTE kHeaderMark = 0x5C;
    static constexpr BYTE kAckHeader = 0x5A;
    static constexpr BYTE kAckData = 0x6A;
    static constexpr BYTE kReadMark = 0x50;
    static constexpr BYTE kAckBusy = 0x01;

    int GetTransport() const { return m_nTransport; }
    CHidIO& GetHidIO() { return m_HidIO; }
    WORD GetFeatureReportByteLength() const { return m_wFeatureReportByteLength; }
    WORD GetInputReportByteLength() const { return m_wInputReportByteLength; }
    WORD GetOutputReportByteLength() const { return m_wOutputReportByteLength; }
    // The bus the HID search enumerates (see CHidIO::SetHidBus).
    void SetHidBus(platform::IHidBus* bus) { m_HidIO.SetHidBus(bus); }

    // The acknowledge reader: byte 1 and byte 2 expected, the number of reply bytes (from byte 3)
    // to keep in the reply area. A busy box (byte 2 0x01) is asked again after 10 ms, as often as
    // the class allows. 1, or 0 with the text.
    virtual int HIDReadAck(BYTE expected1, BYTE expected2, std::string& message, DWORD keep) = 0;

    // Set while the link only probes the box (the path check): its failures are said as warnings.
    bool m_bProbing = false;

protected:
    explicit CK210ICPLink(const char* className);
    ~CK210ICPLink() override;

    // Drive scan for the box by its strings: 1 with the drive kept, else the code of the last
    // drive listed (0; 66 when it could not be queried or opened; 67 when its strings could not
    // be read), 7 when the box's drive is open in another process (the reason logged and
    // printed), or 4 when the scan buffer could not be had. `modeLine` is printed on success.
    int OpenDisk(const char* method, const char* modeLine);
    // The HID road: 1 with the lengths copied and the lines printed; 0 when no box answers; 7 when
    // the box was found but its node refused (the reason logged and printed); 8 when its reports
    // are longer than the frame buffers.
    int OpenHid(const char* method, const char* modeLine);
    // Drive closed, identity cleared, lengths zeroed, transport 0, HID closed.
    void CloseLink();

    // The acknowledge loop with the class's busy limit and busy text; `printFirstFailure` puts a
    // failed first read on the console as an "Error: " line.
    int ReadAck(BYTE expected1, BYTE expected2, std::string& message, DWORD keep, int busyReads,
                const std::string& busyText, bool printFirstFailure);
    // One acknowledge report into the receive buffer; a report that came back shorter than the
    // box's feature report fails with the op and both lengths. 1 or 0.
    int ReadAckReport(BYTE expected2, std::string& message);

    // The HID road's side of ChangingCommand: the name the change gate is asked with for a frame
    // of `op` whose header carries `from8` from byte 8 on, or null.
    virtual const char* ChangingHidCommand(BYTE op, std::span<const BYTE> from8) const {
        (void)op;
        (void)from8;
        return nullptr;
    }

    // A header with the op, byte 3, bytes 4-7 and 8-11 (little-endian), after the reports left from
    // a timed-out exchange are drained and both buffers cleared. 1 or 46; a chip-changing frame
    // the change gate refuses is not sent (46, its reason in `message`).
    int SendHeader(BYTE op, BYTE byte3, DWORD length, DWORD address, std::string& message);
    // The same with `from8` in bytes 8 on (as many as the report holds) in place of the address:
    // the voice-chip ops carry the chip's own bytes there.
    int SendHeader(BYTE op, BYTE byte3, DWORD length, std::span<const BYTE> from8, std::string& message);
    // Header, its 'Z' acknowledge (after `pauseBeforeAckMs`), then the data in output reports, each
    // acknowledged with 'j'. 1, 46, 48 or 55 (a report that moved nothing: `zeroText`).
    int HidDataOut(BYTE op, const BYTE* data, DWORD length, DWORD address, std::string& message,
                   DWORD pauseBeforeAckMs = 0, const char* zeroText = "WriteFile Size is 0");
    int HidDataOut(BYTE op, const BYTE* data, DWORD length, std::span<const BYTE> from8, std::string& message,
                   DWORD pauseBeforeAckMs = 0, const char* zeroText = "WriteFile Size is 0");
    // Header with 'P', its 'Z' acknowledge, then input reports each acknowledged with 'j'. 1, 46,
    // 48 or 54 (a report that carried no data: `zeroText`).
    int HidDataIn(BYTE op, BYTE* buffer, DWORD length, DWORD address, std::string& message,
                  const char* zeroText = "ReadFile Size is 0");
    // With `from8` in header bytes 8 on, and `keepOnDataAck` reply bytes kept from each 'j'
    // acknowledge (the voice chip's check byte of the data).
    int HidDataIn(BYTE op, BYTE* buffer, DWORD length, std::span<const BYTE> from8, std::string& message,
                  DWORD keepOnDataAck = 0, const char* zeroText = "ReadFile Size is 0");
    // A header without data (`argument` in byte 4, `value` in bytes 8-11) and its 'Z' acknowledge
    // keeping `keep` reply bytes. 1, 46 or 48.
    int HidCommand(BYTE op, BYTE argument, DWORD value, DWORD keep, std::string& message);
    // A header without data with byte 3, bytes 4-7 and `from8`, and its 'Z' acknowledge.
    int HidCommand(BYTE op, BYTE byte3, DWORD length, std::span<const BYTE> from8, DWORD keep,
                   std::string& message);

    // The console line "<prefix> <text>\r\n" (the system's "%s <text>%s" lines); logged in every mode.
    static void PrintLine(const char* prefix, const std::string& text);
    // An error line, or a warning one while the link only probes (a failed probe the run goes on
    // from is no failure of the run).
    const char* FailurePrefix() const;

    int m_nTransport = kTransportNone;
    CHidIO m_HidIO;
    BYTE m_TxBuffer[kFrameBufferSize] = {};
    BYTE m_RxBuffer[kFrameBufferSize] = {};
    WORD m_wFeatureReportByteLength = 0;
    WORD m_wInputReportByteLength = 0;
    WORD m_wOutputReportByteLength = 0;
};
