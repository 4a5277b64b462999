// The driver object on the fake emulator box: its interfaces and address arithmetic, opening with
// the firmware question asked through the host's window, run and modify, and the in-circuit
// programming slots with their progress.
#include "WIceFixture.h"

#include "Session/IceIdList.h"
#include "WIce/CMsgDlg.h"
#include "WIce/CQ210App.h"
#include "WIce/C_HWBreakTable.h"
#include "WIce/C_WriterCheckDlg.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>

using icetest::Fault;
using icetest::WIceFixture;

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The i >> 8 term keeps one 256-byte stretch from looking like the next: byte 0 is the
        // seed and byte 256 is the seed plus 1. Data written a block too early or too late then
        // shows up in the comparison.
        bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    }
    return bytes;
}

size_t CountCode(const std::vector<uint8_t>& codes, uint8_t code) {
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
}

} // namespace

TEST_F(WIceFixture, InterfacesAreOneObjectAndUnknownTypesAreRefused) {
    struct Case {
        int32_t type;
        void* expected;
    };
    // Each expected value is cast to its interface first, because the base classes of one object
    // can lie at different addresses and a void pointer compares the bare address.
    for (const Case& c : {Case{0, static_cast<I_WIce*>(ice.get())}, Case{1, static_cast<I_WIce2*>(ice.get())},
                          Case{3, static_cast<I_WIce_ICP*>(ice.get())}, Case{2, nullptr}, Case{4, nullptr},
                          Case{-1, nullptr}}) {
        // Starts as a non-null value, so a refused type passes only if the call itself writes
        // null.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(ice->QueryInterface(c.type, &out), c.expected != nullptr ? S_OK : E_FAIL) << c.type;
        EXPECT_EQ(out, c.expected) << c.type;
    }
    EXPECT_EQ(ice->QueryInterface(0, nullptr), E_FAIL);
    int32_t id = 0;
    EXPECT_EQ(ice->QueryDriverId(0, &id), S_OK);
    EXPECT_EQ(id, 74236);
    EXPECT_EQ(ice->QueryDriverId(0, nullptr), E_FAIL);
    char version[64] = {};
    EXPECT_EQ(ice->GetVersionString(version), S_OK);
    EXPECT_STREQ(version, "ICE Driver Ver.1.00.001");
    EXPECT_EQ(ice->GetVersionString(nullptr), E_FAIL);
}

TEST_F(WIceFixture, AddressArithmeticRefusesOutOfRangeValuesWithMinusOne) {
    int32_t out = 0;
    int32_t bank = 0;
    int32_t offset = 0;
    struct Make {
        int32_t bank, offset;
        HRESULT result;
        int32_t out;
    };
    // The bank goes above 16 bits of offset: 3 and 0x8010 make 0x38010. Bank 4095 with offset
    // 0xFFFF is the largest pair accepted, and one more in either part gives -1.
    for (const Make& c : {Make{4095, 0xFFFF, S_OK, 0xFFFFFFF}, Make{4096, 0, E_FAIL, -1},
                          Make{0, 0x10000, E_FAIL, -1}, Make{3, 0x8010, S_OK, 0x38010}}) {
        EXPECT_EQ(ice->MakeAddress(c.bank, c.offset, &out), c.result) << c.bank;
        EXPECT_EQ(out, c.out) << c.bank;
    }
    EXPECT_EQ(ice->SplitAddress(0xFFFFFFF, &bank, &offset), S_OK);
    EXPECT_EQ(bank, 0xFFF);
    EXPECT_EQ(offset, 0xFFFF);
    EXPECT_EQ(ice->SplitAddress(0x10000000, &bank, &offset), E_FAIL);
    EXPECT_EQ(bank, -1);
    // 0x10000 less 0x10 is 0xFFF0. The distance has no sign: here the larger address comes first,
    // in LinearDistance below the smaller one does, and both results are positive.
    EXPECT_EQ(ice->AddressDistance(1, 0, 0, 0x10, &out), S_OK);
    EXPECT_EQ(out, 0xFFF0);
    // Distances and sums stay within 24 bits, so bank 256 is refused here although MakeAddress
    // takes banks up to 4095.
    EXPECT_EQ(ice->AddressDistance(256, 0, 0, 0, &out), E_FAIL);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(ice->LinearDistance(0x10, 0xFFFFFF, &out), S_OK);
    EXPECT_EQ(out, 0xFFFFEF);
    EXPECT_EQ(ice->LinearDistance(0x1000000, 0, &out), E_FAIL);
    // 0xFFFFFF plus 1 would leave the 24 bits, and both outputs become -1. Further down, 0x1FFFF
    // plus 2 carries into the bank and gives 2 and 1.
    EXPECT_EQ(ice->AddressAdd(0xFF, 0xFFFF, 1, &bank, &offset), E_FAIL);
    EXPECT_EQ(bank, -1);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(ice->AddressAdd(1, 0xFFFF, 2, &bank, &offset), S_OK);
    EXPECT_EQ(bank, 2);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(ice->LinearAdd(0xFFFFFF, 1, &out), E_FAIL);
    EXPECT_EQ(ice->LinearAdd(0xFFFFFE, 1, &out), S_OK);
    EXPECT_EQ(out, 0xFFFFFF);
    // The two address forms.
    EXPECT_EQ(C_WIce::Linear(0x38010), 0x18010u);
    // An offset below 0x8000 ignores the bank, so bank 3 offset 0x10 is linear 0x10. For 0x38010
    // the sum is 3 * 0x8000 + 0x10 = 0x18010.
    EXPECT_EQ(C_WIce::Linear(0x30010), 0x10u);
    EXPECT_EQ(C_WIce::BankOffset(0x18010), 0x38010u);
    // 0x18010 is the bank form here, bank 1 offset 0x8010, but the linear form in the line before.
    // The number alone does not tell which form it is in.
    EXPECT_EQ(C_WIce::BankOffset(0x8010), 0x18010u);
}

TEST_F(WIceFixture, ChipSelectionKnowsTheLibrarysChipsOnly) {
    EXPECT_EQ(ice->SetChipProp("Ghost"), 0);
    // The name matches regardless of case.
    EXPECT_EQ(ice->SetChipProp("k210l"), 1);
    // Twenty characters are refused and the nineteen below are accepted and kept whole, so a name
    // plus its terminator takes at most 20 bytes.
    EXPECT_EQ(ice->SetChipProp("ABCDEFGHIJKLMNOPQRST"), 0);
    EXPECT_EQ(ice->SetChipProp("ABCDEFGHIJKLMNOPQRS"), 1);
    EXPECT_STREQ(ice->ChipName(), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(ice->SetChipProp(nullptr), 0);
    // The factory keeps an object for an unknown chip and refuses a null out-pointer.
    I_WIce* other = nullptr;
    EXPECT_EQ(CreateWIce(&other, "Ghost"), S_OK);
    ASSERT_NE(other, nullptr);
    // The factory hands out a plain pointer, so the caller has to release the object itself.
    EXPECT_EQ(other->Release(), S_OK);
    EXPECT_EQ(CreateWIce(nullptr, "K210L"), E_FAIL);
}

TEST_F(WIceFixture, OpeningAsksAboutTheFirmwareThroughTheMainWindow) {
    // No: the box keeps its firmware and the question is not asked again.
    answers.push_back(IDNO);
    // Filled with x, so the comparison passes only if the call writes its own terminator.
    char text[81];
    std::memset(text, 'x', sizeof(text));
    int32_t drive = 0;
    EXPECT_EQ(ice->OpenIce("USB", "K210L", text, &drive), S_OK);
    EXPECT_STREQ(text, "ICE");
    EXPECT_GT(drive, 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].type, static_cast<int32_t>(MB_YESNO));
    // The versions appear as hex digits without the leading zero: 0x01020304 reads 1020304. The
    // bundled image is one higher, which is what raises the question.
    EXPECT_NE(std::string(questions[0].text).find("F/W of USB: 1020304.\nF/W of IDE: 1020305."),
              std::string::npos);
    // The No is stored in the profile as 2, and that value keeps later openings from asking.
    EXPECT_EQ(Flag(), "2");
    EXPECT_FALSE(box->programmed);
    // Opening ends by clearing the breakpoints: the enable word 0.
    const std::vector<icetest::Block> blocks = box->Blocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().code, 0xC5);
    EXPECT_EQ(ice->CloseIce(), S_OK);

    // Yes: the bundled firmware goes to the box while the note shows.
    platform::PrivateProfile(folder + "Diag/mUsbIce.ini").Write("K210", "UpgradeFWFlag", "1");
    answers.push_back(IDYES);
    // Null for the chip keeps the one already selected, and null outputs are allowed.
    EXPECT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(box->programmed);
    EXPECT_EQ(box->version, 0x01020305u);
    EXPECT_EQ(ice->FirmwareNote().Opened(), 1);
    // The note carries the warning for the emulator here; with the ICP flag set it shows another
    // text.
    EXPECT_EQ(ice->FirmwareNote().Warning(), CMsgDlg::kIceWarning);
    EXPECT_EQ(ice->CloseIce(), S_OK);
}

TEST_F(WIceFixture, AFailedFirmwareCheckLeavesTheOpenToDecide) {
    // An accepted update the box refused: the box keeps its firmware and stays usable.
    box->SetFault(0xE1, {Fault::Byte, 0, 0x00});
    answers.push_back(IDYES);
    EXPECT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    EXPECT_FALSE(box->programmed);
    EXPECT_EQ(box->version, 0x01020304u);
    box->ClearFaults();
    // The same through the programming open, which closes the box again.
    answers.push_back(IDYES);
    box->SetFault(0xE1, {Fault::Byte, 0, 0x00});
    EXPECT_EQ(Icp()->OpenICP("USB"), S_OK);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_STREQ(questions[1].caption, "Tessaron");
    box->ClearFaults();

    // No firmware image in the module folder: nothing to compare, nothing asked.
    std::filesystem::remove(folder + "IceFw.bin");
    EXPECT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Icp()->OpenICP("USB"), S_OK);
    EXPECT_EQ(questions.size(), 2u);
}

TEST_F(WIceFixture, AFailedProbeHandsOutNothing) {
    SetIceIdList({0x2101});
    int32_t found = 0;
    int32_t known = 0;
    uint32_t version = 0;
    uint32_t chipId = 0;
    int32_t first = 0;
    ASSERT_EQ(Icp()->ProbeICP(&found, &known, &version, &chipId, &first), S_OK);
    // The successful probe fills the outputs with real values first, so the zeros after a failure
    // must come from the failing call.
    ASSERT_EQ(version, 0x01020304u);
    // Each command is failed alone, and the faults are cleared after each round, so the second
    // round fails through its own code.
    for (const uint8_t code : {0xAA, 0xAB}) {
        box->SetFault(code, {Fault::Fail});
        EXPECT_EQ(Icp()->ProbeICP(&found, &known, &version, &chipId, &first), E_FAIL) << int{code};
        EXPECT_EQ(found, 0) << int{code};
        EXPECT_EQ(known, 0) << int{code};
        EXPECT_EQ(version, 0u) << int{code};
        EXPECT_EQ(chipId, 0u) << int{code};
        box->ClearFaults();
    }
}

TEST_F(WIceFixture, WithoutAWindowTheConsolesNoIsKeptAsAnyNo) {
    // No window: the console's cautious No, kept for the next run as the window's No is.
    ice->SetMainWnd(nullptr);
    EXPECT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(box->programmed);
    EXPECT_EQ(Flag(), "2");
}

TEST_F(WIceFixture, OpenFailsForAnUnknownChipOrAMissingBox) {
    char text[81] = {};
    int32_t drive = 0;
    EXPECT_EQ(ice->OpenIce("USB", "Ghost", text, &drive), E_FAIL);
    EXPECT_EQ(drive, -1);
    // The text is filled in although the open fails, while the drive number becomes -1.
    EXPECT_STREQ(text, "ICE");
    bus.drives.clear();
    // The chip is known this time, so the failure comes from the empty bus.
    EXPECT_EQ(ice->OpenIce("USB", "K210L", nullptr, nullptr), E_FAIL);
}

TEST_F(WIceFixture, RunKindsAndTheirBoxes) {
    // Kind 6 needs an open box.
    EXPECT_EQ(ice->Run(6, 0), E_FAIL);
    EXPECT_TRUE(box->Codes().empty());
    // Kind 7 is no kind at all.
    EXPECT_EQ(ice->Run(7, 0), E_FAIL);
    EXPECT_TRUE(box->Codes().empty());
    // Kind 44 runs the first box through a handle of its own, open or not.
    EXPECT_EQ(ice->Run(44, 0), S_OK);
    EXPECT_EQ(CountCode(box->Codes(), 0xA5), 1u);
    Open();
    box->ScriptStatus({1, 1, 1}, 1);
    // Kind 6 starts the open box once. The repeat below fails, while kind 44 still goes through
    // because it does not use the open handle.
    EXPECT_EQ(ice->Run(6, 0), S_OK);
    EXPECT_EQ(CountCode(box->Codes(), 0xA5), 1u);
    EXPECT_EQ(ice->Run(6, 0), E_FAIL);
    EXPECT_EQ(ice->Run(44, 0), S_OK);
    EXPECT_EQ(ice->CloseIce(), S_OK);
    // A box of another product is not run.
    bus.drives[0].info = icetest::FakeIceBus::BoxInfo("Some Disk");
    // Cleared so that the earlier run commands do not count; the zero below shows that the box was
    // turned down before 0xA5 was sent.
    box->ClearBlocks();
    EXPECT_EQ(ice->Run(44, 0), E_FAIL);
    EXPECT_EQ(CountCode(box->Codes(), 0xA5), 0u);
}

TEST_F(WIceFixture, ModifyWritesByTableAndWidth) {
    Open();
    // Read before the writes, to show that the byte after the two written ones keeps its value.
    const uint8_t ramAfterTwo = box->ram[0x22];
    struct Case {
        int32_t id;
        int32_t address;
        int32_t value;
        uint8_t width;
        HRESULT result;
    };
    // The id picks the memory and the width counts hex digits. Width 5 of 0x332211 holds two whole
    // bytes, so 0x11 and 0x22 are written and 0x33 is dropped. Widths 0 and 9 and the id
    // 0x30000000 are refused.
    for (const Case& c : {Case{0x10000000, 0x20, 0x332211, 5, S_OK}, Case{0x20010000, 0xF10, 0x44, 2, S_OK},
                          Case{0x10010000, 0x1010, 0x6655, 4, S_OK}, Case{0x10000000, 0x20, 1, 0, E_FAIL},
                          Case{0x10000000, 0x20, 1, 9, E_FAIL}, Case{0x30000000, 0x20, 1, 2, E_FAIL}}) {
        const sIceWriteRequest request{c.id, c.address, c.value, c.width};
        EXPECT_EQ(ice->Modify(&request), c.result) << std::hex << c.id << " " << int(c.width);
    }
    // An odd width writes whole bytes only.
    EXPECT_EQ(box->ram[0x20], 0x11);
    EXPECT_EQ(box->ram[0x21], 0x22);
    EXPECT_EQ(box->ram[0x22], ramAfterTwo);
    // Address 0xF10 lands in register byte 0x10.
    EXPECT_EQ(box->sfr[0x10], 0x44);
    EXPECT_EQ(ice->Modify(nullptr), E_FAIL);
    // The accumulator through the register window, not a RAM byte.
    box->ClearBlocks();
    const sIceWriteRequest acc{0x20000000, 0x1000000, 0x5A, 2};
    EXPECT_EQ(ice->Modify(&acc), S_OK);
    // No 0xA0, the command for a RAM byte, may appear; the value has to travel by 0xA3.
    EXPECT_EQ(CountCode(box->Codes(), 0xA0), 0u);
    EXPECT_GE(CountCode(box->Codes(), 0xA3), 2u);
    // A failed RAM byte stops the write.
    box->SetFault(0xA0, {Fault::Fail, 0, 0, 1});
    box->ClearBlocks();
    const sIceWriteRequest ram{0x10000000, 0x40, 0x0201, 4};
    EXPECT_EQ(ice->Modify(&ram), E_FAIL);
    EXPECT_EQ(CountCode(box->Codes(), 0xA0), 1u);
}

TEST_F(WIceFixture, AprSlotsMoveChunksWithProgress) {
    Open();
    I_WIce_ICP* icp = Icp();
    // Null is refused, so a sink cannot be taken away by passing null.
    EXPECT_EQ(icp->SetProgressSink(nullptr), E_FAIL);
    ASSERT_EQ(icp->SetProgressSink(&sink), S_OK);
    const std::vector<uint8_t> data = Pattern(0x30000, 3);
    ASSERT_EQ(icp->WriteAPROM(data.data(), 0x100, 0x30000), S_OK);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Start Writing APROM", "Writing APROM OK"}));
    // 0x30000 bytes move in two steps. The fractions are 0 at the start, 2/3 when 0x10000 bytes
    // are left, 1 after the second step, and 1 again with the closing text.
    ASSERT_EQ(sink.fractions.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.fractions[0], 0.0);
    EXPECT_DOUBLE_EQ(sink.fractions[1], 1.0 - double(0x10000) / double(0x30000));
    EXPECT_DOUBLE_EQ(sink.fractions[2], 1.0);
    EXPECT_DOUBLE_EQ(sink.fractions[3], 1.0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), box->flash.begin() + 0x100));

    // Resets the sink in place. The driver keeps using the same object, so it needs no new call to
    // SetProgressSink.
    sink = {};
    std::vector<uint8_t> back(0x30000);
    ASSERT_EQ(icp->ReadAPROM(back.data(), 0x100, 0x30000), S_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Start Reading APROM", "Reading APROM OK"}));
    EXPECT_EQ(sink.fractions.size(), 4u);

    // Length 0: the texts and nothing else.
    sink = {};
    box->ClearBlocks();
    EXPECT_EQ(icp->WriteAPROM(data.data(), 0, 0), S_OK);
    // The events list holds texts and fractions in the order they came: each text is followed by
    // its fraction, and with length 0 no chunk lies between the two pairs.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"Start Writing APROM", std::to_string(0.0),
                                                     "Writing APROM OK", std::to_string(1.0)}));
    EXPECT_TRUE(box->Codes().empty());

    // A box failure ends the loop with the failure text.
    box->SetFault(0xCC, {Fault::Fail});
    box->SetFault(0xCD, {Fault::Fail});
    box->SetFault(0xCA, {Fault::Fail});
    sink = {};
    EXPECT_EQ(icp->WriteAPROM(data.data(), 0, 0x100), E_FAIL);
    EXPECT_EQ(sink.texts.back(), "Writing APROM Fail");
    sink = {};
    EXPECT_EQ(icp->ReadAPROM(back.data(), 0, 0x100), E_FAIL);
    EXPECT_EQ(sink.texts.back(), "Reading APROM Fail");
}

TEST_F(WIceFixture, SpiSlotsSendOneCommandPerChunk) {
    Open();
    I_WIce_ICP* icp = Icp();
    ASSERT_EQ(icp->SetProgressSink(&sink), S_OK);
    const std::vector<uint8_t> data = Pattern(0x9000, 5);
    ASSERT_EQ(icp->WriteSPIFlash(data.data(), 0x2000, 0x9000), S_OK);
    // 0x9000 bytes take three commands. The five fractions further down are the start, one for
    // each chunk, and the end.
    EXPECT_EQ(CountCode(box->Codes(), 0x32), 3u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), box->spi.begin() + 0x2000));
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Start Writing SPI Flash", "Writing SPI Flash OK"}));
    EXPECT_EQ(sink.fractions.size(), 5u);
    box->ClearBlocks();
    sink = {};
    std::vector<uint8_t> back(0x9000);
    ASSERT_EQ(icp->ReadSPIFlash(back.data(), 0x2000, 0x9000), S_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(CountCode(box->Codes(), 0x30), 3u);
    EXPECT_EQ(sink.texts.back(), "Reading SPI Flash OK");
    // The second write command fails. Two fractions are left, the start and the first chunk, and
    // the third command's chunk is not reported.
    box->SetFault(0x32, {Fault::Fail, 0, 0, 2});
    sink = {};
    EXPECT_EQ(icp->WriteSPIFlash(data.data(), 0, 0x9000), E_FAIL);
    EXPECT_EQ(sink.texts.back(), "Writing SPI Flash Fail");
    EXPECT_EQ(sink.fractions.size(), 2u);
}

TEST_F(WIceFixture, ConfigurationAndIdentitySlots) {
    Open();
    I_WIce_ICP* icp = Icp();
    ASSERT_EQ(icp->WriteConfigWord(0x12345678), S_OK);
    // The word is stored low byte first, so 0x12345678 puts 0x78 at the first address and 0x12 at
    // the fourth.
    EXPECT_EQ(box->flash[0x200000], 0x78);
    EXPECT_EQ(box->flash[0x200003], 0x12);
    uint8_t word[4] = {};
    ASSERT_EQ(icp->ReadConfigWord(word), S_OK);
    EXPECT_EQ(word[1], 0x56);
    EXPECT_EQ(icp->ReadConfigWord(nullptr), E_FAIL);
    // Programming only clears bits: the block over the word keeps to the word's bits.
    const uint8_t block[6] = {0x70, 0x50, 0x30, 0x10, 0x30, 0x20};
    int32_t n = 6;
    ASSERT_EQ(icp->WriteConfigBlock(block, &n), S_OK);
    uint8_t readBack[6] = {};
    ASSERT_EQ(icp->ReadConfigBlock(readBack, &n), S_OK);
    EXPECT_EQ(readBack[4], 0x30);
    box->ClearBlocks();
    // A count of zero or less is refused by both directions, and so is a null count. The empty
    // record below shows that the check comes before any command.
    for (int32_t bad : {0, -1}) {
        n = bad;
        EXPECT_EQ(icp->ReadConfigBlock(readBack, &n), E_FAIL);
        EXPECT_EQ(icp->WriteConfigBlock(block, &n), E_FAIL);
    }
    EXPECT_EQ(icp->ReadConfigBlock(readBack, nullptr), E_FAIL);
    EXPECT_TRUE(box->Codes().empty());

    int32_t id = 0;
    ASSERT_EQ(icp->ReadChipId(&id), S_OK);
    EXPECT_EQ(id, 0x2101);
    ASSERT_EQ(icp->GetIceState(&id), S_OK);
    EXPECT_EQ(id, 0x1640EF);
    ASSERT_EQ(icp->GetICPInfo(&id), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(id), box->version);
    // TransferRamBlock returns four bytes starting at register 0xD0: the first lands in pdid[0]
    // and the one at 0xD3 in pdid[3].
    box->sfr[0xD0] = 0xDA;
    box->sfr[0xD3] = 0xD0;
    uint8_t pdid[4] = {};
    ASSERT_EQ(icp->TransferRamBlock(pdid), S_OK);
    EXPECT_EQ(pdid[0], 0xDA);
    EXPECT_EQ(pdid[3], 0xD0);
    using Slot = HRESULT (I_WIce_ICP::*)(int32_t*);
    // The three slots share one signature, so one loop through member pointers checks their
    // refusal of null.
    for (Slot slot :
         {Slot{&I_WIce_ICP::ReadChipId}, Slot{&I_WIce_ICP::GetIceState}, Slot{&I_WIce_ICP::GetICPInfo}}) {
        EXPECT_EQ((icp->*slot)(nullptr), E_FAIL);
    }
    EXPECT_EQ(icp->TransferRamBlock(nullptr), E_FAIL);
    EXPECT_EQ(icp->NotImplemented12(), E_FAIL);
    EXPECT_EQ(icp->NotImplemented13(), E_FAIL);
    // Box failures are E_FAIL, never an exception.
    box->SetFault(0xAB, {Fault::Fail});
    EXPECT_EQ(icp->ReadChipId(&id), E_FAIL);
}

TEST_F(WIceFixture, ProbeAndModeSwitches) {
    I_WIce_ICP* icp = Icp();
    int32_t found = 0;
    int32_t known = 0;
    uint32_t version = 0;
    uint32_t chipId = 0;
    // Starts at 1, so the 0 expected below has to be written by the probe. The box does not need
    // to be open for it.
    int32_t first = 1;
    SetIceIdList({0x2101});
    ASSERT_EQ(icp->ProbeICP(&found, &known, &version, &chipId, &first), S_OK);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(known, 1);
    EXPECT_EQ(version, 0x01020304u);
    EXPECT_EQ(chipId, 0x2101u);
    EXPECT_EQ(first, 0);
    SetIceIdList({});
    EXPECT_EQ(icp->ProbeICP(&found, nullptr, &version, &chipId, &first), E_FAIL);

    Open();
    box->ClearBlocks();
    ASSERT_EQ(icp->EnterICPMode(), S_OK);
    EXPECT_EQ(box->Blocks().back().code, 0xC7);
    // The mode is the low byte of the command's word.
    EXPECT_EQ(box->Blocks().back().Word() & 0xFF, 5u);
    ASSERT_EQ(icp->LeaveICPMode(), S_OK);
    const std::vector<uint8_t> codes = box->Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0xC7), codes.end());

    const uint8_t bytes[3] = {1, 2, 3};
    // The bytes land at RAM 0x30 to 0x32, without the upper part of 0x10030. The upload then
    // starts at 0x30, so upload[1] is the byte from 0x31.
    ASSERT_EQ(icp->WriteBytes(bytes, 0x10030, 3), S_OK);
    EXPECT_EQ(box->ram[0x32], 3);
    uint8_t upload[0x10] = {};
    EXPECT_EQ(icp->UploadRamAndRegisters(upload, 0x30, 4), S_OK);
    EXPECT_EQ(upload[1], 2);
}

TEST_F(WIceFixture, TheHardwareBreakpointSlotSendsTheWholeTable) {
    I_WIce_ICP* icp = Icp();
    // No box: nothing is sent.
    EXPECT_EQ(icp->ICPSetHWBreakPoint(0, 1, 1, 0x8010), E_FAIL);
    Open();
    // The table goes out in four 0xC4 blocks and the enable word follows in 0xC5, so the entries
    // are in place before the word that turns them on. Entry 1 sets bit 1, hence 0x2.
    ASSERT_EQ(icp->ICPSetHWBreakPoint(1, 1, 1, 0x8010), S_OK);
    const std::vector<uint8_t> codes = box->Codes();
    EXPECT_EQ(CountCode(codes, 0xC4), 4u);
    EXPECT_EQ(codes.back(), 0xC5);
    EXPECT_EQ(box->Blocks().back().Word() & 0xFFFF, 0x2u);
    bool enable = false;
    DWORD address = 0;
    // Starts at 1 so that the 0 read back is known to come from the table.
    BYTE data = 1;
    BYTE kind = 0;
    BYTE mask = 0;
    ASSERT_EQ(ice->BreakTable().GetDataEntry(1, &enable, &address, &data, &kind, &mask), 1);
    EXPECT_TRUE(enable);
    // The slot takes a linear address and stores the bank form: 0x8010 becomes bank 1 offset
    // 0x8010.
    EXPECT_EQ(address, 0x18010u);
    EXPECT_EQ(data, 0);
    EXPECT_EQ(kind, 0xFF);
    EXPECT_EQ(mask, 0xF9);
    // Index 2 is no address-and-data entry: the box is left alone.
    box->ClearBlocks();
    EXPECT_EQ(icp->ICPSetHWBreakPoint(2, 1, 0, 0x10), E_FAIL);
    EXPECT_TRUE(box->Codes().empty());
}

TEST(HWBreakTable, FieldsLieLittleEndianInTheirPackedPlaces) {
    C_HWBreakTable table;
    // Bytes 5 and 12 are the same field of data entries 0 and 1, seven bytes apart, and a new
    // table starts them at 0xF8.
    EXPECT_EQ(table.Bytes()[5], 0xF8);
    EXPECT_EQ(table.Bytes()[12], 0xF8);
    ASSERT_EQ(table.SetDataEntry(1, true, 0x00123456, 0xAB, 0xFD, 0x81), 1);
    ASSERT_EQ(table.SetCountEntry(3, true, 0x00020010, 7), 1);
    ASSERT_EQ(table.SetCondition(2, 3, true), 1);
    EXPECT_EQ(table.SetCondition(1, 2, true), 0);
    EXPECT_EQ(table.SetDataEntry(2, true, 0, 0, 0, 0), 0);
    // A reference to the table's own bytes, so the check of b[32] further down sees the address
    // entries set after this line.
    const auto& b = table.Bytes();
    // Entry 1 begins at byte 7: four address bytes with the low one first, then 0xAB, 0xFD and
    // 0x81 in the order of the arguments. Count entry 3 begins at byte 19 with four address bytes
    // and the count.
    EXPECT_EQ((std::vector<BYTE>{b[7], b[8], b[9], b[10], b[11], b[12], b[13]}),
              (std::vector<BYTE>{0x56, 0x34, 0x12, 0x00, 0xAB, 0xFD, 0x81}));
    EXPECT_EQ((std::vector<BYTE>{b[19], b[20], b[21], b[22], b[23]}), (std::vector<BYTE>{0x10, 0, 2, 0, 7}));
    // Entries 1 and 3 set the bits of their own numbers, and the accepted condition sets bit 17.
    // That makes 0x0002000A, stored low byte first from byte 68.
    EXPECT_EQ(table.EnableWord(), (1u << 1) | (1u << 3) | (1u << 17));
    EXPECT_EQ((std::vector<BYTE>{b[68], b[69], b[70], b[71]}), (std::vector<BYTE>{0x0A, 0x00, 0x02, 0x00}));
    EXPECT_FALSE(table.TestBit(18));
    // Four kind-1 entries, then none; an entry in use is not taken twice.
    for (int i = 0; i < 4; ++i) {
        // Each round gets the next number only because the round before took its entry.
        const int free = table.FindFree(1);
        ASSERT_EQ(free, 4 + i);
        ASSERT_EQ(table.SetAddressEntry(1, free, 0x100 + i), 1);
    }
    EXPECT_EQ(table.FindFree(1), -1);
    // Refused because entry 5 is in use. Entry 8 below is refused because it belongs to kind 0,
    // whose free entries start there.
    EXPECT_EQ(table.SetAddressEntry(1, 5, 0x999), 0);
    EXPECT_EQ(table.SetAddressEntry(1, 8, 0x999), 0);
    EXPECT_EQ(table.FindAddress(1, 0x102), 6);
    // Address entries take four bytes each from byte 24, counted from entry 4. Entry 6 therefore
    // starts at byte 32 with the low byte of 0x102.
    EXPECT_EQ(b[24 + 2 * 4], 0x02);
    EXPECT_EQ(table.FindFree(0), 8);
    // Clearing also drops the enable bit, and the gap is handed out again before anything else.
    ASSERT_EQ(table.ClearAddressEntry(1, 6), 1);
    EXPECT_EQ(table.FindFree(1), 6);
    EXPECT_FALSE(table.TestBit(6));
}

TEST(IceDriverStartUp, IceIdsComeFromTheListedMainBodies) {
    testsupport::TempDir dir;
    // The database's own list form: braces, blanks around the names, empty pieces skipped.
    const std::string file = dir.Write("ChipProperty.cfg", "[SpeechSupportedMainBody]\n"
                                                           "AvailableMainBodys = {K210L, K220 ,,NOID,Missing}\n"
                                                           "[K210L]\nICE_ID=2101\n"
                                                           "[K220]\nICE_ID=0x21A0\n"
                                                           "[NOID]\nName=x\n");
    // The ids are read as hex with or without 0x and keep the order of the list. NOID has no
    // ICE_ID and Missing has no section, so both are passed over.
    EXPECT_EQ(CQ210App::ReadIceIds(file), (std::vector<DWORD>{0x2101, 0x21A0}));
    // Without braces the value is no list.
    const std::string bare = dir.Write("Bare.cfg", "[SpeechSupportedMainBody]\nAvailableMainBodys=K210L\n"
                                                   "[K210L]\nICE_ID=2101\n");
    EXPECT_TRUE(CQ210App::ReadIceIds(bare).empty());
    EXPECT_TRUE(CQ210App::ReadIceIds(dir.Path().string() + "/none.cfg").empty());
}

TEST(IceDriverDialogs, TheFirmwareNoteAndTheFlashCheckKeepTheirTexts) {
    CMsgDlg note;
    // Set before opening; it selects the warning for the ICP writer.
    note.SetIcpFlag(true);
    note.Open("FW version inconsistent, Update FW first ... ");
    EXPECT_EQ(note.PercentText(), "0%");
    EXPECT_EQ(note.Warning(), "Please DO NOT disconnect the ICP Writer.");
    note.Percent(37);
    EXPECT_EQ(note.PercentText(), "37%");
    note.Close();
    EXPECT_FALSE(note.IsOpen());

    C_WriterCheckDlg check(0x1000, 0x100);
    check.Open();
    // After 101 ticks the bar stands at 0 again and not past its end.
    for (int i = 0; i < 101; ++i) {
        check.Tick();
    }
    EXPECT_EQ(check.Progress(), 0);
    platform::ScriptedPrompt prompt;
    // A failed check both returns E_FAIL and tells the user through the prompt it is given.
    EXPECT_EQ(check.Check(prompt), E_FAIL);
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].text, "Flash check fail. (H/W ERR)");
    EXPECT_EQ(prompt.Questions()[0].caption, "K210");
}

TEST_F(WIceFixture, CodeFilesAreChosenByTheirExtensionWithoutCase) {
    I_WIce_ICP* icp = Icp();
    // The length is passed along, so the file holds exactly these three bytes.
    const std::string bin = WriteModuleFile("Code.BIN", std::string("\x01\x02\x03", 3));
    const std::string other = WriteModuleFile("Code.txt", "abc");
    uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(icp->LoadCodeFile(bin.c_str(), &data, &length), S_OK);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(data[2], 3);
    struct Case {
        std::string path;
        bool check;
    };
    // The text file is refused for its extension and the second path because no such file exists.
    // The third is the file LoadCodeFile has just accepted, yet CheckObjFile turns it down. The
    // output pointer stays null in all three cases.
    for (const Case& c : {Case{other, false}, Case{folder + "Missing.bin", false}, Case{bin, true}}) {
        uint8_t* out = nullptr;
        uint32_t n = 0;
        if (c.check) {
            EXPECT_EQ(icp->CheckObjFile(c.path.c_str(), &out, &n), E_FAIL) << c.path;
        } else {
            EXPECT_EQ(icp->LoadCodeFile(c.path.c_str(), &out, &n), E_FAIL) << c.path;
        }
        EXPECT_EQ(out, nullptr) << c.path;
    }
    EXPECT_EQ(icp->LoadCodeFile(bin.c_str(), nullptr, &length), E_FAIL);
}
