/*
 * Turns a chip name into the two register writes that pull its VSS control pin low.
 * FindVssControlPort takes the pin from CK210PeripheralAlloc as text, parses it into port and bit,
 * and builds from the port number the names of the registers it looks up. SetupVssControlPin
 * finishes that lookup before it writes, and hands a lookup error to the caller's buffer through
 * Fail.
 */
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

// Copies at most length - 1 characters so that the terminator fits: with length 5, "Cannot find"
// becomes "Cann".
int Fail(const std::string& text, char* message, int length) {
    if (message != nullptr && length >= 1) {
        const size_t size = std::min(text.size(), static_cast<size_t>(length) - 1);
        std::memcpy(message, text.data(), size);
        message[size] = '\0';
    }
    return E_FAIL;
}

} // namespace

int FindVssControlPort(const char* chipName, sVssControlPort& port, std::string& message) {
    const char* chip = chipName != nullptr ? chipName : "";
    CK210PeripheralAlloc alloc;
    if (alloc.Load(chip) == 0) {
        message = FormatString("Cannot find chip information [%s].", chip);
        return E_FAIL;
    }
    // An empty mask gives "<Removed>", which is no pin name, so the parse below refuses it.
    const std::string pinName = alloc.PinText(alloc.GetVssControlPin());
    int portNumber = 0;
    int bit = 0;
    if (CK210PeripheralAlloc::ParsePinName(pinName.c_str(), &portNumber, &bit) == 0) {
        message = FormatString("Cannot find the VSS control port pin %s.", pinName.c_str());
        return E_FAIL;
    }
    C_ItemProperty* sfr = GetChipSFRInfo(chip);
    if (sfr == nullptr) {
        message = FormatString("Cannot find SFRInfo from chip name %s.", chip);
        return E_FAIL;
    }
    const std::string direction = FormatString("BP%dR", portNumber);
    const std::string data = FormatString("BP%dD", portNumber);
    int ok = 0;
    port.directionAddress = sfr->GetIntEx(direction.c_str(), &ok);
    if (ok == 0) {
        message = FormatString("Cannot find the VSS control port %s.", direction.c_str());
        return E_FAIL;
    }
    port.dataAddress = sfr->GetIntEx(data.c_str(), &ok);
    if (ok == 0) {
        message = FormatString("Cannot find the VSS control port %s.", data.c_str());
        return E_FAIL;
    }
    // Just the pin's bit is 0 and the other seven are 1: bit 3 gives ~0x08 & 0xFF = 0xF7.
    port.dataValue = static_cast<int>(~(1u << bit) & 0xFF);
    return 0;
}

int SetupVssControlPin(const char* chipName, ISfrRegisterWriter& writer, char* message, int length) {
    sVssControlPort port;
    std::string reason;
    if (FindVssControlPort(chipName, port, reason) != 0) {
        return Fail(reason, message, length);
    }
    if (writer.WriteRegister(port.directionAddress, 0) != 0 ||
        writer.WriteRegister(port.dataAddress, static_cast<uint8_t>(port.dataValue)) != 0) {
        return E_FAIL;
    }
    return 0;
}
