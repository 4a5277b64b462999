// The gang writer (writer mode 0) run from the console as a separate process against simulated
// gang boxes: what it prints, how it exits and what lands in the simulated flash, for the K2XX box
// of the Sonavel1 page and the M4 box of the Sonavel2 page; the runs that must fail; help; and the
// deciphering of the settings file.
#include "Common/Cipher/C_EncryptNewPC1.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Platform/HelperProcess.h"
#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/ScopedEnvironment.h"
#include "Sim/CommandLog.h"
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramModule;
using testsupport::Pattern;
using testsupport::ProgramResult;
using testsupport::ReadAll;

// The sample module folder's chip database holds one chip for each box; the boxes are small so
// that a run stays quick.
constexpr const char* kK2XXBox = "[K2XX]\nKind=gangbox\nProfile=M0\nVendor=Veltrane\nProduct=Z0 Izer Avizad\n"
                                 "Firmware=02.01.00.03\nFlash1Id=EF 40 18\nFlash1Size=1M\nFlash2Size=512K\n"
                                 "MaxTransfer=64K\n";
constexpr const char* kM4Box = "[M4]\nKind=gangbox\nProfile=M4\nVendor=Veltrane\nProduct=M4 Quadrix1.0\n"
                               "Firmware=03.00.00.01\nFlash1Size=1M\nMaxTransfer=64K\n";

constexpr const char* kClosingLine = "Information:  Terminated to do operation...";

uint32_t WordAt(const std::string& bytes, size_t offset) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i) {
        word |= uint32_t(static_cast<uint8_t>(bytes.at(offset + i))) << (8 * i);
    }
    return word;
}

bool AllFF(const std::string& bytes, size_t from) {
    return bytes.find_first_not_of('\xFF', from) == std::string::npos;
}

// The lines of a run that start with the prefix.
std::vector<std::string> LinesOf(const ProgramResult& result, std::string_view prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : result.Lines()) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// One gang box and a chip of the sample chip database programmed on it: the four files and the
// configuration words of the command line, and where the run must have put them.
struct GangBox {
    const char* box;
    const char* chip;
    const char* config0;
    const char* config1;
    size_t aprom, dataFlash, ldrom, spiFlash;
    // Where a flipped bit spoils the programmed data, and the error the verify then prints.
    const char* flashFile;
    size_t flippedByte;
    const char* verifyError;
    // The sub-commands that write or erase the box's flash.
    std::vector<uint8_t> writes;
};

// The configuration words differ from the chip database's defaults, so that the command line's
// words are seen to reach the box.
const GangBox kK2XX = {"K2XX",
                       "K243S16",
                       "0xFFFFFF7E",
                       "0xE000",
                       0x3000,
                       0x800,
                       0x900,
                       0x9100,
                       "flash2.bin",
                       0x40010,
                       "Error:  SPIFlash 2 verify unsuccessfully.Address:0x00040000, Size:0x00004000",
                       {0x32, 0x43}};
const GangBox kM4 = {"M4",
                     "K243W16",
                     "0xFFFFFFFE",
                     "0x1E000",
                     0x2000,
                     0x200,
                     0x400,
                     0x2400,
                     "flash1.bin",
                     0x5000,
                     "Error:  SPIFlash Verify Fail!!!",
                     {0x28, 0x32}};

class ConsoleGangRun : public ::testing::Test {
protected:
    ConsoleGangRun() : module(FLASHPRESS_PROGRAM) {
        module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/Flashpress.ini", "Flashpress.ini");
        module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
        module.Copy(FLASHPRESS_HESPERON_PRODUCT, "Hesperon.so");
        Attach(std::string(kK2XXBox) + kM4Box);
        module.SetEnvironment("FLASHPRESS_SIM", SimFolder());
    }

    // Describes the attached boxes; the state of earlier runs stays.
    void Attach(const std::string& boxes) const {
        fs::create_directories(SimFolder());
        std::ofstream(SimFolder() + "/boxes.ini", std::ios::trunc) << "[Simulation]\nKeepPauses=0\n" << boxes;
    }
    std::string SimFolder() const { return (module.Root() / "sim").string(); }
    std::string Flash(const GangBox& box, const std::string& name) const {
        return ReadAll(module.Root() / "sim" / "state" / box.box / name);
    }
    void FlipBit(const GangBox& box) const {
        const fs::path path = module.Root() / "sim" / "state" / box.box / box.flashFile;
        std::string flash = ReadAll(path);
        flash.at(box.flippedByte) = static_cast<char>(flash[box.flippedByte] ^ 0x04);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << flash;
    }
    // The write and erase commands the box received so far.
    size_t Writes(const GangBox& box) const {
        const auto log = sim::CommandLog::Read(SimFolder());
        return static_cast<size_t>(
            std::count_if(log.begin(), log.end(), [&](const sim::LoggedCommand& command) {
                return command.box == box.box && std::find(box.writes.begin(), box.writes.end(),
                                                           command.block.at(1)) != box.writes.end();
            }));
    }

    // Input files in a folder beside the module folder; its name has a blank, as user folders do.
    fs::path FilePath(const std::string& name) const { return module.Root() / "input files" / name; }
    std::string File(const std::string& name, const std::string& content) const {
        const fs::path path = FilePath(name);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path.string();
    }
    struct Files {
        std::string aprom, dataFlash, ldrom, spiFlash;
    };
    Files MakeFiles(const GangBox& box) const {
        return {Pattern(box.aprom, 1), Pattern(box.dataFlash, 2), Pattern(box.ldrom, 3),
                Pattern(box.spiFlash, 4)};
    }
    std::vector<std::string> Arguments(const GangBox& box, const std::string& operation,
                                       const Files& files) const {
        return {"/Operation:" + operation,
                std::string("/Device:") + box.chip,
                "/APROMFile:\"" + File("aprom.bin", files.aprom) + "\"",
                "/DataFlashFile:" + File("df.bin", files.dataFlash),
                "/LDROMFile:" + File("ldrom.bin", files.ldrom),
                "/SPIFlashFile:" + File("spi.bin", files.spiFlash),
                std::string("/CFG0:") + box.config0,
                std::string("/CFG1:") + box.config1};
    }
    ProgramResult Run(const GangBox& box, const std::string& operation) const {
        return module.Run(Arguments(box, operation, MakeFiles(box)));
    }

    ProgramModule module;
};

TEST_F(ConsoleGangRun, EraseProgramVerifyOnTheK2XXBox) {
    const Files files = MakeFiles(kK2XX);
    const ProgramResult result = module.Run(Arguments(kK2XX, "epv", files));
    ASSERT_EQ(result.exitCode, 0) << Describe(result);

    EXPECT_EQ(LinesOf(result, "Warning: "),
              std::vector<std::string>{"Warning: simulated boxes from FLASHPRESS_SIM=" + SimFolder() +
                                       ", no real device is used"});
    const std::vector<std::string> information = LinesOf(result, "Information: ");
    const std::vector<std::string> expected = {
        "Information:  Detect the erase operation.",
        "Information:  Detect the program operation.",
        "Information:  Detect the verify operation.",
        "Information:  Support to detect the chip item \"K243S16\"",
        "Information:  Find the file on \"" + FilePath("aprom.bin").string() + "\"",
        "Information:  Find the file on \"" + FilePath("df.bin").string() + "\"",
        "Information:  Find the file on \"" + FilePath("ldrom.bin").string() + "\"",
        "Information:  Find the file on \"" + FilePath("spi.bin").string() + "\"",
        // The chip image is built whole before the box is reached.
        "Information:  Process APROM Data Success!!!",
        "Information:  Process DataFlash Data Success!!!",
        "Information:  Process LDROM Data Success!!!",
        "Information:  Process Information Block Success!!!",
        "Information:  SPIFlash Programming...",
        "Information:  SPIFlash Programming Success!!!",
        "Information:  SPIFlash Verifying...",
        "Information:  SPIFlash Verifying Success!!!",
        "Information:  SPIFlash 2 Write",
        "Information:  APROM Data Programming",
        "Information:  LDROM Data Programming",
        "Information:  Information Block Programming",
        "Information:  SPIFlash 2 Programming Success!!!",
        "Information:  SPIFlash 2 Verifying",
        "Information:  APROM Data Verifying",
        "Information:  LDROM Data Verifying",
        "Information:  Information Block Verifying",
        "Information:  SPIFlash 2 Verifying successfully.",
        "Information:  All Process Success!!!",
        kClosingLine,
    };
    EXPECT_EQ(information, expected);
    EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
    const std::vector<std::string> progress = LinesOf(result, "Progress: ");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Progress:  100 %");
    EXPECT_EQ(result.Lines().back(), kClosingLine);

    // SPI flash 1 holds the SPI-flash file; SPI flash 2 the chip image: APROM at 0, the data flash
    // at the address of /CFG1, LDROM at 256 KiB, the information block at 384 KiB.
    const std::string flash1 = Flash(kK2XX, "flash1.bin");
    EXPECT_TRUE(flash1.substr(0, files.spiFlash.size()) == files.spiFlash);
    EXPECT_TRUE(AllFF(flash1, files.spiFlash.size()));
    const std::string flash2 = Flash(kK2XX, "flash2.bin");
    ASSERT_EQ(flash2.size(), 0x80000u);
    EXPECT_TRUE(flash2.substr(0, files.aprom.size()) == files.aprom);
    EXPECT_TRUE(flash2.substr(0xE000, files.dataFlash.size()) == files.dataFlash);
    EXPECT_TRUE(flash2.substr(0x40000, files.ldrom.size()) == files.ldrom);
    EXPECT_EQ(WordAt(flash2, 0x60000), 0x00243016u);
    EXPECT_EQ(WordAt(flash2, 0x60004), 0xEF4018u);
    EXPECT_EQ(WordAt(flash2, 0x60008), files.aprom.size());
    EXPECT_EQ(WordAt(flash2, 0x6000C), files.dataFlash.size());
    EXPECT_EQ(WordAt(flash2, 0x60010), files.ldrom.size());
    EXPECT_EQ(WordAt(flash2, 0x60018), files.spiFlash.size());
    EXPECT_EQ(WordAt(flash2, 0x60020), 0xFFFFFF7Eu);
    EXPECT_EQ(WordAt(flash2, 0x60024), 0xE000u);
}

TEST_F(ConsoleGangRun, EraseProgramVerifyOnTheM4Box) {
    const Files files = MakeFiles(kM4);
    const ProgramResult result = module.Run(Arguments(kM4, "epv", files));
    ASSERT_EQ(result.exitCode, 0) << Describe(result);

    std::vector<std::string> information = LinesOf(result, "Information: ");
    // The command line's lines are the same as on the K2XX box; the page's follow them.
    ASSERT_GE(information.size(), 8u);
    information.erase(information.begin(), information.begin() + 8);
    EXPECT_EQ(information, (std::vector<std::string>{
                               "Information:  Erase Sector...",
                               "Information:  Erase All Sector Success!!!",
                               "Information:  SPIFlash Programming...",
                               "Information:  SPIFlash Programming Success!!!",
                               "Information:  Verify SPIFlash Sector...",
                               "Information:  SPIFlash File Verify Success!!!",
                               "Information:  All Process Success!!!",
                               kClosingLine,
                           }));
    EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
    const std::vector<std::string> progress = LinesOf(result, "Progress: ");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Progress:  100 %");
    EXPECT_EQ(result.Lines().back(), kClosingLine);

    // The send buffer: the 16 KiB information block, then LDROM, APROM, data flash and SPI-flash
    // file (each already a whole number of its blocks), padded to the next 4 KiB.
    const std::string flash = Flash(kM4, "flash1.bin");
    EXPECT_EQ(flash.substr(0, 9), std::string("Veltrane\0", 9));
    EXPECT_EQ(flash.substr(16, 8), std::string("K243W16\0", 8));
    EXPECT_EQ(WordAt(flash, 32), 0x00243A16u);
    EXPECT_EQ(WordAt(flash, 352), 0xFFFFFFFEu);
    EXPECT_EQ(WordAt(flash, 356), 0x1E000u);
    EXPECT_TRUE(flash.substr(0x4000, files.ldrom.size()) == files.ldrom);
    EXPECT_TRUE(flash.substr(0x4400, files.aprom.size()) == files.aprom);
    EXPECT_TRUE(flash.substr(0x6400, files.dataFlash.size()) == files.dataFlash);
    EXPECT_TRUE(flash.substr(0x6600, files.spiFlash.size()) == files.spiFlash);
    EXPECT_TRUE(AllFF(flash, 0x9000));
}

TEST_F(ConsoleGangRun, VerifyOnlyChecksTheProgrammedBoxAndWritesNothing) {
    for (const GangBox& box : {kK2XX, kM4}) {
        SCOPED_TRACE(box.box);
        const ProgramResult programmed = Run(box, "pv");
        ASSERT_EQ(programmed.exitCode, 0) << Describe(programmed);
        const size_t writes = Writes(box);
        ASSERT_GT(writes, 0u);

        const ProgramResult verified = Run(box, "v");
        EXPECT_EQ(verified.exitCode, 0) << Describe(verified);
        EXPECT_TRUE(verified.HasLine("Information:  All Process Success!!!")) << Describe(verified);
        EXPECT_EQ(Writes(box), writes);

        // A flipped bit fails the verify, and still nothing is written.
        FlipBit(box);
        const ProgramResult spoiled = Run(box, "v");
        EXPECT_EQ(spoiled.exitCode, 1) << Describe(spoiled);
        EXPECT_EQ(LinesOf(spoiled, "Error: "), std::vector<std::string>{box.verifyError})
            << Describe(spoiled);
        EXPECT_FALSE(spoiled.HasLine("All Process Success")) << Describe(spoiled);
        EXPECT_EQ(spoiled.Lines().back(), kClosingLine);
        EXPECT_EQ(Writes(box), writes);
    }
}

TEST_F(ConsoleGangRun, RunsThatCannotProgramFailWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string boxes; // empty: both boxes
        std::optional<std::string> heldLock;
        // The last lines printed.
        std::vector<std::string> ending;
    };
    const Files files = MakeFiles(kK2XX);
    const std::string missing = FilePath("none.bin").string();
    std::vector<std::string> missingFile = Arguments(kK2XX, "epv", files);
    missingFile[2] = "/APROMFile:" + missing;
    std::vector<std::string> noDevice = Arguments(kK2XX, "epv", files);
    noDevice.erase(noDevice.begin() + 1);
    // In a simulated run the missing box is looked for in the description, not at the cable.
    const std::string kNoBoxLine = "Error: No box was found: the simulation description " + SimFolder() +
                                   "/boxes.ini (FLASHPRESS_SIM) lists no box of this kind that answers";
    const std::vector<Case> cases = {
        {"missing file",
         missingFile,
         "",
         std::nullopt,
         {"Error:  Can't find the file on \"" + missing + "\""}},
        // No box of the page's kind at all: a line after the page's own says so.
        {"no box attached",
         Arguments(kK2XX, "epv", files),
         "\n",
         std::nullopt,
         {"Error:  Open Device Fail!!!", kNoBoxLine, kClosingLine}},
        {"only a box of the other kind",
         Arguments(kM4, "epv", MakeFiles(kM4)),
         kK2XXBox,
         std::nullopt,
         {"Error:  Open Device Fail!!!", kNoBoxLine, kClosingLine}},
        // A box of the kind that was found and failed is not a missing one.
        {"the box refuses the identity command",
         Arguments(kK2XX, "epv", files),
         std::string(kK2XXBox) + "Fault1=22 fail\n",
         std::nullopt,
         {"Error:  Open Device Fail!!!", kClosingLine}},
        {"page held by another process",
         Arguments(kK2XX, "epv", files),
         "",
         "QuadrixSonavel1",
         {"Error:  Already other process access", kClosingLine}},
        // Neither page has an erase step of its own; alone it would do nothing and pass.
        {"erase alone",
         Arguments(kM4, "e", MakeFiles(kM4)),
         "",
         std::nullopt,
         {"Error:  The gang writer erases only while it programs: use /Operation:ep or /Operation:epv.",
          kClosingLine}},
        {"no chip item",
         noDevice,
         "",
         std::nullopt,
         // The road says no error of its own: the run's failure is said after it.
         {"Information:  Terminated Please use the /Device to set the chip item.",
          "Error:  The operation did not succeed (the lines above say how far it came)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(c.boxes.empty() ? std::string(kK2XXBox) + kM4Box : c.boxes);
        testsupport::ScopedEnvironment environment;
        std::unique_ptr<testsupport::HelperProcess> holder;
        if (c.heldLock) {
            // The helper takes the page's lock in the module's run-time folder.
            environment.Set("FLASHPRESS_RUNTIME_DIR", (module.Root() / "run").string());
            holder =
                std::make_unique<testsupport::HelperProcess>(std::vector<std::string>{"lock", *c.heldLock});
            ASSERT_EQ(holder->ReadLine(), std::optional<std::string>("locked"));
        }
        const ProgramResult result = module.Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const std::vector<std::string> lines = result.Lines();
        ASSERT_GE(lines.size(), c.ending.size()) << Describe(result);
        EXPECT_EQ(
            std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(c.ending.size()), lines.end()),
            c.ending)
            << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: ").size(),
                  static_cast<size_t>(std::count_if(c.ending.begin(), c.ending.end(), [](const std::string& line) {
                      return line.rfind("Error: ", 0) == 0;
                  })));
        EXPECT_EQ(Writes(kK2XX) + Writes(kM4), 0u);
    }
}

TEST_F(ConsoleGangRun, HelpPrintsTheGangWriterExamples) {
    const ProgramResult result = module.Run({"/Help"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    const std::vector<std::string> lines = result.Lines();
    const auto header = std::find(lines.begin(), lines.end(), "Example to use command:");
    ASSERT_NE(header, lines.end()) << Describe(result);
    // Each example with its description, in the gang writer's order; the ICP writer's options
    // are not shown.
    const std::vector<std::string> examples(header + 2, lines.end());
    EXPECT_EQ(examples,
              (std::vector<std::string>{
                  "@ Show Help Information",
                  "Ex. \"Flashpress\" /Help",
                  "@ Check Device Connection and set reset pin level",
                  "Ex. \"Flashpress\" /Console /Device:K210L313 /SetReset:1",
                  "@ Do operation for APROM File",
                  "Ex. \"Flashpress\" /Console /Operation:epv /APROMFile:\"C:\\APROM.bin\"",
                  "@ Do operation for LDROM File",
                  "Ex. \"Flashpress\" /Console /Operation:epv /LDROMFile:\"C:\\Flash.bin\"",
                  "@ Do operation for DataFlash File",
                  "Ex. \"Flashpress\" /Console /Operation:epv /DataFlashFile:\"C:\\DataFlash.bin\"",
                  "@ Do operation for Config0 Value",
                  "Ex. \"Flashpress\" /Console /Operation:epv /CFG0:0xFFFFFFFF",
                  "@ Do operation for Config1 Value",
                  "Ex. \"Flashpress\" /Console /Operation:epv /CFG1:0xFFFFFFFF",
                  "@ Load and run run test script",
                  "Ex. \"Flashpress\" /Console /TestScript:\"C:\\testscript.txt\"",
                  "@ Can interrupt current process using shared memory",
                  "Ex. \"Flashpress\" /Console /Operation:epv /FlashFile:\"C:\\Flash.bin\" /EnableInterrupt",
                  "@ Redirect output to file",
                  "Ex. \"Flashpress\" /LogToFile:text.log",
              }));
}

// A console output file that stops taking lines (here a file-size limit, as a full disk does)
// fails the run: the failure is said on standard error and the lines after it are not lost.
TEST_F(ConsoleGangRun, AFailedWriteToTheOutputFileFailsTheRunAndKeepsTheLines) {
    const std::string log = FilePath("run.log").string();
    fs::create_directories(FilePath("").parent_path());
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 300;
    // Ignored, the limit makes the write fail (EFBIG) instead of ending the program.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ProgramResult result = module.Run({"/Help", "/LogToFile:" + log});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_TRUE(result.HasLine("Error: Writing the output file \"" + log + "\" failed: File too large"))
        << Describe(result);
    EXPECT_EQ(result.Lines().back(), "Ex. \"Flashpress\" /LogToFile:text.log") << Describe(result);
    EXPECT_LE(fs::file_size(log), 300u);

    // Written whole, the same run passes with every line in the file.
    const ProgramResult written = module.Run({"/Help", "/LogToFile:" + log});
    EXPECT_EQ(written.exitCode, 0) << Describe(written);
    EXPECT_NE(ReadAll(log).find("Ex. \"Flashpress\" /LogToFile:text.log"), std::string::npos);
}

TEST_F(ConsoleGangRun, DecryptSettingWritesTheDecodedCopyOfAnEncipheredSettingsFile) {
    const std::string settings = module.Folder() + "/Flashpress.ini";
    const std::string decoded = module.Folder() + "/Flashpress Decode.ini";
    const std::string plain = ReadAll(settings);

    // A plain file is left alone and nothing is written.
    ProgramResult result = module.Run({"/Console", "/DecryptSetting"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_TRUE(
        result.HasLine("Error:  Decrypt the UI setting file fail, the file (Flashpress.ini) is not encrypt."))
        << Describe(result);
    EXPECT_TRUE(result.HasLine("Terminated Decrypt the UI setting file.")) << Describe(result);
    EXPECT_FALSE(fs::exists(decoded));

    const std::string source = module.Write("plain.ini", plain);
    C_EncryptNewPC1 cipher;
    ASSERT_EQ(cipher.EncryptFile(source.c_str(), settings.c_str(), C_CUIniFile::kPassPhrase, nullptr),
              I_Encrypt::kDone);
    ASSERT_NE(ReadAll(settings), plain);
    result = module.Run({"/Console", "/DecryptSetting"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
    EXPECT_TRUE(result.HasLine("Terminated Decrypt the UI setting file.")) << Describe(result);
    ASSERT_TRUE(fs::exists(decoded)) << Describe(result);
    EXPECT_EQ(ReadAll(decoded), plain);

    // Through the one output open: a hard link at the copy's name is replaced, not written through.
    fs::remove(decoded);
    const std::string victim = module.Write("victim.txt", "keep me");
    ASSERT_EQ(::link(victim.c_str(), decoded.c_str()), 0);
    result = module.Run({"/Console", "/DecryptSetting"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(ReadAll(decoded), plain);
    EXPECT_EQ(ReadAll(victim), "keep me");

    // A failure keeps the system's words and adds what failed, with the file.
    fs::remove(decoded);
    fs::create_directory(decoded);
    result = module.Run({"/Console", "/DecryptSetting"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_TRUE(result.HasLine("Error:  Decrypt the UI setting file fail, decrypt fail. Writing " + decoded +
                               ": cannot replace " + decoded + ": Is a directory"))
        << Describe(result);
}

} // namespace

namespace {

// The gang help's examples, run as the help prints them; only the names that must exist here
// are put in: the files of the examples, and the chip of the simulated box where the example
// programs one (an operation needs a /Device). An option the gang writer does not run is ignored
// beside a gang operation with one warning, and refused without one.
TEST_F(ConsoleGangRun, TheHelpExamplesRunAsPrinted) {
    const std::string aprom = File("APROM.bin", Pattern(0x800, 1));
    const std::string script = File("testscript.txt", "/Help\n");
    const std::string device = std::string("/Device:") + kK2XX.chip;
    const std::string simulated =
        "Warning: simulated boxes from FLASHPRESS_SIM=" + SimFolder() + ", no real device is used";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> warnings; // besides the simulation's
        std::vector<std::string> errors;
    } cases[] = {
        {{"/Help"}, 0, {}, {}},
        {{"/Console", "/Device:K243S16", "/SetReset:1"},
         1,
         {},
         {"Error:  The option /SetReset is not run by writer mode 0 (the gang writer)."}},
        {{"/Console", "/Operation:epv", "/APROMFile:\"" + aprom + "\"", device}, 0, {}, {}},
        {{"/Console", "/Operation:epv", "/CFG0:0xFFFFFFFF", device}, 0, {}, {}},
        {{"/Console", "/TestScript:\"" + script + "\""},
         1,
         {},
         {"Error:  The option /TestScript is not run by writer mode 0 (the gang writer)."}},
        {{"/Console", "/Operation:epv", "/FlashFile:\"" + aprom + "\"", "/EnableInterrupt", device},
         0,
         {"Warning:  The option /EnableInterrupt is not run by writer mode 0 and is ignored."},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.at(c.arguments.size() > 1 ? 1 : 0));
        const ProgramResult result = module.Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        std::vector<std::string> warnings = LinesOf(result, "Warning: ");
        ASSERT_FALSE(warnings.empty()) << Describe(result);
        EXPECT_EQ(warnings.front(), simulated);
        warnings.erase(warnings.begin());
        EXPECT_EQ(warnings, c.warnings) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: "), c.errors) << Describe(result);
        if (c.exitCode == 0 && c.arguments.front() != "/Help") {
            EXPECT_TRUE(result.HasLine("Information:  All Process Success!!!")) << Describe(result);
        }
    }
}

// Input that must not reach the box: each run ends with exit 1 and an error line, and the box
// gets no write or erase.
TEST_F(ConsoleGangRun, BadInputIsRefusedAndTheBoxIsLeftAlone) {
    const Files files = MakeFiles(kK2XX);
    const std::vector<std::string> good = Arguments(kK2XX, "epv", files);
    const std::string fifo = FilePath("fifo.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0); // inherited by the program, as a shell's pipe is
    ASSERT_EQ(::write(pipeEnds[1], files.spiFlash.data(), 4096), 4096);
    const std::string pipe = "/dev/fd/" + std::to_string(pipeEnds[0]);
    const auto with = [&](size_t index, const std::string& argument) {
        std::vector<std::string> arguments = good;
        arguments.at(index) = argument;
        return arguments;
    };
    const std::string blocked = FilePath("aprom.bin").string() + "/run.log";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string error; // the one error line
    } cases[] = {
        {"pipe", with(5, "/SPIFlashFile:" + pipe),
         "Error:  " + pipe + " is a pipe or FIFO, not a regular file"},
        {"FIFO without a writer", with(2, "/APROMFile:" + fifo),
         "Error:  " + fifo + " is a pipe or FIFO, not a regular file"},
        {"device", with(4, "/LDROMFile:/dev/stdin"),
         "Error:  /dev/stdin is a character device, not a regular file"},
        {"capital operation letters", with(0, "/Operation:EPV"),
         "Error:  Operation parameter \"EPV\" may hold only the letters e (erase), p (program) and v "
         "(verify)."},
        {"empty operation", with(0, "/Operation:"),
         "Error:  Operation parameter \"\" may hold only the letters e (erase), p (program) and v (verify)."},
        {"unknown operation", with(0, "/Operation:xyz"),
         "Error:  Operation parameter \"xyz\" may hold only the letters e (erase), p (program) and v "
         "(verify)."},
        {"no operation", std::vector<std::string>(good.begin() + 1, good.end()),
         "Error:  Writer mode 0 runs /Help, /Operation with the letters e, p and v (with /Device and the "
         "files) "
         "and /DecryptSetting; the command line asks for none of them."},
        {"words without a slash",
         {"Operation:epv", "Device:K243S16"},
         "Error:  Writer mode 0 runs /Help, /Operation with the letters e, p and v (with /Device and the "
         "files) "
         "and /DecryptSetting; the command line asks for none of them."},
        {"log file that cannot be made",
         [&] {
             std::vector<std::string> arguments = good;
             arguments.push_back("/LogToFile:" + blocked);
             return arguments;
         }(),
         "Error:  Redirect output to file \"" + blocked + "\" fail"},
        {"log file option without a name",
         [&] {
             std::vector<std::string> arguments = good;
             arguments.push_back("/LogToFile:");
             return arguments;
         }(),
         "Error:  The option /LogToFile needs a file name (/LogToFile:<file>)."},
        // Neither may hang the run in its open nor swallow its lines.
        {"log file that is a FIFO without a reader",
         [&] {
             std::vector<std::string> arguments = good;
             arguments.push_back("/LogToFile:" + fifo);
             return arguments;
         }(),
         "Error:  " + fifo + " is a pipe or FIFO, not a regular file"},
        {"log file that is a device",
         [&] {
             std::vector<std::string> arguments = good;
             arguments.push_back("/LogToFile:/dev/full");
             return arguments;
         }(),
         "Error:  /dev/full is a character device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult result = module.Run(c.arguments, std::chrono::seconds(30));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: "), std::vector<std::string>{c.error}) << Describe(result);
        EXPECT_FALSE(result.HasLine("All Process Success")) << Describe(result);
        EXPECT_EQ(Writes(kK2XX), 0u);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// A description that is no description names its file and line, beside the no-box line that
// names it too, instead of passing for a simulation with no box plugged in.
TEST_F(ConsoleGangRun, ABrokenSimulationDescriptionIsNamed) {
    Attach("garbage\n");
    const ProgramResult result = module.Run(Arguments(kK2XX, "epv", MakeFiles(kK2XX)));
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    const std::string description = SimFolder() + "/boxes.ini";
    EXPECT_TRUE(result.HasLine("the simulation has no boxes: " + description +
                               ": line 3 (\"garbage\") is no section, key or comment"))
        << Describe(result);
    EXPECT_TRUE(result.HasLine("Error: No box was found: the simulation description " + description))
        << Describe(result);
}

// A file of one row too big for the chip is refused before anything is written: on the K2XX box
// SPI flash 1 is not rewritten beside the old chip image, and the M4 box is not erased.
TEST_F(ConsoleGangRun, AnAPROMFileTooBigForTheChipLeavesTheBoxAsItWas) {
    const struct {
        const GangBox& box;
        const char* error;
    } cases[] = {
        {kK2XX, "Error:  APROM File Size is too big!!!"},
        {kM4, "Error:  APROM File size need smaller than "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.box);
        const Files files = MakeFiles(c.box);
        ASSERT_EQ(module.Run(Arguments(c.box, "epv", files)).exitCode, 0);
        const std::string flash1 = Flash(c.box, "flash1.bin");
        const size_t writes = Writes(c.box);

        Files bigger = MakeFiles(c.box);
        bigger.spiFlash = Pattern(files.spiFlash.size(), 9);
        bigger.aprom = Pattern(0x100000, 1); // more than any APROM of the chip
        const ProgramResult result = module.Run(Arguments(c.box, "epv", bigger));
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const std::vector<std::string> errors = LinesOf(result, "Error: ");
        ASSERT_EQ(errors.size(), 1u) << Describe(result);
        EXPECT_EQ(errors.front().rfind(c.error, 0), 0u) << Describe(result);
        EXPECT_EQ(result.Lines().back(), kClosingLine);
        EXPECT_EQ(Writes(c.box), writes);
        EXPECT_TRUE(Flash(c.box, "flash1.bin") == flash1);
    }
}

// One box, one process: while one run has the box open (held by the box between two commands of
// its download, so it holds nothing but the box), a second run on the same box, from a run-time
// folder of its own as a run of another session or user has, gets the busy text, exits 1 and sends
// the box nothing; the first then finishes well.
TEST_F(ConsoleGangRun, ASecondRunOnABoxInUseIsRefused) {
    Attach(std::string(kK2XXBox) + "Fault=32#1 hold 120000\n" + kM4Box);
    const std::vector<std::string> arguments = Arguments(kK2XX, "epv", MakeFiles(kK2XX));
    const fs::path held = fs::path(SimFolder()) / "state" / kK2XX.box / "held";
    std::optional<ProgramResult> second;
    size_t commandsBefore = 0;
    size_t commandsAfter = 0;
    const auto runSecond = [&](pid_t) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::exists(held) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(fs::exists(held)) << "the first run never reached the held command";
        commandsBefore = sim::CommandLog::Read(SimFolder()).size();
        module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", (module.Root() / "second-run").string());
        second = module.Run(arguments);
        commandsAfter = sim::CommandLog::Read(SimFolder()).size();
        fs::remove(held);
    };
    const ProgramResult first =
        module.Run(arguments, std::chrono::seconds(240), {"Warning: ", {}}, runSecond);
    EXPECT_EQ(first.exitCode, 0) << Describe(first);
    ASSERT_TRUE(second) << Describe(first);
    EXPECT_EQ(second->exitCode, 1) << Describe(*second);
    EXPECT_EQ(LinesOf(*second, "Error: "), std::vector<std::string>{"Error:  Already other process access"})
        << Describe(*second);
    EXPECT_GT(commandsBefore, 0u);
    EXPECT_EQ(commandsAfter, commandsBefore);
    EXPECT_FALSE(fs::exists(held));
}

// An image of a row the run programs or verifies that reads as 0 bytes (an empty file, or one
// under /proc whose size reads 0) is refused before the box is sent anything, whatever the row.
TEST_F(ConsoleGangRun, AnEmptyImageIsRefusedBeforeAnyBoxCommand) {
    const std::string empty = File("empty.bin", "");
    const struct {
        size_t index;
        std::string argument;
        std::string shown;
    } cases[] = {
        {2, "/APROMFile:" + empty, empty},
        {3, "/DataFlashFile:" + empty, empty},
        {4, "/LDROMFile:" + empty, empty},
        {5, "/SPIFlashFile:" + empty, empty},
        {2, "/APROMFile:/proc/self/status", "/proc/self/status"},
    };
    for (const std::string operation : {"epv", "v"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(operation + " " + c.argument);
            std::vector<std::string> arguments = Arguments(kK2XX, operation, MakeFiles(kK2XX));
            arguments.at(c.index) = c.argument;
            const ProgramResult result = module.Run(arguments);
            EXPECT_EQ(result.exitCode, 1) << Describe(result);
            EXPECT_EQ(LinesOf(result, "Error: "),
                      std::vector<std::string>{"Error:  The image file \"" + c.shown +
                                               "\" is empty (its size reads 0 bytes); nothing would be "
                                               "programmed from it."})
                << Describe(result);
            EXPECT_TRUE(sim::CommandLog::Read(SimFolder()).empty()) << Describe(result);
        }
    }
}

} // namespace

namespace {

// A chip whose sizes the chip database gives as no chip can have is refused by name, key and value
// before the box hears a command.
TEST_F(ConsoleGangRun, AChipWithAnInvalidSizeIsNotRun) {
    const std::string database = ReadAll(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg");
    const std::string good = "[K243S16]\nApRomSize = 65536\n";
    ASSERT_NE(database.find(good), std::string::npos);
    for (const char* value : {"-65536", "4294967295"}) {
        SCOPED_TRACE(value);
        std::string damaged = database;
        damaged.replace(damaged.find(good), good.size(), std::string("[K243S16]\nApRomSize = ") + value + "\n");
        module.Write("ChipProperty.cfg", damaged);
        const ProgramResult result = Run(kK2XX, "epv");
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: "),
                  std::vector<std::string>{std::string("Error:  The chip K243S16 is not run: its item in "
                                                       "ChipProperty.cfg holds the invalid value ApRomSize = ") +
                                           value + "."})
            << Describe(result);
        EXPECT_EQ(result.Lines().back(), kClosingLine);
        EXPECT_TRUE(sim::CommandLog::Read(SimFolder()).empty());
    }
}

} // namespace
