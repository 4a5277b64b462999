// The four gang box command classes end to end against the simulated gang boxes: every
// sub-command, flash that acts like flash, the firmware update with reset, the profiles' refusals,
// the transfer limit, each transport result through fault injection, and a second process on the
// same boxes; and the boxes' own refusal of every command block outside its form.
#include "Links/CQuadrixK210Cmd.h"
#include "Links/CQuadrixK2XXCmd.h"
#include "Links/CQuadrixM4Cmd.h"
#include "Links/CQuadrixOTPCmd.h"

#include "Links/GangFixture.h"
#include "SimTestSupport.h"

#include "Platform/IniDocument.h"
#include "Platform/NamedMutex.h"
#include "Sim/CommandLog.h"
#include "Sim/DeviceBus.h"
#include "Sim/SimScsiBus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/wait.h>

using testsupport::ReadAll;

// POSIX leaves it to the program to declare this variable; StartHelper copies the environment from
// it.
extern char** environ;

namespace {

// Builds one section of the description. The flashes and extra arguments are pasted in as they
// are, so each has to be empty or made of whole lines ending in a newline. The 64K transfer limit
// is what the oversized firmware image below runs into.
std::string Section(const char* id, const char* profile, const char* product, const char* firmware,
                    const char* flashes, const std::string& extra) {
    return std::string("[") + id + "]\nKind=gangbox\nProfile=" + profile +
           "\nVendor=Veltrane\nProduct=" + product + "\nFirmware=" + firmware + "\n" + flashes +
           "MaxTransfer=64K\n" + extra;
}

// The four boxes, each with extra lines (fault rules) of its own.
std::string Boxes(const std::string& k210 = "", const std::string& m0 = "", const std::string& m4 = "",
                  const std::string& otp = "") {
    // The parameters stand in the order of the sections, so a fault rule given second goes to M0
    // and one given fourth to OTP. Rules in one section leave the other boxes alone.
    return Section("K210", "K210", "K210 Gang Writer", "01.00.00.07",
                   "Flash1Id=EF 40\nFlash1Size=1M\nFlash2Id=C8 40\nFlash2Size=512K\n", k210) +
           Section("M0", "M0", "Z0 Izer Avizad", "02.01.00.03",
                   "Flash1Id=EF 40\nFlash1Size=1M\nFlash2Size=512K\n", m0) +
           Section("M4", "M4", "M4 Quadrix1.0", "03.00.00.01", "Flash1Size=1M\n", m4) +
           Section("OTP", "OTP", "ZoOTP Quadrix", "04.00.00.02", "Flash1Id=C2 20\nFlash1Size=2M\n", otp);
}

// Multiplying by 13 alone would repeat every 256 bytes; the i / 509 term shifts the values by one
// every 509 bytes, out of step with pages and sectors. Different seeds give different bytes at the
// same place: byte 0 is 0x47 for seed 1 and 0x8E for seed 2.
std::string Pattern(size_t length, int seed = 0) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((i * 13 + i / 509 + seed * 71) & 0xFF);
    }
    return bytes;
}

// Makes a writable copy, since the transport calls take a plain BYTE pointer for both directions.
std::vector<BYTE> Bytes(const std::string& text) {
    return std::vector<BYTE>(text.begin(), text.end());
}

// A firmware file: an image ending in the version and the signature, then `tail`.
std::string FirmwareFile(size_t bodyLength, const std::string& version, const std::string& tail = "") {
    // The image without the tail is bodyLength + 10 bytes: four of version and six of signature. A
    // version with zero bytes in it has to be passed as a std::string with an explicit length,
    // because a plain literal would end at the first zero.
    return Pattern(bodyLength, 4) + version + std::string("\x59\x16\x88\xA6\xE9\x77", 6) + tail;
}

// Holds a simulation folder, a bus over it and one page that the attached command objects share.
// State files and the command log are read straight from the folder, so a test can check what the
// box did apart from what the command class reported.
class GangBoxSim : public ::testing::Test {
public:
    // Swaps in a new folder and a new bus, so box state and fault counts start over. Command
    // objects attached earlier still point at the old bus: close them first and give them the new
    // bus afterwards.
    void Describe(const std::string& description) {
        folder = std::make_unique<simtest::SimFolder>(description);
        bus = folder->Bus();
        // A fatal failure here leaves only this function; a test that calls Describe from its own
        // body would go on.
        ASSERT_TRUE(bus->Host().Error().empty()) << bus->Host().Error();
    }
    void SetUp() override { Describe(Boxes()); }

    // Hands over plain pointers; the fixture keeps owning the bus and the page, and a command
    // object local to the test body is gone before they are.
    template <typename Cmd> void Attach(Cmd& cmd) {
        cmd.SetScsiBus(bus.get());
        cmd.SetPage(&env.page);
    }
    std::string StateFile(const char* box, const char* name) const {
        return *folder / (std::string("state/") + box + "/" + name);
    }
    // Reads a value the box stored in its state. A key that is not there gives an empty string,
    // which differs from a supply that was switched off and reads "0".
    std::string Value(const char* box, const char* key) const {
        return platform::IniDocument::Parse(ReadAll(StateFile(box, "values.ini")))
            .Value("Model", key)
            .value_or("");
    }
    // The command lines the box received, as sub-commands.
    std::vector<uint8_t> Received(const char* box) const {
        // The sub-command is byte 1 of the command block. The codes come out in the order of the
        // log, so back() is the last command the box received.
        std::vector<uint8_t> subs;
        for (const auto& command : sim::CommandLog::Read(folder->Path())) {
            if (command.box == box) {
                subs.push_back(command.block.at(1));
            }
        }
        return subs;
    }

    gangtest::GangEnvironment env;
    std::unique_ptr<simtest::SimFolder> folder;
    // Declared after the folder so that it is destroyed first, while the folder it works on still
    // exists.
    std::unique_ptr<sim::SimScsiBus> bus;
};

} // namespace

TEST_F(GangBoxSim, K210BoxIdsEraseProgramVerifyAndFirmwareReset) {
    CQuadrixK210Cmd k210;
    Attach(k210);
    ASSERT_EQ(k210.OpenDevice(), 1);
    std::string id;
    EXPECT_EQ(k210.GetSPIFlash1DeviceInfo(id), 1);
    EXPECT_EQ(id, "EF.40.14.00, 1.00 MByte");
    EXPECT_EQ(k210.GetSPIFlash2DeviceInfo(id), 1);
    EXPECT_EQ(id, "C8.40.13.00, 0.50 MByte");

    struct Flash {
        BYTE erase, write, read;
        const char* file;
    };
    // The same steps run on both flashes, which differ only in their command codes and state file.
    // The second round also shows that flash 2 has storage of its own.
    for (const Flash& flash :
         {Flash{0x27, 0x32, 0x30, "flash1.bin"}, Flash{0x41, 0x43, 0x42, "flash2.bin"}}) {
        BYTE reply[16] = {};
        ASSERT_EQ(k210.SendScsiDataDirect(k210.GetHandle(), flash.erase, 1, reply, 16, 0), 1);
        EXPECT_EQ(reply[0], 0x06);
        EXPECT_EQ(reply[1], flash.erase);
        // 0x20001 bytes are eight transfers of 0x4000 and one of a single byte, so both the
        // splitting and the odd remainder are covered. The start at 0x1000 shows that the address
        // is added to each piece.
        auto first = Bytes(Pattern(0x20001, 1));
        ASSERT_EQ(k210.SendScsiDataDirect(k210.GetHandle(), flash.write, 0, first.data(), 0x20001, 0x1000),
                  1);
        std::vector<BYTE> back(0x20001);
        ASSERT_EQ(k210.SendScsiDataDirect(k210.GetHandle(), flash.read, 1, back.data(), 0x20001, 0x1000), 1);
        EXPECT_EQ(back, first);
        EXPECT_EQ(ReadAll(StateFile("K210", flash.file)).substr(0x1000, 0x20001), Pattern(0x20001, 1));

        // Programming without an erase only clears bits: the second pattern does not come back.
        auto second = Bytes(Pattern(0x20001, 2));
        ASSERT_EQ(k210.SendScsiDataDirect(k210.GetHandle(), flash.write, 0, second.data(), 0x20001, 0x1000),
                  1);
        ASSERT_EQ(k210.SendScsiDataDirect(k210.GetHandle(), flash.read, 1, back.data(), 0x20001, 0x1000), 1);
        for (size_t i = 0; i < back.size(); ++i) {
            // Byte 0 holds 0x47 from the first pattern; programming 0x8E over it leaves 0x47 &
            // 0x8E = 0x06.
            ASSERT_EQ(back[i], first[i] & second[i]) << i;
        }
        // Makes sure the loop above proved something: were the flash to store the second pattern
        // as given, this would catch it even if the patterns happened to allow the AND.
        EXPECT_NE(back, second);
    }

    const std::string image = FirmwareFile(0x2F00, "\x05\x06\x07\x08");
    std::string text;
    ASSERT_TRUE(k210.WriteFirmware(reinterpret_cast<const BYTE*>(image.data()), DWORD(image.size()), text))
        << text;
    EXPECT_EQ(ReadAll(StateFile("K210", "firmware.bin")), image);
    BYTE reply[16] = {};
    ASSERT_EQ(k210.SendScsiDataDirect(k210.GetHandle(), 0x38, 1, reply, 16, 0), 1);
    // The reset drops the box: the old handle is dead until the box is found again.
    EXPECT_EQ(k210.GetSPIFlash1DeviceInfo(id), 7);
    ASSERT_EQ(k210.OpenDevice(), 1);
    // Opening the box leaves its identity reply in the reply buffer, where bytes 2 to 5 are the
    // firmware version. They are now the four bytes in front of the signature of the image just
    // written.
    EXPECT_EQ(std::vector<BYTE>(k210.GetReply() + 2, k210.GetReply() + 6), (std::vector<BYTE>{5, 6, 7, 8}));
}

TEST_F(GangBoxSim, M0BoxCheckFlashStepsUploadAndFirmwareUpdate) {
    CQuadrixK2XXCmd m0;
    CQuadrixM4Cmd m4;
    Attach(m0);
    Attach(m4);
    env.page.pSecondBox = &m4;
    m0.GetFirmwareVersion();
    EXPECT_TRUE(env.page.bConnected);
    EXPECT_EQ(env.page.dwFirmwareVersion, 0x02010003u);
    EXPECT_EQ(env.Payloads(sGangPage::kCodeDeviceInfo).back(),
              "Firmware Version: 02.01.00.03\nSPIFlash1 ID: EF.40.14.00, 1.00 MByte\n"
              "SPIFlash2 ID: EF.40.14.00, 1.00 MByte");
    EXPECT_EQ(Received("M4"), std::vector<uint8_t>{}); // the other box is asked only without this one

    // Reprogramming works without an erase command: the box erases the sectors it writes, the
    // whole of the last one too (the shorter second image leaves no byte of the first behind it).
    env.page.bSPIFlash1Selected = true;
    env.page.dwSPIFlashCapacity = 0x100000;
    ASSERT_EQ(m0.OpenDevice(), 1);
    // The first image is 0x9000 bytes and the second 0x8001, so the second one reaches a single
    // byte into the sector at 0x8000, which still holds the first image.
    for (int seed : {1, 2}) {
        const std::string content = Pattern(seed == 1 ? 0x9000 : 0x8001, seed);
        env.page.strSPIFlashFile = env.dir.Write("spi.bin", content);
        std::string text;
        ASSERT_TRUE(m0.WriteSPIFlash1(text)) << text;
        ASSERT_TRUE(m0.ReadSPIFlash1(text)) << text;
        EXPECT_EQ(text, "SPIFlash Verifying Success!!!");
        const std::string flash = ReadAll(StateFile("M0", "flash1.bin"));
        EXPECT_EQ(flash.substr(0, content.size()), content);
        // For the second image this covers 0x8001 to 0x8FFF, 0xFFF bytes that must be blank again.
        // For the first image the length is zero and two empty strings are compared.
        EXPECT_EQ(flash.substr(content.size(), 0x9000 - content.size()),
                  std::string(0x9000 - content.size(), '\xFF'));
    }
    // Fills the 512K flash to its last byte, so the end of the address range is written and
    // verified too.
    const std::string image2 = Pattern(0x80000, 3);
    const std::span<const BYTE> bytes2(reinterpret_cast<const BYTE*>(image2.data()), image2.size());
    std::string text;
    ASSERT_TRUE(m0.WriteSPIFlash2(bytes2, text)) << text;
    ASSERT_TRUE(m0.ReadSPIFlash2(bytes2, text)) << text;
    EXPECT_EQ(text, "SPIFlash 2 Verifying successfully.");
    m0.CloseDevice();

    env.page.strUploadFile = (env.dir.Path() / "upload.bin").string();
    // Start and length are off the transfer size on purpose: 0x4001 bytes from 0x10 need more than
    // one 0x4000 piece, and the file must hold exactly that slice.
    env.page.dwUploadStart = 0x10;
    env.page.dwUploadLength = 0x4001;
    for (bool first : {true, false}) {
        env.page.bUploadSPIFlash1 = first;
        env.page.bUploadSPIFlash2 = !first;
        m0.UploadSPIFlash();
        EXPECT_EQ(env.Statuses().back(), "Store File to upload.bin Success!!!");
        EXPECT_EQ(ReadAll(env.page.strUploadFile),
                  (first ? Pattern(0x8001, 2) : image2).substr(0x10, 0x4001));
    }

    // The update writes the image up to its signature, reads it back and resets the box, which
    // then reports the version in front of the signature.
    const std::string file = FirmwareFile(0x5000, "\x09\x08\x07\x06", "anything after the image");
    env.page.strFirmwareFile = env.dir.Write("fw.bin", file);
    env.page.bUpdatePending = true;
    m0.ChipReset();
    EXPECT_EQ(env.Statuses().back(), "Firmware Update Process Success.");
    EXPECT_EQ(env.LastStatusColor(), 0x40FF00);
    EXPECT_FALSE(env.page.bConnected);
    EXPECT_FALSE(env.page.bUpdatePending);
    // Only 0x5000 + 10 bytes are stored: body, version and signature. The text after the signature
    // must not reach the box.
    EXPECT_EQ(ReadAll(StateFile("M0", "firmware.bin")), file.substr(0, 0x5000 + 10));
    const auto subs = Received("M0");
    EXPECT_EQ(subs.back(), 0x38);
    // The image is larger than a flash piece of 0x4000 and still goes out as one 0x36 command; the
    // reset at the end is the last thing the box is sent.
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x36), 1);
    m0.GetFirmwareVersion();
    EXPECT_EQ(env.page.dwFirmwareVersion, 0x09080706u);
}

TEST_F(GangBoxSim, M4BoxSectorEraseAndVerifyAndTheWrongBoxOnEachPage) {
    CQuadrixM4Cmd m4;
    CQuadrixK2XXCmd m0;
    Attach(m4);
    Attach(m0);
    platform::MessageRecorder notify;
    env.page.hOpenNotifyWnd = &notify;
    m4.GetFirmwareVersion();
    EXPECT_EQ(env.Payloads(sGangPage::kCodeDeviceInfo).back(), "Firmware Version: 03.00.00.01\n\n");
    EXPECT_EQ(notify.Messages().size(), 1u);

    // One byte more than three 4K sectors, so the erase has to take in a fourth. That last byte is
    // 0x7B here and 0xC2 in the second image; without erasing its sector it would become 0x42 and
    // the final verify would fail.
    const std::string first = Pattern(0x3001, 5);
    const std::string path = env.dir.Write("m4.bin", first);
    ASSERT_EQ(m4.OpenDevice(), 1);
    std::string text;
    // Writes the content to address 0 without erasing, so the result depends on what the flash
    // held before. Returns the transport's code, 1 for success.
    auto program = [&](const std::string& content) {
        auto data = Bytes(content);
        return m4.SendScsiDataDirect(m4.GetHandle(), 0x32, 0, data.data(), DWORD(data.size()), 0);
    };
    ASSERT_TRUE(m4.EraseSPIFlash4K(path, text)) << text;
    ASSERT_EQ(program(first), 1);
    ASSERT_TRUE(m4.ReadSPIFlash(path, text)) << text;
    EXPECT_EQ(text, "SPIFlash File Verify Success!!!");

    // The same sectors programmed again without an erase do not verify.
    const std::string second = Pattern(0x3001, 6);
    // ReadSPIFlash compares the flash with the file on disk, so the file has to change together
    // with what is programmed.
    env.dir.Write("m4.bin", second);
    ASSERT_EQ(program(second), 1);
    EXPECT_FALSE(m4.ReadSPIFlash(path, text));
    EXPECT_EQ(text, "SPIFlash Verify Fail!!!");
    ASSERT_TRUE(m4.EraseSPIFlash4K(path, text));
    ASSERT_EQ(program(second), 1);
    EXPECT_TRUE(m4.ReadSPIFlash(path, text)) << text;
    // Lets go of the box before Describe replaces the folder and the bus under it.
    m4.CloseDevice();

    // Each page finds the other's box and says so.
    Describe(Section("M0", "M0", "Z0 Izer Avizad", "02.01.00.03", "Flash1Size=1M\nFlash2Size=512K\n", ""));
    m4.SetScsiBus(bus.get());
    m0.SetScsiBus(bus.get());
    env.page.pSecondBox = &m0;
    m4.GetFirmwareVersion();
    EXPECT_EQ(env.Statuses().back(), "Current chip is not match with this board.");
    // Asking the other page's command object whether its box is there must not leave that box
    // open.
    EXPECT_EQ(m0.GetHandle(), nullptr);
}

TEST_F(GangBoxSim, OTPBoxFlashAtAStartAddressSuppliesAndFirmwareUpdate) {
    CQuadrixOTPCmd otp;
    Attach(otp);
    otp.GetFirmwareVersion();
    EXPECT_EQ(env.Payloads(sGangPage::kCodeDeviceInfo).back(),
              "Firmware Version: 04.00.00.02\nSPIFlash ID: C2.20.15.00, 2.00 MByte\n");

    ASSERT_EQ(otp.OpenDevice(), 1);
    std::string text;
    // No erase call stands between the two rounds, yet the second image verifies over the first.
    // Bits left from seed 1 would show up in the file check below as well.
    for (int seed : {1, 2}) {
        const std::string path = env.dir.Write("otp.bin", Pattern(0x6001, seed));
        ASSERT_TRUE(otp.WriteSPIFlash("SPI Programming", path, 0x2000, text)) << text;
        EXPECT_EQ(text, "SPI Programming success");
        ASSERT_TRUE(otp.ReadSPIFlash("SPI Verifying", path, 0x2000, text)) << text;
    }
    EXPECT_EQ(ReadAll(StateFile("OTP", "flash1.bin")).substr(0x2000, 0x6001), Pattern(0x6001, 2));

    using Switch = int (CQuadrixOTPCmd::*)(BYTE);
    const std::pair<Switch, const char*> switches[] = {
        {&CQuadrixOTPCmd::SetVA, "VA"},     {&CQuadrixOTPCmd::SetVPPA, "VPPA"},
        {&CQuadrixOTPCmd::SetVDDA, "VDDA"}, {&CQuadrixOTPCmd::SetVB, "VB"},
        {&CQuadrixOTPCmd::SetVPPB, "VPPB"}, {&CQuadrixOTPCmd::SetVDDB, "VDDB"},
    };
    // Each supply goes on and then off, with the stored value checked under its own name both
    // times, so a setter that sent its neighbour's code would be noticed.
    for (const auto& [set, name] : switches) {
        EXPECT_EQ((otp.*set)(1), 1) << name;
        EXPECT_EQ(Value("OTP", name), "1");
        EXPECT_EQ((otp.*set)(0), 1) << name;
        EXPECT_EQ(Value("OTP", name), "0");
    }
    otp.CloseDevice();

    env.page.strFirmwareFile =
        env.dir.Write("otpfw.bin", FirmwareFile(0x1000, std::string("\x04\x00\x01\x00", 4)));
    otp.ChipReset();
    EXPECT_EQ(env.Statuses().back(), "Firmware Update Process Success.");
    otp.GetFirmwareVersion();
    EXPECT_EQ(env.page.strFirmwareVersion, "04.00.01.00");
}

// The refused codes are mostly ones that another box has: 0x27 erases on the K210, while M0 and
// OTP must turn it down.
TEST_F(GangBoxSim, EachProfileRefusesTheSubCommandsItDoesNotHave) {
    const std::pair<const char*, std::vector<uint8_t>> refused[] = {
        {"K210 Gang Writer", {0x28, 0x3A, 0x31}},
        {"Z0 Izer Avizad", {0x27, 0x41, 0x40, 0x28, 0x3F}},
        {"M4 Quadrix1.0", {0x23, 0x36, 0x38, 0x42, 0x3B}},
        {"ZoOTP Quadrix", {0x40, 0x42, 0x27, 0x28}},
    };
    for (const auto& [product, codes] : refused) {
        std::unique_ptr<platform::IScsiDevice> device;
        // The boxes are told apart by product name, not by their place in the enumeration.
        for (const auto& info : bus->Enumerate()) {
            if (info.product == product) {
                device = bus->Open(info, nullptr);
            }
        }
        ASSERT_TRUE(device) << product;
        for (uint8_t code : codes) {
            const auto sent = simtest::Read(*device, code, 16);
            EXPECT_TRUE(sent.result.requestOk);
            // The request itself works; the refusal is in the SCSI answer, CHECK CONDITION with
            // the sense key in byte 2 of the sense data.
            EXPECT_EQ(sent.result.scsiStatus, 0x02) << product << " " << int(code);
            EXPECT_EQ(sent.result.bytesMoved, 0u);
            EXPECT_EQ(sent.result.sense[2], 0x05); // ILLEGAL REQUEST
        }
        // A refusal must leave the box usable, so the next identity command still gets its full
        // reply.
        EXPECT_EQ(simtest::Read(*device, 0x22, 16).result.bytesMoved, 16u);
    }
}

TEST_F(GangBoxSim, AFirmwareImageOverTheTransferLimitIsRefusedWhole) {
    CQuadrixOTPCmd otp;
    Attach(otp);
    ASSERT_EQ(otp.OpenDevice(), 1);
    // 0x10000 bytes and the 10 of version and signature make 65546, ten more than the 64K the box
    // takes in one transfer. The error text has to name both numbers, and nothing may be stored.
    const std::string image = FirmwareFile(0x10000, "\x01\x01\x01\x01");
    std::string text;
    EXPECT_FALSE(otp.WriteFirmware(reinterpret_cast<const BYTE*>(image.data()), DWORD(image.size()), text));
    EXPECT_EQ(text, "Write Firmware Block Fail!!!");
    EXPECT_NE(otp.GetLastErrorText().find("65546"), std::string::npos) << otp.GetLastErrorText();
    EXPECT_NE(otp.GetLastErrorText().find("65536"), std::string::npos) << otp.GetLastErrorText();
    EXPECT_EQ(ReadAll(StateFile("OTP", "firmware.bin")), "");
}

TEST_F(GangBoxSim, AFirmwareImageTheBoxTookOnlyPartOfIsAFailedWrite) {
    Describe(Boxes("", "", "", "Fault1=36 short 100\n"));
    CQuadrixOTPCmd otp;
    Attach(otp);
    ASSERT_EQ(otp.OpenDevice(), 1);
    // 0x1000 + 10 gives the 4106 bytes of the error text, of which the rule lets the box take 100.
    // Unlike a flash write, the rest is not sent on: the call fails.
    const std::string image = FirmwareFile(0x1000, "\x01\x01\x01\x01");
    std::string text;
    EXPECT_FALSE(otp.WriteFirmware(reinterpret_cast<const BYTE*>(image.data()), DWORD(image.size()), text));
    EXPECT_EQ(text, "Write Firmware Block Fail!!!");
    EXPECT_NE(otp.GetLastErrorText().find("moved 100 of 4106 bytes"), std::string::npos)
        << otp.GetLastErrorText();
}

namespace {

// Replaces the inherited allocation hook with one that returns null each time, which is how the
// test reaches result 4 of OpenDevice.
class NoMemoryOTPCmd : public CQuadrixOTPCmd {
public:
    NoMemoryOTPCmd() {
        m_pfnAllocate = [](size_t, size_t) -> void* { return nullptr; };
    }
};

} // namespace

TEST_F(GangBoxSim, EveryTransportResultThroughInjectedFaults) {
    // Each OTP rule sits on a different sub-command, so one call meets one fault. The M0 rules hit
    // the second 0x30 and the second 0x32 only, which lets the same calls succeed when they are
    // repeated.
    Describe(Boxes("", "Fault1=30#2 unplug 1\nFault2=32#2 fail\n", "",
                   "Fault1=23 long 4\nFault2=3A byte 0 0x00\nFault3=3B zero\nFault4=3C short 3\n"));
    CQuadrixOTPCmd otp;
    CQuadrixK2XXCmd m0;
    Attach(otp);
    Attach(m0);
    NoMemoryOTPCmd starved;
    starved.SetScsiBus(bus.get());

    EXPECT_EQ(starved.OpenDevice(), 4);
    // Result 5 comes from the missing handle, before any command goes out, so the byte fault on 3A
    // is still waiting for the SetVA after the open.
    EXPECT_EQ(otp.SetVA(1), 5); // no box open yet
    ASSERT_EQ(otp.OpenDevice(), 1);
    std::string id;
    EXPECT_EQ(otp.GetSPIFlashDeviceID(id), 8); // reply longer than asked, with CHECK CONDITION
    EXPECT_EQ(id, "");
    EXPECT_EQ(otp.SetVA(1), 2);   // the letter came back wrong
    EXPECT_EQ(otp.SetVPPA(1), 7); // nothing came back
    EXPECT_EQ(otp.SetVDDA(1), 7); // three of sixteen bytes came back: a reply cut short is no reply

    env.page.bSPIFlash1Selected = true;
    env.page.dwSPIFlashCapacity = 0x100000;
    // 0xC000 bytes are three pieces of 0x4000. The second write fails, so the error names address
    // 0x00004000; the repeated call sends the third 0x32 and those after it, which the rule does
    // not match.
    env.page.strSPIFlashFile = env.dir.Write("spi.bin", Pattern(0xC000, 7));
    ASSERT_EQ(m0.OpenDevice(), 1);
    std::string text;
    EXPECT_FALSE(m0.WriteSPIFlash1(text)); // the second piece's request fails
    EXPECT_EQ(text, "SPIFlash Programming Fail!!!");
    EXPECT_NE(m0.GetLastErrorText().find("0x00004000"), std::string::npos) << m0.GetLastErrorText();
    EXPECT_TRUE(m0.WriteSPIFlash1(text)) << text;
    EXPECT_FALSE(m0.ReadSPIFlash1(text)); // unplugged during the second read
    EXPECT_EQ(text, "SPIFlash Memory Read Fail!!!");
    EXPECT_EQ(m0.OpenDevice(), 0); // away for one enumeration
    EXPECT_EQ(m0.OpenDevice(), 1);
    // The commands from here on are past the second 0x30, so the unplug does not strike again and
    // the data written before it is still there.
    EXPECT_TRUE(m0.ReadSPIFlash1(text)) << text;
}

TEST_F(GangBoxSim, ShortAndZeroTransfersNeverSpinOrLoseData) {
    // The first 0x32 is cut to 0x1000 bytes. The first read-back takes two 0x30 commands, so the
    // third, which moves nothing, is the first piece of the second read.
    Describe(Boxes("Fault1=32#1 short 0x1000\nFault2=30#3 zero\n"));
    CQuadrixK210Cmd k210;
    Attach(k210);
    ASSERT_EQ(k210.OpenDevice(), 1);
    auto data = Bytes(Pattern(0x8000, 9));
    // The box took only 0x1000 bytes of the first piece: the rest follows from there.
    ASSERT_EQ(k210.SendScsiDataDirect(k210.GetHandle(), 0x32, 0, data.data(), 0x8000, 0), 1);
    std::vector<BYTE> back(0x8000);
    ASSERT_EQ(k210.SendScsiDataDirect(k210.GetHandle(), 0x30, 1, back.data(), 0x8000, 0), 1);
    EXPECT_EQ(back, data);
    // A piece that moves nothing ends the transfer instead of asking again for ever.
    EXPECT_EQ(k210.SendScsiDataDirect(k210.GetHandle(), 0x30, 1, back.data(), 0x8000, 0), 7);
    std::vector<std::pair<uint32_t, uint64_t>> writes;
    for (const auto& command : sim::CommandLog::Read(folder->Path())) {
        if (command.block.at(1) == 0x32) {
            // Bytes 4 and 5 hold the low 16 bits of the address, high byte first, which is enough
            // for addresses below 0x10000. The length is what the host asked for, not what was
            // moved.
            writes.emplace_back(uint32_t(command.block[4]) << 8 | command.block[5], command.length);
        }
    }
    // The first piece asks for 0x4000 and gets 0x1000, so the next starts at 0x1000. It runs to
    // 0x5000, and the last piece takes the remaining 0x3000 of the 0x8000 bytes.
    EXPECT_EQ(writes,
              (std::vector<std::pair<uint32_t, uint64_t>>{{0, 0x4000}, {0x1000, 0x4000}, {0x5000, 0x3000}}));
}

TEST_F(GangBoxSim, TheProcessBusFollowsTheSimulationFolder) {
    // The variable has to be set before the first call on m0, since the process's bus goes by it;
    // it is cleared again right after the call so that later tests are not sent to this folder.
    ASSERT_EQ(::setenv(sim::kSimulationVariable, folder->Path().c_str(), 1), 0);
    CQuadrixK2XXCmd m0; // no bus given: the process's disk bus
    m0.SetPage(&env.page);
    m0.GetFirmwareVersion();
    ::unsetenv(sim::kSimulationVariable);
    EXPECT_TRUE(env.page.bConnected);
    EXPECT_EQ(env.page.strFirmwareVersion, "02.01.00.03");
}

namespace {

// Runs the helper with FLASHPRESS_SIM set; returns its exit status, its output in `output`.
pid_t StartHelper(const std::string& simFolder, std::vector<std::string> args, int& outFd) {
    int pipes[2];
    if (::pipe(pipes) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's standard output goes into the pipe, and the read end is closed in the helper
    // because only this process reads.
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    args.insert(args.begin(), FLASHPRESS_GANG_HELPER);
    // The pointers go into the strings of args, so args must not change from here until the spawn.
    // The same holds for environment and envp, which is why the list is filled completely before
    // the pointers are taken.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = {std::string(sim::kSimulationVariable) + "=" + simFolder};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Leaves out an inherited setting of the variable, so the helper finds just the one put in
        // front. The test goes by prefix, so a longer name that starts the same way is dropped
        // too.
        if (std::string_view(*entry).rfind(sim::kSimulationVariable, 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value; pid is then set to -1 again so that
    // callers can test for a positive number.
    if (posix_spawn(&pid, FLASHPRESS_GANG_HELPER, &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[1]);
    outFd = pipes[0];
    return pid;
}

int FinishHelper(pid_t pid, int outFd, std::string& output) {
    char buffer[256];
    ssize_t got;
    // Reads to the end before waiting: a helper that fills the pipe would otherwise block while
    // this process waits for it to exit. The end comes only because StartHelper closed its own
    // copy of the write end.
    while ((got = ::read(outFd, buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(outFd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A helper ended by a signal gives -1, which no exit status can be.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// One box, one process: while this process has the box open another is refused it and sends it
// nothing; once this one lets go, the other writes, and this one reads back what it wrote.
TEST_F(GangBoxSim, OneProcessAtATimeHasTheBoxesOfOneFolder) {
    const std::string content = Pattern(0x40000, 8);
    const std::string path = env.dir.Write("shared.bin", content);
    CQuadrixK2XXCmd m0;
    Attach(m0);
    ASSERT_EQ(m0.OpenDevice(), 1);
    // Runs the helper once and returns its exit status. The text is appended to output, so the
    // caller empties the string between runs.
    const auto write = [&](std::string& output) {
        int outFd = -1;
        const pid_t pid = StartHelper(folder->Path(), {"write-spi1", path, "0x100000"}, outFd);
        EXPECT_GT(pid, 0);
        return pid > 0 ? FinishHelper(pid, outFd, output) : -1;
    };
    const size_t before = Received("M0").size();
    std::string output;
    EXPECT_EQ(write(output), 1) << output;
    EXPECT_EQ(output, "failed Already other process access\n");
    // The refusal must come before the first command: not even an identity command from the helper
    // may appear in the box's log.
    EXPECT_EQ(Received("M0").size(), before);
    std::string id;
    EXPECT_EQ(m0.GetSPIFlash1DeviceInfo(id), 1);
    EXPECT_EQ(id, "EF.40.14.00, 1.00 MByte");

    m0.CloseDevice();
    output.clear();
    EXPECT_EQ(write(output), 0) << output;
    EXPECT_EQ(output, "ok SPIFlash Programming Success!!!\n");
    ASSERT_EQ(m0.OpenDevice(), 1);
    env.page.bSPIFlash1Selected = true;
    env.page.dwSPIFlashCapacity = 0x100000;
    env.page.strSPIFlashFile = path;
    std::string text;
    EXPECT_TRUE(m0.ReadSPIFlash1(text)) << text;
    const auto subs = Received("M0");
    // 0x40000 bytes are sixteen pieces of 0x4000, so the refused run wrote nothing and the second
    // one sent each piece once. The single 0x23 is this process's own id query above.
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x32), 16);
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x23), 1);
}

namespace {

// One command block as the boxes' table gives it, and ways to spoil it.
struct RawForm {
    const char* product;
    uint8_t code;
    platform::ScsiDirection direction;
    size_t length;
    uint32_t argument;
};

// What is wrong with a block. One thing is spoilt at a time, so each check of the box has to
// refuse on its own account.
enum class Spoil { Direction, Reserved, Length, Argument };

struct Spoilt {
    std::array<uint8_t, 16> block;
    platform::ScsiDirection direction;
    size_t length;
};

// Starts from the valid form and changes a single part of it; the other fields stay as the table
// gives them.
Spoilt SpoilForm(const RawForm& form, Spoil spoil) {
    using platform::ScsiDirection;
    Spoilt spoilt{simtest::Block(form.code, form.argument), form.direction, form.length};
    switch (spoil) {
    case Spoil::Direction:
        spoilt.direction = form.direction == ScsiDirection::In ? ScsiDirection::Out : ScsiDirection::In;
        break;
    case Spoil::Reserved:
        // Picks one of bytes 6 to 15 by the code, so the rows together try several reserved bytes:
        // 0x22 is 34 and sets byte 10, 0x38 is 56 and sets byte 12.
        spoilt.block[6 + form.code % 10] = 0x01;
        break;
    case Spoil::Length:
        // Replies are one size; pieces are at most 0x4000; the firmware image is at least a byte.
        spoilt.length = form.length == 16 ? 8 : form.length == 4 ? 16 : form.code == 0x36 ? 0 : 0x4001;
        break;
    case Spoil::Argument:
        // The supply switches carry on or off in byte 2, so 2 is neither. The other commands
        // tested here take no argument, and a single set bit in byte 5 is already wrong.
        if (form.code >= 0x3A && form.code <= 0x3F) {
            spoilt.block[2] = 0x02;
        } else {
            spoilt.block[5] = 0x01;
        }
        break;
    }
    return spoilt;
}

} // namespace

// Every row of the gang boxes' command table, sent raw: the form the table gives is taken, and
// the same block with a wrong direction, a set reserved byte, a wrong length or (where the table
// fixes it) a wrong argument is refused with invalid field, moving nothing and changing nothing.
TEST_F(GangBoxSim, EachSubCommandIsTakenOnlyInItsOwnForm) {
    using platform::ScsiDirection;
    const char* const k210 = "K210 Gang Writer";
    const char* const m0 = "Z0 Izer Avizad";
    const char* const m4 = "M4 Quadrix1.0";
    const char* const otp = "ZoOTP Quadrix";
    // The supply rows show both valid arguments: 0x01000000 for on with 0x3A, and 0 for off with
    // 0x3F. Lengths below the limit, such as 0x201, show that a piece need not be full.
    const RawForm forms[] = {
        {k210, 0x22, ScsiDirection::In, 16, 0},         {m4, 0x22, ScsiDirection::In, 16, 0},
        {k210, 0x23, ScsiDirection::In, 16, 0},         {m0, 0x23, ScsiDirection::In, 16, 0},
        {otp, 0x23, ScsiDirection::In, 16, 0},          {k210, 0x40, ScsiDirection::In, 16, 0},
        {k210, 0x27, ScsiDirection::In, 16, 0},         {k210, 0x41, ScsiDirection::In, 16, 0},
        {m4, 0x28, ScsiDirection::In, 4, 0x3000},       {m4, 0x30, ScsiDirection::In, 2048, 0x800},
        {m0, 0x30, ScsiDirection::In, 0x4000, 0x4000},  {m4, 0x32, ScsiDirection::Out, 0x4000, 0},
        {otp, 0x32, ScsiDirection::Out, 0x201, 0x3E00}, {m0, 0x42, ScsiDirection::In, 0x4000, 0},
        {m0, 0x43, ScsiDirection::Out, 0x4000, 0x8000}, {m0, 0x36, ScsiDirection::Out, 0x100, 0},
        {m0, 0x37, ScsiDirection::In, 0x80, 0x80},      {otp, 0x38, ScsiDirection::In, 16, 0},
        {otp, 0x3A, ScsiDirection::In, 16, 0x01000000}, {otp, 0x3F, ScsiDirection::In, 16, 0},
    };
    std::map<std::string, std::unique_ptr<platform::IScsiDevice>> devices;
    const auto open = [&](const char* product) -> platform::IScsiDevice& {
        // One handle for each product is opened on first use and kept for later rows. After a
        // reset the entry is erased, so the next row for that box finds it on the bus and opens it
        // anew.
        auto& device = devices[product];
        if (!device) {
            for (const auto& info : bus->Enumerate()) {
                if (info.product == product) {
                    device = bus->Open(info, nullptr);
                }
            }
        }
        return *device;
    };
    const auto state = [&] {
        std::string all;
        for (const char* box : {"K210", "M0", "M4", "OTP"}) {
            for (const char* file : {"flash1.bin", "flash2.bin", "firmware.bin", "values.ini"}) {
                // Joins the four state files of the four boxes, so a refused command that changed
                // any of them, even on another box, is noticed. The separator keeps bytes that
                // moved from one file to the next from looking the same.
                all += ReadAll(StateFile(box, file)) + '|';
            }
        }
        return all;
    };
    // Firmware to read back, for 0x37.
    ASSERT_EQ(simtest::Write(open(m0), 0x36, std::vector<uint8_t>(0x100, 0x5A)).result.scsiStatus, 0);

    for (const RawForm& form : forms) {
        SCOPED_TRACE(std::string(form.product) + " sub-command " + std::to_string(form.code));
        const std::string before = state();
        for (const Spoil spoil : {Spoil::Direction, Spoil::Reserved, Spoil::Length, Spoil::Argument}) {
            if (spoil == Spoil::Argument && (form.code == 0x28 || form.code == 0x30 || form.code == 0x32 ||
                                             form.code == 0x42 || form.code == 0x43 || form.code == 0x37)) {
                continue; // the argument is an address: any value is a form of the command
            }
            const Spoilt spoilt = SpoilForm(form, spoil);
            std::vector<uint8_t> data(spoilt.length, 0xEE);
            const auto result =
                open(form.product)
                    .Execute(spoilt.block, spoilt.length == 0 ? ScsiDirection::None : spoilt.direction, data,
                             10);
            EXPECT_TRUE(result.requestOk) << int(spoil);
            EXPECT_EQ(result.scsiStatus, 0x02) << int(spoil);
            EXPECT_EQ(result.sense[2], 0x05) << int(spoil);
            // Byte 12 of the sense data is the additional code; 0x24 tells an invalid field from a
            // sub-command the box does not have at all.
            EXPECT_EQ(result.sense[12], 0x24) << int(spoil);
            EXPECT_EQ(result.bytesMoved, 0u) << int(spoil);
        }
        // Compared before the valid form is sent, because that one may well erase or program
        // something.
        EXPECT_EQ(state(), before);

        std::vector<uint8_t> data(form.length, 0xA5);
        const auto block = simtest::Block(form.code, form.argument);
        const auto result = open(form.product).Execute(block, form.direction, data, 10);
        EXPECT_TRUE(result.requestOk);
        EXPECT_EQ(result.scsiStatus, 0);
        EXPECT_EQ(result.bytesMoved, form.length);
        if (form.code == 0x38) {
            devices.erase(form.product); // the reset drops the box off the bus
        }
    }
}

// What the program's transport makes of a refused block: a data transfer that moved nothing is a
// failed call (7), and so is a short command whose reply did not come (none of its 16 bytes).
TEST_F(GangBoxSim, ARefusedBlockGivesTheProgramNothing) {
    // The argument 0x02000000 is neither on nor off, so the box refuses the switch. The reply
    // buffer stays zero and no value is stored, while the status and the zero length can still be
    // read from the transport's own block.
    CQuadrixOTPCmd otp;
    Attach(otp);
    ASSERT_EQ(otp.OpenDevice(), 1);
    BYTE reply[16] = {};
    EXPECT_EQ(otp.SendScsiCommand(otp.GetHandle(), 0x3A, 1, reply, 16, 0x02000000), 7);
    EXPECT_EQ(otp.GetBufferedBlock().ScsiStatus, 0x02);
    EXPECT_EQ(otp.GetBufferedBlock().DataTransferLength, 0u);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(Value("OTP", "VA"), "");
    std::vector<BYTE> data(0x100);
    EXPECT_EQ(otp.SendScsiDataDirect(otp.GetHandle(), 0x30, 1, data.data(), 0x100, 0), 1);
    // The read just above succeeds; the same code with direction 0, as a write, is refused and
    // moves nothing, which the transport turns into 7.
    EXPECT_EQ(otp.SendScsiDataDirect(otp.GetHandle(), 0x30, 0, data.data(), 0x100, 0), 7);
}

// Opens a box of the class and runs one step on it; what the transport failed on is kept.
template <typename Cmd> std::function<int(GangBoxSim&, std::string&)> OnOpenBox(std::function<int(Cmd&)> step) {
    // The step is captured by value because the returned function outlives this call. If the box
    // does not open the result is -1, which none of the cases expects, and the error text is
    // copied out before the command object goes.
    return [step](GangBoxSim& t, std::string& error) {
        Cmd cmd;
        t.Attach(cmd);
        const int opened = cmd.OpenDevice();
        const int result = opened == 1 ? step(cmd) : -1;
        error = cmd.GetLastErrorText();
        return result;
    };
}

TEST_F(GangBoxSim, EveryReplyCutShortFailsAndNothingIsSentAfterIt) {
    struct Case {
        const char* name;
        const char* box;
        std::string description;
        std::function<int(GangBoxSim&, std::string&)> run;
        int code;
        const char* lengths; // moved of asked, as the failure names them
    };
    const auto id = [](int (CQuadrixK210Cmd::*step)(std::string&)) {
        return OnOpenBox<CQuadrixK210Cmd>([step](CQuadrixK210Cmd& cmd) {
            // The string starts with old text, so the test shows that a failed query clears it
            // instead of leaving an id from another box.
            std::string text = "from an earlier box";
            const int result = (cmd.*step)(text);
            EXPECT_EQ(text, "");
            return result;
        });
    };
    const auto k210 = [](int (CQuadrixK210Cmd::*step)()) {
        return OnOpenBox<CQuadrixK210Cmd>([step](CQuadrixK210Cmd& cmd) { return (cmd.*step)(); });
    };
    const auto supply = [](int (CQuadrixOTPCmd::*step)(BYTE)) {
        return OnOpenBox<CQuadrixOTPCmd>([step](CQuadrixOTPCmd& cmd) { return (cmd.*step)(1); });
    };
    const Case cases[] = {
        {"identity", "M0", Boxes("", "Fault1=22 short 5\n"),
         [](GangBoxSim& t, std::string& error) {
             // Does not go through OnOpenBox: here it is the open itself that fails, and its
             // result 0 would be hidden behind the helper's -1.
             CQuadrixK2XXCmd cmd;
             t.Attach(cmd);
             const int opened = cmd.OpenDevice();
             error = cmd.GetLastErrorText();
             return opened;
         },
         0, "5 of 16"},
        {"flash 1 id", "K210", Boxes("Fault1=23 short 5\n"), id(&CQuadrixK210Cmd::GetSPIFlash1DeviceInfo), 7,
         "5 of 16"},
        {"flash 2 id", "K210", Boxes("Fault1=40 short 15\n"), id(&CQuadrixK210Cmd::GetSPIFlash2DeviceInfo), 7,
         "15 of 16"},
        {"erase flash 1", "K210", Boxes("Fault1=27 short 2\n"), k210(&CQuadrixK210Cmd::EraseSPIFlash1), 7,
         "2 of 16"},
        {"erase flash 2", "K210", Boxes("Fault1=41 short 2\n"), k210(&CQuadrixK210Cmd::EraseSPIFlash2), 7,
         "2 of 16"},
        {"OTP flash id", "OTP", Boxes("", "", "", "Fault1=23 short 4\n"),
         OnOpenBox<CQuadrixOTPCmd>([](CQuadrixOTPCmd& cmd) {
             std::string text;
             return cmd.GetSPIFlashDeviceID(text);
         }),
         7, "4 of 16"},
        {"VA", "OTP", Boxes("", "", "", "Fault1=3A short 1\n"), supply(&CQuadrixOTPCmd::SetVA), 7, "1 of 16"},
        {"VDDB", "OTP", Boxes("", "", "", "Fault1=3F short 3\n"), supply(&CQuadrixOTPCmd::SetVDDB), 7,
         "3 of 16"},
        {"erase sector", "M4", Boxes("", "", "Fault1=28#2 short 2\n"),
         [](GangBoxSim& t, std::string& error) {
             // The file covers three sectors and the rule cuts the reply for the second one short.
             // That command must be the last in the log, so the third sector is never asked for.
             const std::string file = t.env.dir.Write("sectors.bin", Pattern(0x3000));
             return OnOpenBox<CQuadrixM4Cmd>([&file](CQuadrixM4Cmd& cmd) {
                 std::string text;
                 const bool erased = cmd.EraseSPIFlash4K(file, text);
                 EXPECT_EQ(text, "Erase Sector Fail!!!");
                 return erased ? 1 : 0;
             })(t, error);
         },
         0, "2 of 4"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        // Each case gets a new folder, so rule counts begin at one and the log holds this case's
        // commands only.
        Describe(one.description);
        std::string error;
        EXPECT_EQ(one.run(*this, error), one.code);
        EXPECT_NE(error.find(std::string("came back short, ") + one.lengths + " bytes"), std::string::npos)
            << error;
        const auto log = sim::CommandLog::Read(folder->Path());
        ASSERT_FALSE(log.empty());
        // The command whose reply came short is the last the box saw: nothing went on with zeros.
        EXPECT_EQ(log.back().box, one.box);
        EXPECT_EQ(log.back().fault, "short");
    }
}
