// What the programming box is asked on either road, disk or HID, once it is open: its version,
// the chip's ids, a voice-chip reset level and a two-wire command with its reply.
#pragma once

#include "Links/CK210OnlineICPCmd.h"

#include <functional>
#include <string>

namespace fuzzsupport {

// The questions whose answer is a number taken from the reply.
enum class IcpQuery { Version, ChipCid, ChipPdid };

// `answered` sees each numbered answer right after its question, with the command's result.
inline void AskIcpBox(CK210OnlineICPCmd& icp,
                      const std::function<void(IcpQuery, int result, DWORD value)>& answered = {}) {
    const auto seen = [&](IcpQuery query, int result, DWORD value) {
        if (answered) {
            answered(query, result, value);
        }
    };
    std::string text;
    DWORD value = 0;
    seen(IcpQuery::Version, icp.GetFirmwareVersion(text, value), value);
    seen(IcpQuery::ChipCid, icp.GetChipCID(value), value);
    seen(IcpQuery::ChipPdid, icp.GetChipPDID(value), value);
    icp.RunKVDSetResetLevel(1, text);
    BYTE reply[CK210OnlineICPCmd::kHidRawReplyMax] = {};
    const BYTE command[] = {0x20, 0x01, 0x02};
    icp.RunKVDCmdTwoWireToFW(command, sizeof command, reply, sizeof reply);
}

} // namespace fuzzsupport
