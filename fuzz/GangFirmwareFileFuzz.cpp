// A gang box's firmware update file: the box takes exactly the bytes up to and including the
// first firmware signature, verifies them and is reset; a file without the signature is refused
// as corrupted and the box takes nothing.
#include "BoxFuzz.h"
#include "FuzzCheck.h"
#include "Links/CQuadrixK2XXCmd.h"
#include "Links/sGangPage.h"
#include "Platform/MessageTarget.h"

#include "GangFakeScsi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;

// Left unsized so that sizeof gives the six bytes the expected image is extended by past the
// match.
constexpr uint8_t kSignature[] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};

// Each status message overwrites the one before, so the last one posted wins. If none was posted
// the result is empty, which matches neither expected text and fails the run.
std::string LastStatus(const platform::MessageRecorder& window) {
    std::string status;
    for (const auto& message : window.MessagesWithId(sGangPage::kPageMessage)) {
        if (message.wParam == sGangPage::kCodeStatus) {
            status = message.payload;
        }
    }
    return status;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::GangRunSettings("fuzz-gang-firmware");
    fuzzsupport::QuietBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzsupport::PrivateFolder("fuzz-gang-firmware") + "/firmware.bin";
    {
        // The inner scope closes the stream, so the bytes are on disk before ChipReset reads the
        // file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    gangtest::FakeScsiBus bus;
    auto drive = gangtest::MakeDrive("Veltrane", CQuadrixK2XXCmd::kProductString);
    // Held here as well as handed to the drive, so that what the box took can be looked at after
    // the reset.
    auto box = std::make_shared<gangtest::FakeGangBox>();
    gangtest::ServeGangBox(*drive, box);
    bus.drives.push_back(drive);

    platform::MessageRecorder window;
    sGangPage page;
    page.hWnd = &window;
    page.strFirmwareFile = path;
    CQuadrixK2XXCmd box2xx;
    box2xx.SetScsiBus(&bus);
    box2xx.SetPage(&page);
    box2xx.ChipReset();

    const uint8_t* end = data + size;
    // Input shorter than the signature, even empty, gives end and so counts as refused.
    const uint8_t* signature = std::search(data, end, std::begin(kSignature), std::end(kSignature));
    if (signature == end) {
        Check(LastStatus(window) == "F/W file corrupted.");
        Check(box->firmware.empty());
    } else {
        Check(LastStatus(window) == "Firmware Update Process Success.");
        // With the signature at offset 2 of a 12-byte file, the box must hold bytes 0 to 7, and
        // the last four must not have been sent.
        Check(box->firmware == std::vector<uint8_t>(data, signature + sizeof kSignature));
    }
    return 0;
}
