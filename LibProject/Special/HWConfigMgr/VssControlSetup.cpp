#include "Special/HWConfigMgr/VssControlSetup.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/Strings/StringFormat.h"
#include "Platform/WinTypes.h"
#include "Special/HWConfigMgr/CK210PeripheralAlloc.h"
#include "Special/HWConfigMgr/ISfrRegisterWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

int Fail(const std::string& text, char* message, int length) {
    if (message != nullptr && length >= 1) {
        const size_t size = std::min(text.size(), static_cast<size_t>(length) - 1);
        std::memcpy(message, text.data(), size);
        message[size] = '\0';
    }
    return E_FAIL;
}

} // namespace

int FindVssControlPorts(const char* chipName, sVssControlPorts& ports, char* message, int length) {
    const char* chip = chipName != nullptr ? chipName : "";
    CK210PeripheralAlloc alloc;
    if (alloc.Load(chip) == 0) {
        return Fail(FormatString("Cannot find chip information [%s].", chip), message, length);
    }
    const std::string pinName = alloc.PinText(alloc.GetVssControlPin());
    int port = 0;
    int bit = 0;
    if (CK210PeripheralAlloc::ParsePinName(pinName.c_str(), &port, &bit) == 0) {
        return Fail(FormatString("Cannot find the VSS control port pin %s.", pinName.c_str()), message,
                    length);
    }
    C_ItemProperty* sfr = GetChipSFRInfo(chip);
    if (sfr == nullptr) {
        return Fail(FormatString("Cannot find SFRInfo from chip name %s.", chip), message, length);
    }
    const std::string direction = FormatString("BP%dR", port);
    const std::string data = FormatString("BP%dD", port);
    int ok = 0;
    const int directionAddress = sfr->GetIntEx(direction.c_str(), &ok);
    if (ok == 0) {
        return Fail(FormatString("Cannot find the VSS control port %s.", direction.c_str()), message, length);
    }
    const int dataAddress = sfr->GetIntEx(data.c_str(), &ok);
    if (ok == 0) {
        return Fail(FormatString("Cannot find the VSS control port %s.", data.c_str()), message, length);
    }
    ports = {directionAddress, dataAddress, bit};
    return 0;
}

int DriveVssControlPin(const sVssControlPorts& ports, ISfrRegisterWriter& writer) {
    if (writer.WriteRegister(ports.directionAddress, 0) != 0) {
        return E_FAIL;
    }
    if (writer.WriteRegister(ports.dataAddress, static_cast<uint8_t>(~(1u << ports.bit) & 0xFF)) != 0) {
        return E_FAIL;
    }
    return 0;
}

int SetupVssControlPin(const char* chipName, ISfrRegisterWriter& writer, char* message, int length) {
    sVssControlPorts ports;
    if (FindVssControlPorts(chipName, ports, message, length) != 0) {
        return E_FAIL;
    }
    return DriveVssControlPin(ports, writer);
}
