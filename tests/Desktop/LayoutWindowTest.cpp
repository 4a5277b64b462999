// The real program's window keeps to the screen whatever its remembered paths and its chip: on an
// X server of the test's own (1280 x 1024 for the gang writers, 1024 x 768 for the ICP writer),
// with three remembered files of 200 characters that differ only near their ends and each chip of
// the database in turn, the window reports where the toolkit put its controls
// (FLASHPRESS_LAYOUT_REPORT), and every row control, every chip-page field and Start lies inside
// the screen and the window at the opening size, and the three entries read apart both in their
// boxes and in the boxes' drop-down lists, where each tells its whole path.
#include "LayoutReport.h"
#include "ProgramWindowTest.h"
#include "XServer.h"
#include "XWindowDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::HelperProcess;
using testsupport::XServer;
using testsupport::XWindowDriver;

using testsupport::Chip;
using testsupport::Database;
using testsupport::LayoutReport;
using testsupport::ReadAll;
using testsupport::Rect;
using testsupport::WriteAll;

class LayoutWindowTest : public testsupport::ProgramWindowTest {
protected:
    XServer m_server;

    // Three files of one name, 200 characters each, whose paths differ only in their last folder.
    std::vector<std::string> RememberedFiles() {
        const fs::path root = m_module.Root() / "files";
        const std::string tail = "/build-1/aprom.bin";
        std::string path = root.string();
        while (path.size() + tail.size() < 200) {
            path += "/" + std::string(std::min<size_t>(40, 200 - tail.size() - path.size() - 1), 'p');
        }
        std::vector<std::string> files;
        for (const char* build : {"build-1", "build-2", "build-3"}) {
            const std::string file = path + "/" + build + "/aprom.bin";
            EXPECT_EQ(file.size(), 200u);
            WriteAll(file, "x");
            files.push_back(file);
        }
        return files;
    }

    // `uiKeys` go into the settings' [DEFAULT_UI_SHOW] beside the mode and the chip; `sections`
    // follow it.
    // `firstRow`: the first file row's name in the mode.
    void CheckWindow(int mode, const std::string& uiKeys, const std::string& sections, const std::string& database,
                     const char* chip, int width, int height, const std::string& firstRow) {
        SCOPED_TRACE(std::string("chip ") + chip);
        m_module.Write("ChipProperty.cfg", database);
        m_module.Write("Flashpress.ini", "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=" +
                                             std::to_string(mode) + "\r\n" + uiKeys + "DefaultChip=" + chip +
                                             "\r\n" + sections);
        const std::vector<std::string> files = RememberedFiles();
        std::string profile;
        for (const char* section : {"APROM_FILE", "SPIFLASH_FILE"}) {
            profile += std::string("[") + section + "]\r\n";
            for (size_t n = 0; n < files.size(); ++n) {
                profile += "FILE" + std::to_string(n) + "=" + files[n] + "\r\n";
            }
        }
        WriteProfile(profile);
        const fs::path reportFile = m_module.Root() / "layout.txt";
        fs::remove(reportFile);
        // Written as every file the program writes: a hard link at its name is replaced, never
        // written through.
        const fs::path victim = m_module.Root() / "victim.txt";
        std::ofstream(victim) << "keep me";
        fs::create_hard_link(victim, reportFile);
        m_env.Set("FLASHPRESS_LAYOUT_REPORT", reportFile.string());

        HelperProcess program(m_module.ProgramPath(), {});
        XWindowDriver x;
        ASSERT_TRUE(x.WaitForWindow(program.Pid(), "^(Flashpress|KVD).* - V")) << "the window did not open";
        ASSERT_TRUE(WaitForQuietBox(1)) << "the page never checked its box";
        // The window writes its report while its layout changes and for two seconds after: the
        // one there then is what the box check left.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::optional<LayoutReport> report;
        ASSERT_TRUE(PollFor([&] { return (report = LayoutReport::Parse(ReadAll(reportFile))).has_value(); },
                            std::chrono::seconds(20)))
            << "no layout report";
        EXPECT_EQ(CloseProgram(program), 0);
        EXPECT_EQ(ReadAll(victim), "keep me");

        const Rect screen = report->rects["screen"];
        const Rect window = report->rects["window"];
        const Rect content = report->rects["content"];
        EXPECT_EQ(screen.w, width);
        EXPECT_EQ(screen.h, height);
        EXPECT_TRUE(screen.Contains(window)) << "window " << window;
        std::vector<std::string> needed;
        for (const auto& [name, rect] : report->rects) {
            if (name.starts_with("check") || name.starts_with("combo") || name.starts_with("load") ||
                name.starts_with("open") || name.starts_with("chipfield") || name == "start") {
                needed.push_back(name);
                EXPECT_TRUE(rect.w > 0 && rect.h > 0) << name;
                EXPECT_TRUE(screen.Contains(rect)) << name << " " << rect << " off the screen";
                EXPECT_TRUE(content.Contains(rect)) << name << " " << rect << " out of the window's view " << content;
                if (name.starts_with("chipfield")) {
                    EXPECT_TRUE(report->rects["chipgrid"].Contains(rect)) << name << " scrolled out of its grid";
                }
            }
        }
        EXPECT_TRUE(report->rects.contains("start"));
        EXPECT_TRUE(report->rects.contains("chipfield0"));
        EXPECT_TRUE(report->rects.contains("load1"));
        // The entries fit their box and read apart.
        ASSERT_TRUE(report->rooms.contains("1"));
        for (const char* row : {"1", "3"}) {
            if (!report->rooms.contains(row)) {
                continue; // a row the mode hides
            }
            const auto& entries = report->entries[row];
            ASSERT_EQ(entries.size(), 3u) << "row " << row;
            std::set<std::string> texts;
            for (const auto& [shownWidth, text] : entries) {
                texts.insert(text);
                EXPECT_LE(shownWidth, report->rooms[row]) << text;
                EXPECT_TRUE(text.ends_with("aprom.bin")) << text;
            }
            EXPECT_EQ(texts.size(), 3u) << "row " << row << " entries read alike";
            const std::string rowName = std::string(row) == "1" ? firstRow : "SPI Flash";
            EXPECT_EQ(report->tips[row], "No " + rowName + " file chosen") << "nothing is chosen at the opening";

            // The drop-down list: as wide as the screen allows, its entries shortened no more than
            // that asks, told apart, and each telling its whole path.
            EXPECT_GE(report->listRooms[row], screen.w - 60) << "row " << row;
            const auto& listed = report->listed[row];
            ASSERT_EQ(listed.size(), 3u) << "row " << row;
            std::set<std::string> listTexts;
            for (size_t n = 0; n < listed.size(); ++n) {
                const auto& [listedWidth, text] = listed[n];
                listTexts.insert(text);
                EXPECT_LE(listedWidth, report->listRooms[row]) << text;
                EXPECT_TRUE(text.ends_with("/build-" + std::to_string(n + 1) + "/aprom.bin")) << text;
                EXPECT_TRUE(text == files[n] || listedWidth > report->listRooms[row] - 40)
                    << "shortened more than the list asks: " << text;
            }
            EXPECT_EQ(listTexts.size(), 3u) << "row " << row << " list entries read alike";
            EXPECT_EQ(report->listTips[row], files) << "row " << row;
        }
    }
};

TEST_F(LayoutWindowTest, GangWritersKeepToAThousandTwoHundredAndEightyWideScreen) {
    if (!XWindowDriver::Available() || !XServer::Available()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const std::optional<std::string> display = m_server.Start(1280, 1024);
    ASSERT_TRUE(display) << "no X server started";
    m_env.Set("DISPLAY", *display);
    fs::copy_file(std::string(FLASHPRESS_SAMPLES_DIR) + "/boxes.ini", m_sim / "boxes.ini");
    const std::vector<Chip> sonavel1 = {{"K243S16", "K243 Series", "0x500001"},
                                        {"K242", "K242 Series", "0x600001"},
                                        {"K248B397", "K248B397 Series", "0x200001"},
                                        {"K248B348", "K248 Series", "0x200002"}};
    const std::vector<Chip> sonavel2 = {{"K243W16", "K243W Series", "0x500002"},
                                        {"Q07333A", "Q07333 Series", "0x100001"},
                                        {"K247B618", "K247 Series", "0x600002"}};
    const std::string database = Database({{"QuadrixSonavel1", sonavel1}, {"QuadrixSonavel2", sonavel2}});
    const std::string uiKeys = "UIStyle=0\r\nSupportWriter=0\r\nErase=1\r\nDownload=1\r\nVerify=1\r\nUpdateFW=1\r\n"
                               "SPIFlashID=1\r\n";
    std::string series = "[SupportSeries]\r\n";
    int index = 0;
    for (const auto* list : {&sonavel1, &sonavel2}) {
        for (const Chip& chip : *list) {
            series += "ChipSeries" + std::to_string(index++) + "=" + chip.series + "\r\n";
        }
    }
    for (const auto* list : {&sonavel1, &sonavel2}) {
        for (const Chip& chip : *list) {
            CheckWindow(0, uiKeys, series, database, chip.name, 1280, 1024, "APROM");
        }
    }
}

TEST_F(LayoutWindowTest, TheIcpWriterKeepsToAThousandAndTwentyFourWideScreen) {
    if (!XWindowDriver::Available() || !XServer::Available()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const std::optional<std::string> display = m_server.Start(1024, 768);
    ASSERT_TRUE(display) << "no X server started";
    m_env.Set("DISPLAY", *display);
    fs::copy_file(std::string(FLASHPRESS_SAMPLES_DIR) + "/icp/boxes.ini", m_sim / "boxes.ini");
    WriteAll(m_sim / "halcyd.ini", "[Driver]\n");
    m_module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
    const std::vector<Chip> chips = {{"K210L", "K210 Series", "0x900001"},
                                     {"K210H", "K210H Series", "0x90000D"},
                                     {"KVDOTP", "KVD OTP Series", "0x900006"}};
    const std::string database = Database({{"ICPToolSpeech", chips}});
    for (const Chip& chip : chips) {
        CheckWindow(1, "UIStyle=0\r\nSupportWriter=1\r\nDownload=1\r\nVerify=1\r\nErase=1\r\n", "", database,
                    chip.name, 1024, 768, "Flash");
    }
}

} // namespace
