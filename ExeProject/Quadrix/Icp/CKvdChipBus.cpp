#include "Icp/CKvdChipBus.h"

int CKvdChipBus::Command(const BYTE* command, DWORD count, BYTE* reply, DWORD replyLength) {
    return m_i2c ? m_box.RunKVDCmdI2CToFW(command, count, reply, replyLength, m_address)
                 : m_box.RunKVDCmdTwoWireToFW(command, count, reply, replyLength);
}

int CKvdChipBus::WaitNotBusy() {
    return m_i2c ? m_box.WaitNotBusyI2C(m_address) : m_box.WaitNotBusy();
}

int CKvdChipBus::WriteEnd() {
    return m_i2c ? m_box.RunKVDISPWriteEndI2C(m_address) : m_box.RunKVDISPWriteEnd();
}

int CKvdChipBus::Checksum(BYTE high, BYTE low, std::string& message) {
    const int result =
        m_i2c ? m_box.CallISPChecksumI2C(high, low, m_address) : m_box.CallISPChecksum(high, low);
    message = result == CK210OnlineICPCmd::kIspChecksumWrong ? m_box.GetMessage() : std::string();
    return result;
}

int CKvdChipBus::ReadResourceIndex(WORD index, std::string& message) {
    return m_i2c ? m_box.RunKVDISPReadResourceIndexI2C(index, message, m_address)
                 : m_box.RunKVDISPReadResourceIndex(index, message);
}

int CKvdChipBus::WritePartialStart() {
    return m_i2c ? m_box.RunKVDISPWritePartialStartI2C(m_address) : m_box.RunKVDISPWritePartialStart();
}

int CKvdChipBus::WritePartialBackup(DWORD chipAddress) {
    return m_i2c ? m_box.RunKVDISPWritePartialBackupI2C(chipAddress, m_address)
                 : m_box.RunKVDISPWritePartialBackup(chipAddress);
}

int CKvdChipBus::WritePage(DWORD chipAddress, const BYTE* data, std::string& message) {
    if (I2CWithoutDisk()) {
        return 0;
    }
    if (m_i2c) {
        return m_box.RunKVDISPWritePageI2C(chipAddress, data, message, m_address);
    }
    return IsHid() ? m_box.HIDRunKVDISPWritePage(chipAddress, data, message)
                   : m_box.RunKVDISPWritePage(chipAddress, data, message);
}

int CKvdChipBus::ReadPage(DWORD chipAddress, BYTE* buffer, std::string& message) {
    if (I2CWithoutDisk()) {
        return 0;
    }
    if (m_i2c) {
        return m_box.RunKVDISPReadPageI2C(chipAddress, buffer, message, m_address);
    }
    return IsHid() ? m_box.HIDRunKVDISPReadPage(chipAddress, buffer, message)
                   : m_box.RunKVDISPReadPage(chipAddress, buffer, message);
}

int CKvdChipBus::WritePartial(DWORD chipAddress, const BYTE* data, DWORD size, std::string& message) {
    if (I2CWithoutDisk()) {
        return 0;
    }
    if (m_i2c) {
        return m_box.RunKVDISPWritePartialI2C(chipAddress, data, size, message, m_address);
    }
    return IsHid() ? m_box.HIDRunKVDISPWritePartial(chipAddress, data, size, message)
                   : m_box.RunKVDISPWritePartial(chipAddress, data, size, message);
}

int CKvdChipBus::ReadPartial(DWORD chipAddress, BYTE* buffer, DWORD size, std::string& message) {
    if (I2CWithoutDisk()) {
        return 0;
    }
    if (m_i2c) {
        return m_box.RunKVDISPReadPartialI2C(chipAddress, buffer, size, message, m_address);
    }
    return IsHid() ? m_box.HIDRunKVDISPReadPartial(chipAddress, buffer, size, message)
                   : m_box.RunKVDISPReadPartial(chipAddress, buffer, size, message);
}

int CKvdChipBus::ReadResourceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                         DWORD& last, std::string& message) {
    if (I2CWithoutDisk()) {
        return 0;
    }
    if (m_i2c) {
        return m_box.RunKVDISPReadResourceInformationI2C(space, address, first, pages, last, message,
                                                         m_address);
    }
    return IsHid() ? m_box.HIDRunKVDISPReadResourceInformation(space, address, first, pages, last, message)
                   : m_box.RunKVDISPReadResourceInformation(space, address, first, pages, last, message);
}

int CKvdChipBus::GetUserSpaceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                         DWORD& last, std::string& message) {
    if (I2CWithoutDisk()) {
        return 0;
    }
    if (m_i2c) {
        return m_box.RunKVDISPGetUserSpaceInformationI2C(space, address, first, pages, last, message,
                                                         m_address);
    }
    return IsHid() ? m_box.HIDRunKVDISPGetUserSpaceInformation(space, address, first, pages, last, message)
                   : m_box.RunKVDISPGetUserSpaceInformation(space, address, first, pages, last, message);
}

int CKvdChipBus::UploadTouch(BYTE* buffer, DWORD size, std::string& message) {
    if (m_box.GetTransport() != CK210OnlineICPCmd::kTransportDisk) {
        return 0;
    }
    return m_i2c ? m_box.RunKVDUploadTouchConfigurationI2C(buffer, size, message, m_address)
                 : m_box.RunKVDUploadTouchConfiguration(buffer, size, message);
}

int CKvdChipBus::DownloadTouch(const BYTE* data, DWORD size, std::string& message) {
    if (m_box.GetTransport() != CK210OnlineICPCmd::kTransportDisk) {
        return 0;
    }
    return m_i2c ? m_box.RunKVDDownloadTouchConfigurationI2C(data, size, message, m_address)
                 : m_box.RunKVDDownloadTouchConfiguration(data, size, message);
}
