// What the programming box is asked on either road, disk or HID, once it is open: its version,
// the chip's ids, a voice-chip reset level and a two-wire command with its reply.
#pragma once

#include "Links/CK210OnlineICPCmd.h"

#include <string>

namespace fuzzsupport {

inline void AskIcpBox(CK210OnlineICPCmd& icp) {
    std::string text;
    DWORD value = 0;
    icp.GetFirmwareVersion(text, value);
    icp.GetChipCID(value);
    icp.GetChipPDID(value);
    icp.RunKVDSetResetLevel(1, text);
    BYTE reply[CK210OnlineICPCmd::kHidRawReplyMax] = {};
    const BYTE command[] = {0x20, 0x01, 0x02};
    icp.RunKVDCmdTwoWireToFW(command, sizeof command, reply, sizeof reply);
}

} // namespace fuzzsupport
