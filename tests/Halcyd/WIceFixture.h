// A driver object on the fake emulator box: a module folder with the box settings, the chip
// database, a bundled firmware image and the stand-in chip library; a main window that answers
// the driver's questions from a script and records what it is sent; a progress sink that records.
#pragma once

#include "IceFixture.h"

#include "I_WIce.h"
#include "Platform/MessageTarget.h"
#include "Platform/PrivateProfile.h"
#include "WIce/C_WIce.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace icetest {

// SetUp fills the module folder before it builds the driver, then hands the driver the folder, bus
// and window and sets the chip last. Tests queue replies in answers; the window's handler logs
// each question the driver sends and takes the next reply from the front.
class RecordingSink final : public I_MsgHandler {
public:
    void Destroy() override { delete this; }
    int32_t OnMessage(const char* text) override {
        texts.emplace_back(text);
        events.push_back(text);
        return 0;
    }
    int32_t OnProgress(double fraction) override {
        fractions.push_back(fraction);
        // std::to_string writes six decimals, so 0.5 is recorded as "0.500000", in sequence with
        // the texts.
        events.push_back(std::to_string(fraction));
        return 0;
    }
    std::vector<std::string> texts;
    std::vector<double> fractions;
    std::vector<std::string> events;
};

class WIceFixture : public IceFixture {
protected:
    void SetUp() override {
        IceFixture::SetUp();
        WriteModuleFile("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        WriteModuleFile("ChipProperty.cfg", "[K210L]\nICE_ID=2101\n");
        std::string image(0x400, '\x11');
        // The image is 0x400 bytes, so these four land at 0x3F4 to 0x3F7 and the size stays the
        // same.
        image.replace(image.size() - 12, 4, std::string("\x01\x02\x03\x05", 4));
        WriteModuleFile("IceFw.bin", image);
        std::filesystem::copy_file(FLASHPRESS_VANTRY_STANDIN, module.Path() / "Vantry.so");
        ice.reset(new C_WIce());
        ice->SetModuleFolder(folder);
        ice->SetScsiBus(&bus);
        ice->SetMainWnd(&window);
        ice->SetNotifyWnd(&window);
        ASSERT_EQ(ice->SetChipProp("K210L"), 1);
    }
    void TearDown() override {
        // The driver was given pointers to the bus and the window, so it goes before the base
        // fixture is torn down.
        ice.reset();
        IceFixture::TearDown();
    }
    void Open() {
        // Queued before the call because questions are answered while OpenIce runs; if none is
        // asked, IDNO stays for the next question.
        answers.push_back(IDNO);
        char text[81] = {};
        ASSERT_EQ(ice->OpenIce("USB", nullptr, text, nullptr), S_OK);
        // Drops the blocks recorded while opening, so a test sees just its own.
        box->ClearBlocks();
    }
    std::string Flag() {
        return platform::PrivateProfile(folder + "Diag/mUsbIce.ini")
            .Read("K210", "UpgradeFWFlag")
            .value_or("");
    }
    I_WIce_ICP* Icp() {
        void* icp = nullptr;
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(ice->QueryInterface(kWIceICPInterface, &icp), S_OK);
        return static_cast<I_WIce_ICP*>(icp);
    }

    struct Releaser {
        void operator()(C_WIce* object) const { object->Release(); }
    };
    std::deque<LRESULT> answers;
    std::vector<sMsgReport> questions;
    // Other messages get 0 and use up no answer. With one answer queued and two questions, the
    // second is still logged but gets 0.
    platform::MessageRecorder window{[this](const platform::Message& message) -> LRESULT {
        sMsgReport question{};
        if (!ReadIceQuestion(message, question)) {
            return 0;
        }
        questions.push_back(question);
        if (answers.empty()) {
            return 0;
        }
        const LRESULT answer = answers.front();
        answers.pop_front();
        return answer;
    }};
    RecordingSink sink;
    // Declared last, so it is destroyed before the window and queues it can reach.
    std::unique_ptr<C_WIce, Releaser> ice;
};

} // namespace icetest
