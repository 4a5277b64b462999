// A session on the fake emulator box: the module folder's settings, the chip's properties (ICE_ID
// 2101), a RAM image holding the register block, a recorder as the main and notify windows and
// scripted answers.
#pragma once

#include "IceFixture.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Platform/MessageTarget.h"
#include "Session/C_PcToIce.h"

#include <cstring>
#include <memory>
#include <vector>

namespace icetest {

class SessionFixture : public IceFixture {
protected:
    void SetUp() override {
        IceFixture::SetUp();
        WriteModuleFile("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        chipFile = WriteModuleFile("ChipProperty.cfg", "[K210L]\nICE_ID=2101\n");
        // The register block inside a small image.
        chipConstants.dwRegisterBlockPos = 0x100;
        image.assign(0x1000, 0);
        MakeSession();
    }
    void TearDown() override {
        session.reset();
        IceFixture::TearDown();
    }
    void MakeSession() {
        session.reset();
        chip = std::make_unique<C_ItemProperty>(chipFile.c_str(), "K210L");
        session = std::make_unique<C_PcToIce>(chipConstants);
        session->SetModuleFolder(folder);
        session->SetScsiBus(&bus);
        session->SetChipProperty(chip.get());
        session->SetPrompt(&prompt);
        session->SetMainWnd(&windows);
        session->SetNotifyWnd(&windows);
        session->SetRamImage(image.data(), image.size());
    }
    void Connect() {
        ASSERT_EQ(session->Open(nullptr), S_OK);
        box->ClearBlocks();
        windows.Clear();
    }
    // The break notices posted so far.
    std::vector<platform::Message> Breaks() const { return windows.MessagesWithId(WM_ICE_BREAK); }
    static sIceBreakRecord RecordOf(const platform::Message& message) {
        sIceBreakRecord record;
        if (message.payload.size() == sizeof(record)) {
            std::memcpy(&record, message.payload.data(), sizeof(record));
        }
        return record;
    }

    std::string chipFile;
    C_ChipProp chipConstants;
    std::vector<BYTE> image;
    std::unique_ptr<C_ItemProperty> chip;
    platform::ScriptedPrompt prompt;
    platform::MessageRecorder windows;
    std::unique_ptr<C_PcToIce> session;
};

} // namespace icetest
