// The real program in writer modes 2 and 3, each on its simulated gang box, driven through X
// input events: the object file the user's profile remembers is chosen in the first row's list,
// Start is pressed, and what the page programs lands in the box's flash.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "ProgramWindowTest.h"
#include "XWindowDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::HelperProcess;
using testsupport::ReadAll;
using testsupport::WriteAll;
using testsupport::XWindowDriver;

constexpr const char* kMainWindow = "^Flashpress - V";

class GangPageWindowTest : public testsupport::ProgramWindowTest {
protected:
    // The program's settings for writer `mode` in `uiStyle` with `chip` chosen, and the profile's list of the
    // first row holding `file`.
    void Prepare(int mode, int uiStyle, const std::string& chip, const std::string& file) const {
        m_module.Write("Flashpress.ini", "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=" +
                                             std::to_string(mode) + "\r\nUIStyle=" + std::to_string(uiStyle) +
                                             "\r\nErase=1\r\nDownload=1\r\nVerify=1\r\n"
                                             "Store=0\r\nUpdateFW=1\r\nDefaultChip=" +
                                             chip + "\r\n");
        WriteProfile("[APROM_FILE]\r\nFILE0=" + file + "\r\n");
    }

    // An object file whose body names `chip`, with `code` and a 30-byte configuration block.
    std::string WriteObject(const std::string& name, const std::string& code, const char* chip) const {
        C_CodeFileHeader header;
        header.format = 0x1100;
        header.variant = 0x3000;
        header.chipID = 0x05880000;
        std::memset(header.bodyName, ' ', sizeof header.bodyName);
        std::memcpy(header.bodyName, chip, std::strlen(chip));
        std::string written = code + std::string("\x7E\xFF\xFF\xFF\x11\x22\x33\x44", 8);
        written.resize(code.size() + 30, '\0');
        const std::string path = (m_module.Root() / name).string();
        EXPECT_TRUE(header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()),
                                     nullptr, nullptr));
        return path;
    }

    // Waits for the window and for the page's first box check to end.
    std::optional<std::string> OpenWindow(XWindowDriver& x, HelperProcess& program) const {
        const auto window = x.WaitForWindow(program.Pid(), kMainWindow);
        if (!window) {
            ADD_FAILURE() << "the window did not open";
            return std::nullopt;
        }
        if (!WaitForQuietBox(1)) {
            ADD_FAILURE() << "the page never checked its box";
            return std::nullopt;
        }
        return window;
    }

    // The remembered file chosen in the first row: its check box clicked twice (focused and still
    // checked), then Down in its list.
    bool ChooseRememberedFile(XWindowDriver& x, const std::string& window) const {
        return x.Focus(window) && ClickControl("check1", true) && x.Keys({"Tab", "Down"});
    }

    // Start, where the window's layout report places it.
    bool PressStart(XWindowDriver& x, const std::string& window) const {
        return x.Focus(window) && ClickControl("start");
    }
};

std::string Pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(i * seed + i / 251);
    }
    return bytes;
}

uint32_t WordAt(const std::string& bytes, size_t offset) {
    return uint32_t(uint8_t(bytes[offset])) | uint32_t(uint8_t(bytes[offset + 1])) << 8 |
           uint32_t(uint8_t(bytes[offset + 2])) << 16 | uint32_t(uint8_t(bytes[offset + 3])) << 24;
}

TEST_F(GangPageWindowTest, ModeTwoProgramsTheRememberedObjectIntoTheK210Box) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    // The page takes the objects of the UI style's series, as the main window does: the speech UI
    // (0) the older speech series, the KVD UI (2) the KVD series.
    const struct {
        int uiStyle;
        const char* chip;
        const char* series;
        uint32_t pid;
    } cases[] = {{0, "K210L", "0x900001", 0x0021A05F}, {2, "K210T", "0x90000E", 0x0021E05F}};
    // The page's emulator binding looks for its driver in the module folder.
    m_module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
    WriteAll(m_sim / "boxes.ini", "[Simulation]\nKeepPauses=0\n[K210]\nKind=gangbox\nProfile=K210\n"
                                  "Vendor=Veltrane\nProduct=K210 Gang Writer\nFirmware=01.02.03.04\n"
                                  "Flash1Id=EF 40\nFlash1Size=1M\nFlash2Id=EF 40\nFlash2Size=4M\n"
                                  "MaxTransfer=64K\n");
    int seed = 13;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " in UI style " + std::to_string(c.uiStyle));
        char pid[16];
        std::snprintf(pid, sizeof pid, "0x%08X", c.pid);
        m_module.Write("ChipProperty.cfg", std::string("[QuadrixSpeech]\r\nAvailableSeries = {K210 Series}\r\n"
                                                       "[K210 Series]\r\nAvailableChips = {") +
                                               c.chip + "}\r\n[" + c.chip +
                                               "]\r\nApRomSize = 393216\r\nLdRomSize = 4096\r\nChipPID = " + pid +
                                               "\r\nICE_ID = 0x21\r\nSeriesEnum = " + c.series + "\r\n");
        const std::string code = Pattern(0x5003, seed++);
        Prepare(2, c.uiStyle, c.chip, WriteObject(std::string(c.chip) + ".obj", code, c.chip));

        // The report of the case before tells nothing of this window.
        fs::remove(m_layoutReport);
        HelperProcess program(m_module.ProgramPath(), {});
        XWindowDriver x;
        const auto window = OpenWindow(x, program);
        ASSERT_TRUE(window);
        const size_t before = BoxCommands();
        ASSERT_TRUE(ChooseRememberedFile(x, *window));
        // A new object has the page check its box again, its controls off meanwhile.
        ASSERT_TRUE(WaitForQuietBox(before + 1)) << "the file did not reach the page";
        ASSERT_TRUE(PressStart(x, *window));

        const fs::path flash2 = m_sim / "state" / "K210" / "flash2.bin";
        // The information block behind the flash area names the chip of the window and the code.
        EXPECT_TRUE(PollFor(
            [&] {
                const std::string image = ReadAll(flash2);
                return image.compare(0, code.size(), code) == 0 && image.size() >= 0x200018 &&
                       WordAt(image, 0x200000) == c.pid;
            },
            std::chrono::seconds(120)))
            << "the object's code and its information block never landed in the image\n"
            << ProgramLog();
        // Closing ends the page's run (its verify) at its next step boundary.
        EXPECT_EQ(CloseProgram(program), 0);
        const std::string image = ReadAll(flash2);
        ASSERT_GE(image.size(), 0x200018u);
        EXPECT_EQ(WordAt(image, 0x200000), c.pid) << "ChipPID";
        EXPECT_EQ(WordAt(image, 0x200008), code.size()) << "APROM length";
        EXPECT_EQ(WordAt(image, 0x200014), 3u) << "APROM and configuration";
    }
}

TEST_F(GangPageWindowTest, ModeThreeAsksForTheLockAndProgramsTheToolsImagesIntoTheOTPBox) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    m_module.Write("ChipProperty.cfg", "[QuadrixOTP]\r\nAvailableSeries = {KVD OTP Series}\r\n"
                                       "[KVD OTP Series]\r\nAvailableChips = {KVD0501}\r\n"
                                       "[KVD0501]\r\nSeriesEnum = 0x900006\r\n");
    // The OTP tool beside the program turns the object into the images the page programs.
    const std::string tool = m_module.Copy(FLASHPRESS_TOOL_STANDIN, "OTP_Writer/Pellock.exe");
    fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
    WriteAll(m_sim / "boxes.ini", "[Simulation]\nKeepPauses=0\n[OTP]\nKind=gangbox\nProfile=OTP\n"
                                  "Vendor=Veltrane\nProduct=ZoOTP Quadrix\nFirmware=04.00.00.01\n"
                                  "Flash1Id=EF 40\nFlash1Size=1M\nMaxTransfer=64K\n");
    Prepare(3, 0, "KVD0501", WriteObject("otp.obj", Pattern(0x800, 7), "KVD0501"));

    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = OpenWindow(x, program);
    ASSERT_TRUE(window);
    ASSERT_TRUE(ChooseRememberedFile(x, *window));
    // A new object has the page ask, in a box of its own, whether to lock the memory: Yes.
    const auto question = x.WaitForWindow(program.Pid(), "^Check Lock$");
    ASSERT_TRUE(question) << "no lock question";
    ASSERT_TRUE(x.Focus(*question));
    ASSERT_TRUE(x.Keys({"Return"}));
    ASSERT_TRUE(x.WaitUntilGone(program.Pid(), "^Check Lock$"));
    ASSERT_TRUE(PressStart(x, *window));

    const fs::path flash = m_sim / "state" / "OTP" / "flash1.bin";
    EXPECT_TRUE(PollFor(
        [&] {
            const std::string written = ReadAll(flash);
            return written.compare(0, 8, "image 0\n") == 0 && written.compare(0x10000, 8, "image 1\n") == 0;
        },
        std::chrono::seconds(120)))
        << "the tool's images never landed at their start addresses\n"
        << ProgramLog();
    EXPECT_EQ(CloseProgram(program), 0);
    // The lock the user asked for went to the tool with the object.
    const std::string runs = ReadAll(tool + ".log");
    EXPECT_NE(runs.find("arg:/SPIOption:lgp\narg:/ObjBinFile:" + (m_module.Root() / "otp.obj").string()),
              std::string::npos)
        << runs;
}

} // namespace
