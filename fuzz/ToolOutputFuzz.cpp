// The outside tools' output as the runners read it, line by line: the first byte picks the command
// kind, the rest are the tool's lines. Whatever a tool prints, the page hears only its two colours
// and phase states 0 and 1, and a kind reads only lines it knows.
#include "FuzzCheck.h"
#include "Links/CPellockCmd.h"
#include "Links/CTraskelCmd.h"
#include "Links/I_ConsolePellockMsgHandler.h"
#include "Platform/UserProfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using fuzzsupport::Check;

class CheckingHandler final : public I_ConsolePellockMsgHandler {
public:
    int OnMessage(const char* text) override {
        Check(text != nullptr);
        return 0;
    }
    int OnStatus(int colour) override {
        Check(colour == kColourSuccess || colour == kColourFailure);
        return 0;
    }
    int OnProgress(int percent) override {
        Check(percent >= 0);
        return 0;
    }
    int OnResult(int state) override {
        Check(state == 0 || state == 1);
        return 0;
    }
};

// The Traskel runner keeps its device id in a profile: one private to the run, removed with it.
const std::string& ProfilePath() {
    static const std::string path = fuzzsupport::PrivateFolder("fuzz-tools") + "/profile.ini";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static CheckingHandler handler;
    static CPellockCmd pellock("/nonexistent-fuzz-module");
    static CTraskelCmd traskel("/nonexistent-fuzz-module", platform::UserProfile(ProfilePath()));
    pellock.ResetStatus();
    // Kinds 1 to 12 parse; 13 would print every line.
    pellock.SetCommandKind(CPellockCmd::kDeviceInfo + data[0] % CPellockCmd::kSpiImages);
    pellock.SetHandler(&handler);
    traskel.SetCommandKind(CTraskelCmd::kDeviceInfo + data[0] % CTraskelCmd::kAuto);
    traskel.SetHandler(&handler);

    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string line(text.substr(0, end));
        pellock.HandleLine(line);
        traskel.HandleLine(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return 0;
}
