/*
 * Turns each chip step into a call on the shared box object by handing the dispatch templates
 * pointers to its member functions, one for each route. OnBus chooses between two routes by m_i2c,
 * OnFace among three by m_i2c and the transport. For I2C the templates append m_address behind the
 * arguments given here, which is why these argument lists leave it out. The box's int comes back
 * unchanged, and CKvdOperationFrame and CKvdSpanWriter take 1 as success.
 */
#include "Icp/CKvdChipBus.h"

// CKvdOperationFrame sends its two-byte enter and leave ISP commands through here, each with a
// one-byte reply buffer.
int CKvdChipBus::Command(const BYTE* command, DWORD count, BYTE* reply, DWORD replyLength) {
    return OnBus(&CK210OnlineICPCmd::RunKVDCmdI2CToFW, &CK210OnlineICPCmd::RunKVDCmdTwoWireToFW, command,
                 count, reply, replyLength);
}

// Makes a single box call. The repeat loop is in CKvdOperationFrame::WaitNotBusy, which reads 1 as
// ready, kChipBusy as a reason to ask again and any other value as a failed step.
int CKvdChipBus::WaitNotBusy() {
    return OnBus(&CK210OnlineICPCmd::WaitNotBusyI2C, &CK210OnlineICPCmd::WaitNotBusy);
}

int CKvdChipBus::WriteEnd() {
    return OnBus(&CK210OnlineICPCmd::RunKVDISPWriteEndI2C, &CK210OnlineICPCmd::RunKVDISPWriteEnd);
}

int CKvdChipBus::Checksum(BYTE high, BYTE low, std::string& message) {
    const int result =
        OnBus(&CK210OnlineICPCmd::CallISPChecksumI2C, &CK210OnlineICPCmd::CallISPChecksum, high, low);
    // Any result but kIspChecksumWrong, success included, overwrites the caller's old text with an
    // empty string.
    message = result == CK210OnlineICPCmd::kIspChecksumWrong ? m_box.GetMessage() : std::string();
    return result;
}

int CKvdChipBus::ReadResourceIndex(WORD index, std::string& message) {
    return OnBus(&CK210OnlineICPCmd::RunKVDISPReadResourceIndexI2C,
                 &CK210OnlineICPCmd::RunKVDISPReadResourceIndex, index, message);
}

int CKvdChipBus::WritePartialStart() {
    return OnBus(&CK210OnlineICPCmd::RunKVDISPWritePartialStartI2C,
                 &CK210OnlineICPCmd::RunKVDISPWritePartialStart);
}

// CKvdSpanWriter calls this with the same address as the WritePartial that follows, and skips that
// write unless the result is 1.
int CKvdChipBus::WritePartialBackup(DWORD chipAddress) {
    return OnBus(&CK210OnlineICPCmd::RunKVDISPWritePartialBackupI2C,
                 &CK210OnlineICPCmd::RunKVDISPWritePartialBackup, chipAddress);
}

// The HID and disk forms must have the same signature: OnFace takes both as one TwoWire type and
// picks between them in a conditional expression.
int CKvdChipBus::WritePage(DWORD chipAddress, const BYTE* data, std::string& message) {
    return OnFace(&CK210OnlineICPCmd::RunKVDISPWritePageI2C, &CK210OnlineICPCmd::HIDRunKVDISPWritePage,
                  &CK210OnlineICPCmd::RunKVDISPWritePage, chipAddress, data, message);
}

int CKvdChipBus::ReadPage(DWORD chipAddress, BYTE* buffer, std::string& message) {
    return OnFace(&CK210OnlineICPCmd::RunKVDISPReadPageI2C, &CK210OnlineICPCmd::HIDRunKVDISPReadPage,
                  &CK210OnlineICPCmd::RunKVDISPReadPage, chipAddress, buffer, message);
}

int CKvdChipBus::WritePartial(DWORD chipAddress, const BYTE* data, DWORD size, std::string& message) {
    return OnFace(&CK210OnlineICPCmd::RunKVDISPWritePartialI2C, &CK210OnlineICPCmd::HIDRunKVDISPWritePartial,
                  &CK210OnlineICPCmd::RunKVDISPWritePartial, chipAddress, data, size, message);
}

int CKvdChipBus::ReadPartial(DWORD chipAddress, BYTE* buffer, DWORD size, std::string& message) {
    return OnFace(&CK210OnlineICPCmd::RunKVDISPReadPartialI2C, &CK210OnlineICPCmd::HIDRunKVDISPReadPartial,
                  &CK210OnlineICPCmd::RunKVDISPReadPartial, chipAddress, buffer, size, message);
}

// The references are forwarded as they are, so the box fills the caller's own variables. When
// OnFace refuses I2C off the disk face they keep their old values, so check the result before
// reading them.
int CKvdChipBus::ReadResourceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                         DWORD& last, std::string& message) {
    return OnFace(&CK210OnlineICPCmd::RunKVDISPReadResourceInformationI2C,
                  &CK210OnlineICPCmd::HIDRunKVDISPReadResourceInformation,
                  &CK210OnlineICPCmd::RunKVDISPReadResourceInformation, space, address, first, pages, last,
                  message);
}

int CKvdChipBus::GetUserSpaceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                         DWORD& last, std::string& message) {
    return OnFace(&CK210OnlineICPCmd::RunKVDISPGetUserSpaceInformationI2C,
                  &CK210OnlineICPCmd::HIDRunKVDISPGetUserSpaceInformation,
                  &CK210OnlineICPCmd::RunKVDISPGetUserSpaceInformation, space, address, first, pages, last,
                  message);
}

int CKvdChipBus::UploadTouch(BYTE* buffer, DWORD size, std::string& message) {
    // OnBus tests only m_i2c, so the face is tested here for both buses. On a refusal buffer and
    // message stay untouched.
    if (m_box.GetTransport() != CK210OnlineICPCmd::kTransportDisk) {
        return 0;
    }
    return OnBus(&CK210OnlineICPCmd::RunKVDUploadTouchConfigurationI2C,
                 &CK210OnlineICPCmd::RunKVDUploadTouchConfiguration, buffer, size, message);
}

int CKvdChipBus::DownloadTouch(const BYTE* data, DWORD size, std::string& message) {
    // Same test as in UploadTouch: without it a two-wire call on the HID face would go on to the
    // box.
    if (m_box.GetTransport() != CK210OnlineICPCmd::kTransportDisk) {
        return 0;
    }
    return OnBus(&CK210OnlineICPCmd::RunKVDDownloadTouchConfigurationI2C,
                 &CK210OnlineICPCmd::RunKVDDownloadTouchConfiguration, data, size, message);
}
