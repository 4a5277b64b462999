// Replies of a gang box as the four gang command classes decode them: the input is the box's side
// of the conversation, one record per request (an outcome byte, a length byte, that many reply
// bytes), served through the fake disk bus of the gang tests. Whatever the box answers, the box
// check, the id reads and the read-back compare end with a result, and a failed id read leaves
// no text.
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

void CheckIdRead(int result, const std::string& text) {
    Check(result == 1 ? !text.empty() : text.empty());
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
    std::string text;

    CQuadrixK210Cmd k210;
    Attach(k210, bus, page);
    k210.GetFirmwareVersion();
    if (k210.OpenDevice() == 1) {
        CheckIdRead(k210.GetSPIFlash1DeviceInfo(text), text);
        CheckIdRead(k210.GetSPIFlash2DeviceInfo(text), text);
        k210.CloseDevice();
    }

    CQuadrixK2XXCmd m0;
    Attach(m0, bus, page);
    m0.GetFirmwareVersion();
    if (m0.OpenDevice() == 1) {
        CheckIdRead(m0.GetSPIFlash1DeviceInfo(text), text);
        const std::vector<BYTE> image(0x200, 0x5A);
        m0.ReadSPIFlash2(image, text);
        m0.CloseDevice();
    }

    CQuadrixM4Cmd m4;
    Attach(m4, bus, page);
    m4.GetFirmwareVersion();

    CQuadrixOTPCmd otp;
    Attach(otp, bus, page);
    otp.GetFirmwareVersion();
    if (otp.OpenDevice() == 1) {
        otp.GetSPIFlashDeviceID(text);
        otp.CloseDevice();
    }
    return 0;
}
