// Replies of a gang box as the four gang command classes decode them: the input is the box's side
// of the conversation, one record per request (an outcome byte, a length byte, that many reply
// bytes), served through the fake disk bus of the gang tests. Whatever the box answers, the box
// check, the id reads and the read-back compare end with a result; an id read succeeds only on a
// whole reply and shows that reply's bytes, a failed one leaves no text; and the read-back passes
// only when the bytes the box moved, all of them, are the image.
#include "BoxFuzz.h"
#include "FuzzCheck.h"
#include "Links/CQuadrixK210Cmd.h"
#include "Links/CQuadrixK2XXCmd.h"
#include "Links/CQuadrixM4Cmd.h"
#include "Links/CQuadrixOTPCmd.h"
#include "Platform/MessageTarget.h"

#include "GangFakeScsi.h"
#include "ScsiReplies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;

template <class Cmd> void Attach(Cmd& cmd, gangtest::FakeScsiBus& bus, sGangPage& page) {
    cmd.SetScsiBus(&bus);
    cmd.SetPage(&page);
}

// The id's four bytes as the text begins with them.
template <class Read> void CheckIdRead(const fuzzsupport::ScsiReplies& replies, Read read) {
    std::string text = "left from an earlier box";
    const size_t mark = replies.Mark();
    if (read(text) != 1) {
        Check(text.empty());
        return;
    }
    const auto* reply = replies.WholeReply(mark);
    Check(reply != nullptr && reply->moved.size() >= 6);
    char id[16];
    std::snprintf(id, sizeof id, "%.2X.%.2X.%.2X.%.2X", reply->moved[2], reply->moved[3], reply->moved[4],
                  reply->moved[5]);
    Check(text.starts_with(id));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::GangRunSettings("fuzz-gang");
    fuzzsupport::QuietBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto replies = std::make_shared<fuzzsupport::ScsiReplies>(data, size);
    gangtest::FakeScsiBus bus;
    for (const char* product : {CQuadrixK210Cmd::kProductString, CQuadrixK2XXCmd::kProductString,
                                CQuadrixM4Cmd::kProductString, CQuadrixOTPCmd::kProductString}) {
        auto drive = gangtest::MakeDrive("Veltrane", product);
        drive->answer = [replies](const gangtest::Request& request, std::span<uint8_t> reply) {
            return replies->Answer(request, reply);
        };
        bus.drives.push_back(drive);
    }
    platform::MessageRecorder window;
    sGangPage page;
    page.hWnd = &window;
    const fuzzsupport::ScsiReplies& box = *replies;

    CQuadrixK210Cmd k210;
    Attach(k210, bus, page);
    k210.GetFirmwareVersion();
    if (k210.OpenDevice() == 1) {
        CheckIdRead(box, [&](std::string& text) { return k210.GetSPIFlash1DeviceInfo(text); });
        CheckIdRead(box, [&](std::string& text) { return k210.GetSPIFlash2DeviceInfo(text); });
        k210.CloseDevice();
    }

    CQuadrixK2XXCmd m0;
    Attach(m0, bus, page);
    m0.GetFirmwareVersion();
    if (m0.OpenDevice() == 1) {
        CheckIdRead(box, [&](std::string& text) { return m0.GetSPIFlash1DeviceInfo(text); });
        static const std::vector<BYTE> image(CQuadrixK2XXCmd::kSPIFlash2Size, 0x5A);
        std::string text;
        const size_t mark = box.Mark();
        if (m0.ReadSPIFlash2(image, text)) {
            Check(box.MovedIn(mark) == image);
        }
        m0.CloseDevice();
    }

    CQuadrixM4Cmd m4;
    Attach(m4, bus, page);
    m4.GetFirmwareVersion();

    CQuadrixOTPCmd otp;
    Attach(otp, bus, page);
    otp.GetFirmwareVersion();
    if (otp.OpenDevice() == 1) {
        CheckIdRead(box, [&](std::string& text) { return otp.GetSPIFlashDeviceID(text); });
        otp.CloseDevice();
    }
    return 0;
}
