/*
 * Drives the ICE command class against the fixture's box, which records every command block and
 * answers from its own memories. A test calls the driver, then checks the value returned, the
 * blocks the box received or the box's memory. Errors are provoked by spoiling one reply byte or
 * by bad arguments and files, and come back through Catch as plain values to compare. Settings are
 * read from files when the driver is opened, so a test that rewrites them has to open it again.
 */
#include "IceFixture.h"

#include "IceCmd/CUsbMscIceK210.h"
#include "Transport/CUsbMscExcp.h"

#include <functional>

using icetest::Fault;

namespace {

struct Thrown {
    // Zero could not mark the absence of an error, because the failures that carry only a message
    // have code 0.
    DWORD code = 0xFFFFFFFF; // nothing thrown
    std::string name;
    std::string message;
};

// Only the driver's own exception type is turned into a value; anything else passes through and
// fails the test.
Thrown Catch(const std::function<void()>& call) {
    try {
        call();
    } catch (const CUsbMscExcp& error) {
        return {error.Code(), error.Name(), error.Message()};
    }
    return {};
}

class IceCommandTest : public icetest::IceFixture {
protected:
    // The base comes first, since it prepares what the next two calls use. The settings file has
    // to exist before Reopen, where Init reads it.
    void SetUp() override {
        IceFixture::SetUp();
        WriteModuleFile("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=fw/IceFw.bin\r\n");
        Reopen();
    }
    // Builds a new driver so that changed files and drive limits take effect. The bus has to be
    // set before the device is searched for and opened. Clearing the blocks at the end drops those
    // sent while opening, so a test sees only its own commands, counted from index 0.
    void Reopen() {
        ice = std::make_unique<CUsbMscIceK210>(nullptr, "./Diag/mUsbIce.ini", folder);
        ice->SetScsiBus(&bus);
        ice->OpenDevice(ice->FindIce(), 0);
        ice->Init();
        box->ClearBlocks();
    }
    std::unique_ptr<CUsbMscIceK210> ice;
};

// Each row runs twice: once with good replies, where nothing may be thrown, and once with one
// reply byte changed. The first run shows that the error in the second comes from that byte alone.
TEST_F(IceCommandTest, EveryControlCommandChecksItsReply) {
    struct Row {
        const char* what;
        std::function<void(CUsbMscIceK210&)> call;
        uint8_t code;   // the command whose reply is spoilt
        uint32_t index; // the reply byte spoilt
        DWORD error;    // 0: the message below
        const char* message;
    };
    const BYTE config[9] = {};
    // The upper half of an error code tells which operation failed, while the lower half is 371D
    // in all rows that have a code. Some operations share a code: chip erase, bypass and SPI ID
    // all give 0x2519371D.
    const std::vector<Row> rows = {
        {"Exit ICE Mode", [](auto& i) { i.ExitIceMode(); }, 0xAF, 0, 0x250B371D, ""},
        {"Read ID", [](auto& i) { i.ReadId(); }, 0xAB, 2, 0x250C371D, ""},
        {"version",
         [](auto& i) {
             BYTE b;
             i.ReadVersion(b);
         },
         0xAA, 5, 0x2505371D, ""},
        {"ICE Online", [](auto& i) { i.IceOnline(52); }, 0xAD, 1, 0x250D371D, ""},
        {"RAM config", [&](auto& i) { i.ChipRamConfiguration(config); }, 0xC2, 0, 0x250E371D, ""},
        {"ROM config", [&](auto& i) { i.ChipRomConfiguration(config); }, 0xC3, 1, 0x250F371D, ""},
        {"status", [](auto& i) { i.ReadStatus(); }, 0xA2, 2, 0x2510371D, ""},
        {"Program Reset", [](auto& i) { i.ProgramReset(); }, 0xA7, 0, 0x2512371D, ""},
        {"Setp Run", [](auto& i) { i.StepRun(); }, 0xA6, 0, 0x2513371D, ""},
        {"Stop Run", [](auto& i) { i.StopRun(); }, 0xA8, 0, 0x2514371D, ""},
        {"Free Run", [](auto& i) { i.FreeRun(); }, 0xA5, 1, 0x2515371D, ""},
        {"Break Run", [](auto& i) { i.BreakRun(); }, 0xA9, 0, 0, "Break run command fail!"},
        {"trace buffer", [](auto& i) { i.ClearTBuf(); }, 0xC6, 0, 0, "Fail to clear trace buffer!"},
        {"enable", [](auto& i) { i.EnableHWBreakPoint(3); }, 0xC5, 0, 0,
         "Fail to set address HW Break Point!"},
        {"address bp", [](auto& i) { i.SetAddressHWBreakPoint(1, 0x1234); }, 0xC4, 0, 0,
         "Fail to set address HW Break Point!"},
        {"multi bp", [](auto& i) { i.SetMultiTimeHWBreakPoint(1, 0x1234, 3); }, 0xC4, 1, 0,
         "Fail to set multi-time HW Break Point!"},
        {"single bp", [](auto& i) { i.SetSingleTimeHWBreakPoint(1, 0x1234, 1, 2, 3); }, 0xC4, 0, 0,
         "Fail to set single time HW Break Point!"},
        {"Chip Erase", [](auto& i) { i.ChipErase(); }, 0xCF, 0, 0x2519371D, ""},
        {"bypass", [](auto& i) { i.SetSpi0BypassMode(); }, 0xC9, 1, 0x2519371D, ""},
        {"SPI ID", [](auto& i) { i.GetSpiId(); }, 0x23, 1, 0x2519371D, ""},
        {"Set Reest", [](auto& i) { i.SetReset(1); }, 0xAE, 0, 0x251F371D, ""},
        {"Set ISCK", [](auto& i) { i.SetIsck(7); }, 0xC8, 0, 0x251F371D, ""},
        {"Set ISCK1", [](auto& i) { i.SetIsck1(5); }, 0xC7, 1, 0x251F371D, ""},
        {"RAM Download", [](auto& i) { i.RamDownload(0x10, 1); }, 0xA0, 0, 0x251F371D, ""},
        {"SFR Download", [](auto& i) { i.SfrDownload(0x10, 1, true); }, 0xA3, 0, 0x251F371D, ""},
        {"RAM Upload echo",
         [](auto& i) {
             // A read is followed by a second command, 0xCB, and it is that reply which is spoilt
             // here. The RAM, SFR and code reads share the command but report different errors.
             BYTE b[4];
             i.RamUpload(0, b, 4);
         },
         0xCB, 1, 0x251D371D, ""},
        {"SFR Upload echo",
         [](auto& i) {
             BYTE b[4];
             i.SfrUpload(0, b, 4);
         },
         0xCB, 0, 0x251D371D, ""},
        {"code read echo",
         [](auto& i) {
             BYTE b[4];
             i.CodeRead(0, b, 4);
         },
         0xCB, 0, 0x251B371D, ""},
        {"E3 echo", [](auto& i) { i.Echo(0xA5A55A5A); }, 0xE3, 2, 0x2516371D, ""},
        {"E4", [](auto& i) { i.ReadValue(); }, 0xE4, 4, 0x2517371D, ""},
    };
    for (const Row& row : rows) {
        // Several rows use the same command, such as 0xC4 or 0xCB, so a fault left over from the
        // row before would spoil the first run.
        box->ClearFaults();
        EXPECT_EQ(Catch([&] { row.call(*ice); }).code, 0xFFFFFFFFu) << row.what;
        box->SetFault(row.code, {Fault::Byte, row.index, 0x77});
        const Thrown thrown = Catch([&] { row.call(*ice); });
        EXPECT_EQ(thrown.code, row.error) << row.what;
        EXPECT_EQ(thrown.message, row.message) << row.what;
        if (row.error == 0) {
            // Failures reported by message carry a name that begins with the class; the rows with
            // a code are not checked for it.
            EXPECT_EQ(thrown.name.rfind("CUsbMscIceK210::", 0), 0u) << row.what;
        }
    }
}

TEST_F(IceCommandTest, RepliesCarryTheirValues) {
    BYTE board = 0;
    EXPECT_EQ(ice->ReadId(), 0x2101);
    EXPECT_EQ(ice->ReadVersion(board), 0x01020304u);
    EXPECT_EQ(board, 0x42);
    EXPECT_EQ(ice->GetSpiId(), 0x1640EFu);
    EXPECT_EQ(ice->ReadValue(), 0x12345678u);
    // The second byte is the high one: 00 B2 gives 0xB200.
    box->ScriptRawStatus({{0x00, 0xB2}});
    EXPECT_EQ(ice->ReadRawStatus(), 0xB200);
    // Without the check a spoilt reply passes.
    box->SetFault(0xA3, {Fault::Byte, 0, 0});
    // The last argument switches the reply check off. The byte still reaches the box, as the next
    // line shows.
    ice->SfrDownload(0xF6, 0xA2, false);
    EXPECT_EQ(box->sfr[0xF6], 0xA2);
    for (const auto& block : box->Blocks()) {
        EXPECT_EQ(block.timeout, 5u);
    }
    // The block holds the breakpoint number 2, then the address with its highest byte first, then
    // the three remaining arguments in order.
    const auto breakpoint = Catch([&] { ice->SetSingleTimeHWBreakPoint(2, 0x01020304, 7, 8, 9); });
    EXPECT_EQ(breakpoint.code, 0xFFFFFFFFu);
    const auto last = box->Blocks().back();
    EXPECT_EQ((std::vector<uint8_t>(last.cdb.begin(), last.cdb.begin() + 11)),
              (std::vector<uint8_t>{0x06, 0xC4, 2, 1, 2, 3, 4, 7, 8, 9, 0}));
}

// The ends tested are 0xF00 for RAM, 0x100 for SFR, 0x200200 for code and flash, and 0xF000 for
// the firmware buffer. In the wrapping rows a plain 32-bit sum would look small: 0xFFFFFFFF + 2 is
// 1 and 0xFFFFFFF8 + 0x10 is 8. A length of zero is refused as well.
TEST_F(IceCommandTest, RangesAreCheckedBeforeAnythingIsSentAndNeverWrap) {
    // The buffer is larger than the longest length in the rows, 0xF001.
    BYTE buffer[0xF002] = {};
    struct Row {
        const char* what;
        std::function<void()> call;
        DWORD error;
    };
    const std::vector<Row> rows = {
        {"RAM byte past the end", [&] { ice->RamDownload(0xF00, 1); }, 0x251E0057},
        {"SFR byte past the end", [&] { ice->SfrDownload(0x100, 1, true); }, 0x251E0057},
        {"RAM read past the end", [&] { ice->RamUpload(0xEFF, buffer, 2); }, 0x251C0057},
        {"RAM read wrapping", [&] { ice->RamUpload(0xFFFFFFFF, buffer, 2); }, 0x251C0057},
        {"empty SFR read", [&] { ice->SfrUpload(0, buffer, 0); }, 0x251C0057},
        {"code read past the end", [&] { ice->CodeRead(0x200100, buffer, 0x101); }, 0x251A0057},
        {"flash write past the end", [&] { ice->FlashDownload(buffer, 0x201, 0x200000); }, 0x25180057},
        {"flash read wrapping", [&] { ice->FlashUpload(buffer, 0x10, 0xFFFFFFF8); }, 0x25180057},
        {"firmware write past the end", [&] { ice->FirmwareBufferWrite(0xEFFF, buffer, 2); }, 0x25060057},
        {"firmware read too long", [&] { ice->FirmwareBufferRead(0, buffer, 0xF001); }, 0x25070057},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Catch(row.call).code, row.error) << row.what;
    }
    EXPECT_TRUE(box->Blocks().empty());
    // The largest write that still fits: 0x200000 + 0x200 ends exactly at the bound, and one byte
    // more was refused above.
    ice->FlashDownload(buffer, 0x200, 0x200000);
    ASSERT_EQ(box->Blocks().size(), 1u);
}

TEST_F(IceCommandTest, OneByteReadsReadThePairThatHoldsTheByteWithinTheBound) {
    box->ram[0x10] = 0x11;
    box->ram[0x11] = 0x22;
    box->ram[0xEFE] = 0x33;
    box->ram[0xEFF] = 0x44;
    box->sfr[0xFF] = 0x55;
    BYTE value = 0;
    ice->RamUpload(0x10, &value, 1);
    EXPECT_EQ(value, 0x11);
    // A pair starting at 0xEFF would run past the end, so the read starts one lower, at 0xEFE, and
    // the second byte is handed over. At 0x10 the pair starts at the address itself and the first
    // byte is used.
    ice->RamUpload(0xEFF, &value, 1);
    EXPECT_EQ(value, 0x44);
    ice->SfrUpload(0xFF, &value, 1);
    EXPECT_EQ(value, 0x55);
    const auto blocks = box->Blocks();
    // Three reads make six blocks, each a two-byte read followed by 0xCB.
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0].length, 2u);
    EXPECT_EQ(blocks[2].Word(), 0xEFEu);
    EXPECT_EQ(blocks[3].code, 0xCB);
}

TEST_F(IceCommandTest, FastDownloadMarksTheFlashAddress) {
    BYTE data[4] = {1, 2, 3, 4};
    ice->FlashDownload(data, 4, 0x1000);
    // The mark is bit 23: 0x1000 becomes 0x801000. It is no part of the place written, since the
    // data lands at 0x1000 in the box's flash.
    EXPECT_EQ(box->Blocks().back().Word(), 0x801000u);
    EXPECT_EQ(box->flash[0x1002], 3);
    // Without the key fast download is on, as after SetUp, so turning it off takes an explicit 0
    // and a new driver.
    WriteModuleFile("Diag/mUsbIce.ini", "[K210]\r\nFastDownload=0\r\n");
    Reopen();
    ice->FlashDownload(data, 4, 0x1000);
    EXPECT_EQ(box->Blocks().back().Word(), 0x1000u);
}

TEST_F(IceCommandTest, InitReadsTheBoxAndLogSettings) {
    EXPECT_EQ(ice->FirmwarePath(), folder + "fw/IceFw.bin");
    EXPECT_EQ(ice->FastDownload(), 1);
    EXPECT_EQ(ice->Logger().Delay(), 10);
    EXPECT_TRUE(ice->Logger().LogPath().empty());
    // An old log is left in place so that the opening with logging switched on can be seen to
    // delete it.
    WriteModuleFile("ICELog.txt", "old");
    WriteModuleFile("ZoLog.ini", "[test_halcyd]\r\nIceLog=1\r\nIceLogBin=1\r\nDelay=0\r\n");
    Reopen();
    EXPECT_EQ(ice->Logger().LogPath(), folder + "ICELog.txt");
    EXPECT_TRUE(ice->Logger().DumpFlag());
    EXPECT_EQ(ice->Logger().Delay(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "ICELog.txt"));
    // An empty settings file name is accepted by the constructor and only refused by Init.
    CUsbMscIceK210 unnamed(nullptr, "", folder);
    EXPECT_EQ(Catch([&] { unnamed.Init(); }).code, 0x2501007Bu);
}

TEST_F(IceCommandTest, SequencesSendTheirCommandsInOrder) {
    ice->EnterBypassMode();
    // Leaving ICE mode comes first, then two reset commands, and the bypass command last.
    EXPECT_EQ(box->Codes(), (std::vector<uint8_t>{0xAF, 0xAE, 0xAE, 0xC9}));
    box->ClearBlocks();
    // The first argument lists the answers to give in turn, the second is the answer once they are
    // used up.
    box->ScriptStatus({0x00}, 0x00);
    ice->ReturnToIceMode();
    EXPECT_EQ(box->Codes(), (std::vector<uint8_t>{0xAE, 0xAF, 0xAB, 0xAD, 0xA7, 0xA2}));
    EXPECT_EQ(box->online, 52);
    // Neither 0x01 nor 0xFE ends the wait; the 0x0B that follows does and is returned. In the next
    // case 0x01 never changes, and the wait ends with an error.
    box->ScriptStatus({0x01, 0xFE, 0x01}, 0x0B);
    EXPECT_EQ(ice->WaitStatus(4), 0x0B);
    box->ScriptStatus({}, 0x01);
    EXPECT_EQ(Catch([&] { ice->WaitStatus(3); }).code, 0x251105B4u);
}

TEST_F(IceCommandTest, FirmwareFileVersionAndDownload) {
    std::string image(0x100, '\x5A');
    // The version is four bytes starting 12 before the end of the file, here at 0xF4, highest byte
    // first.
    image.replace(image.size() - 12, 4, "\x01\x02\x03\x09");
    WriteModuleFile("fw/IceFw.bin", image);
    EXPECT_EQ(ice->GetFwFileVersion(), 0x01020309u);
    ice->DownloadFirmware(true);
    // With true the image is written by 0xE0 and read back by 0xE1 for comparison, so a single
    // changed byte in the reading below is an error of its own.
    EXPECT_EQ(box->Codes(), (std::vector<uint8_t>{0xE0, 0xE1}));
    EXPECT_EQ(std::string(box->firmware.begin(), box->firmware.begin() + 0x100), image);
    box->SetFault(0xE1, {Fault::Byte, 7, 0});
    EXPECT_EQ(Catch([&] { ice->DownloadFirmware(true); }).code, 0x250A371Du);
    box->ClearBlocks();
    // One byte more than the buffer's 0xF000. The size is checked before the first block goes out,
    // so the box keeps its old firmware.
    WriteModuleFile("fw/IceFw.bin", std::string(0xF001, '\x01'));
    EXPECT_EQ(Catch([&] { ice->DownloadFirmware(false); }).code, 0x25060057u);
    EXPECT_TRUE(box->Blocks().empty());
    WriteModuleFile("fw/IceFw.bin", "");
    EXPECT_EQ(Catch([&] { ice->DownloadFirmware(false); }).code, 0x250403EEu);
    // Ten bytes are too few to reach 12 back from the end. A short file and a missing one give the
    // same error when the version is read.
    WriteModuleFile("fw/IceFw.bin", "short file");
    EXPECT_EQ(Catch([&] { ice->GetFwFileVersion(); }).code, 0x2509006Eu);
    std::filesystem::remove(folder + "fw/IceFw.bin");
    EXPECT_EQ(Catch([&] { ice->GetFwFileVersion(); }).code, 0x2509006Eu);
    EXPECT_EQ(Catch([&] { ice->DownloadFirmware(false); }).code, 0x2503006Eu);
    // With no UsbFwPath there is no file to look for, and both calls report codes different from
    // those for a missing file.
    WriteModuleFile("Diag/mUsbIce.ini", "[K210]\r\n");
    Reopen();
    EXPECT_EQ(Catch([&] { ice->GetFwFileVersion(); }).code, 0x2508007Bu);
    EXPECT_EQ(Catch([&] { ice->DownloadFirmware(false); }).code, 0x2502007Bu);
}

TEST_F(IceCommandTest, SpiFlashAddressesAreSwappedInEveryPass) {
    // With at most 0x1000 bytes per transfer, 0x1800 bytes take two passes, the second at 0x11000.
    // The driver is opened again after the limit is changed.
    bus.drives[0].info.maxTransfer = 0x1000;
    Reopen();
    std::vector<BYTE> data(0x1800);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<BYTE>(i * 7);
    }
    ice->SpiFlashWrite(data.data(), 0x1800, 0x10000);
    std::vector<BYTE> back(0x1800);
    ice->SpiFlashRead(back.data(), 0x1800, 0x10000);
    EXPECT_EQ(back, data);
    // Reading back through the driver would also succeed if write and read made the same mistake
    // in the address, so the box's memory is compared directly.
    EXPECT_EQ(std::vector<BYTE>(box->spi.begin() + 0x10000, box->spi.begin() + 0x11800), data);
}

} // namespace
