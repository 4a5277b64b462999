/*
 * Checks export and import of a package: a 130-byte header followed by five parts in the order
 * project settings, APROM, LDROM, SPIFlash, DataFlash. The expected bytes come from helpers here
 * that lay out the header and sum the parts on their own, so the class under test is not compared
 * with itself. The fixture ties a temporary folder, a fake project store and the package object
 * together, and each test drives them through an export, an import or both. File faults injected
 * at a path stand in for disk errors. Messages are compared as text, so a changed wording breaks
 * these tests.
 */
#include "App/Export/CExportPackage.h"

#include "App/Export/GetFileByteSum16.h"
#include "App/Export/sExportInfo.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/FileFault.h"
#include "Platform/PrivateProfile.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

// 28 bytes long, which puts the part after it at offset 130 + 28 = 158. The line ends and the key
// let the import test read ChipName back through the profile functions.
const std::string kProjectIni = "[CHIP_INFO]\r\nChipName=K210\r\n";

// Saves a fixed project and records what it is asked to load.
class FakeProjectStore final : public IProjectStore {
public:
    // With saveWorks off nothing is written, so the export finds no settings file at the path it
    // passed in.
    bool SaveProject(const std::string& path) override {
        if (!saveWorks) {
            return false;
        }
        std::ofstream(path, std::ios::binary) << kProjectIni;
        return true;
    }
    // The path is recorded before loadWorks decides the result, so an empty `loaded` proves that
    // an import stopped before it asked for the load.
    bool LoadProject(const std::string& path) override {
        loaded.push_back(path);
        loadedText = ReadAll(path);
        return loadWorks;
    }
    bool saveWorks = true;
    bool loadWorks = true;
    std::vector<std::string> loaded;
    std::string loadedText;
};

// Additive checksum modulo 65536. Bytes are taken as unsigned char, because a plain char may be
// signed and 0xFF would then count as -1. Masking at each step gives the same result as masking
// once at the end.
DWORD Sum(std::string_view bytes) {
    DWORD sum = 0;
    for (unsigned char c : bytes) {
        sum = (sum + c) & 0xFFFF;
    }
    return sum;
}

// Writes the value low byte first over four bytes that must already exist: the string is not
// grown. It both fills the header and damages chosen fields of a finished package.
void PutDword(std::string& bytes, size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// A package built by hand from the layout, parts in package order.
std::string BuildPackage(const std::array<std::string, 5>& parts, std::string_view signature = "Quadrix_V1") {
    // Zero-filled, so the signature copied without its terminator is still ended by the zero after
    // it. It must stay shorter than 30 bytes, where the size fields begin.
    std::string bytes(130, '\0');
    std::memcpy(bytes.data(), signature.data(), signature.size());
    DWORD offset = 130;
    // Three tables of five fields each: sizes from 30, offsets from 50, checksums from 70. An
    // empty part still gets an offset, the same as the next part's, since its size adds nothing.
    // With the fixture's data the offsets are 130, 158, 861, 866 and 3866.
    for (size_t i = 0; i < 5; ++i) {
        PutDword(bytes, 30 + 4 * i, static_cast<DWORD>(parts[i].size()));
        PutDword(bytes, 50 + 4 * i, offset);
        PutDword(bytes, 70 + 4 * i, Sum(parts[i]));
        offset += static_cast<DWORD>(parts[i].size());
    }
    for (const auto& part : parts) {
        bytes += part;
    }
    return bytes;
}

// Puts the raw bytes of a default-built header in front of the code, which is what makes the
// import treat the part as an object file.
std::string ObjectFile(std::string_view code) {
    C_CodeFileHeader header;
    std::string bytes(C_CodeFileHeader::kHeaderLength, '\0');
    std::memcpy(bytes.data(), static_cast<const void*>(&header), bytes.size());
    return bytes.append(code);
}

class ExportPackageTest : public ::testing::Test {
protected:
    // Faults are injected through free functions, not through a fixture member, so they have to be
    // dropped here to keep one test's fault out of the next.
    void TearDown() override { platform::ClearFileFaults(); }

    // Row i becomes package part i + 1, because part 0 is the project. The files are written even
    // for disabled rows, so only the flag keeps them out of a package.
    std::array<sExportRow, CExportPackage::RowCount> Rows(bool enabled) {
        return {{{enabled, dir.Write("in/a.bin", aprom)},
                 {enabled, dir.Write("in/l.bin", ldrom)},
                 {enabled, dir.Write("in/s.bin", spi)},
                 {enabled, dir.Write("in/d.bin", data)}}};
    }

    // Writes the bytes to pkg.exp, replacing the one from an earlier call, and expects the exact
    // message. The default empty message is the expectation for a successful import.
    std::string Import(const std::string& bytes, BOOL expected, const std::string& expectedMessage = {}) {
        const std::string path = dir.Write("pkg.exp", bytes);
        std::string message;
        EXPECT_EQ(package.ImportPackage(path, message), expected) << message;
        EXPECT_EQ(message, expectedMessage);
        return message;
    }

    std::string ImportFile(std::string_view name) const {
        return ReadAll(dir / ("import/" + std::string(name)));
    }

    // Declaration order matters: the package is built from the folder and the store, so both must
    // come before it and be destroyed after it.
    TempDir dir;
    FakeProjectStore store;
    CExportPackage package{store, dir / "store/", dir / "import"};
    // 703 bytes that add up to 166984, which is past 16 bits, so the checksum is 166984 - 2 *
    // 65536 = 35912. The high bytes also show up a sum taken over signed characters.
    std::string aprom = std::string("\x01\xFF\x80", 3) + std::string(700, '\xEE');
    std::string ldrom = "ldrom";
    std::string spi = std::string(3000, '\x7F');
    std::string data = "d";
};

// Compares the whole file, so header bytes that no field covers must be zero as well.
TEST_F(ExportPackageTest, ExportWritesHeaderAndEveryEnabledPartByteForByte) {
    std::string message;
    ASSERT_EQ(package.ExportPackage(dir / "out.exp", Rows(true), message), 1) << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(ReadAll(dir / "out.exp"), BuildPackage({kProjectIni, aprom, ldrom, spi, data}));
}

// With each row off, the offsets of the four empty parts all equal 130 + 28 = 158, the end of the
// file.
TEST_F(ExportPackageTest, ExportWithNoRowHoldsOnlyTheProjectAndEqualOffsets) {
    std::string message;
    ASSERT_EQ(package.ExportPackage(dir / "out.exp", Rows(false), message), 1) << message;
    const std::string bytes = ReadAll(dir / "out.exp");
    ASSERT_EQ(bytes.size(), 130 + kProjectIni.size());
    // Decode takes a span of exactly 130 bytes, so the size assertion above has to come before
    // this view of the buffer.
    const auto info =
        sExportInfo::Decode(std::span<const BYTE, 130>(reinterpret_cast<const BYTE*>(bytes.data()), 130));
    for (size_t part = 1; part < 5; ++part) {
        EXPECT_EQ(info.Sizes[part], 0u);
        EXPECT_EQ(info.Checksums[part], 0u);
        EXPECT_EQ(info.Offsets[part], 130 + kProjectIni.size());
    }
    EXPECT_EQ(bytes, BuildPackage({kProjectIni, "", "", "", ""}));
}

// Each case breaks one thing and expects its message, a result of 0 and an untouched out.exp. The
// create and rename messages show that the package is built in a temporary file and then put in
// place of the old one, which is why even a failed write leaves the old bytes.
TEST_F(ExportPackageTest, FailedExportNamesTheFirstFaultAndLeavesTheOldPackage) {
    struct Case {
        const char* name;
        std::function<void(std::array<sExportRow, 4>&)> arrange;
        std::string message;
    };
    const std::string out = dir / "out.exp";
    const std::vector<Case> cases{
        {"missing LDROM", [](auto& rows) { rows[1].Path += ".gone"; }, "LDROM File is not exist."},
        {"SPI flash row is a folder", [&](auto& rows) { rows[2].Path = dir / "in"; },
         "Can't open SPIFlash file"},
        {"project not saved", [&](auto&) { store.saveWorks = false; }, "Can't open temp setting file"},
        {"create fails",
         [&](auto&) { platform::InjectFileFault(dir / "out.exp", platform::FileFault::Create); },
         "Can't create export file: cannot create a temporary file for " + out + ": Input/output error"},
        {"write fails",
         [&](auto&) { platform::InjectFileFault(dir / "out.exp", platform::FileFault::Write); },
         "Write sExportInfo fail."},
        {"rename fails",
         [&](auto&) { platform::InjectFileFault(dir / "out.exp", platform::FileFault::Rename); },
         "Can't create export file: cannot replace " + out + ": Input/output error"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Undoes what the project case switched off, so a case does not depend on the ones before
        // it.
        store.saveWorks = true;
        dir.Write("out.exp", "old package");
        auto rows = Rows(true);
        // The fault comes last, after the old package and the row files have been written, so that
        // it meets the export and not the setup.
        test.arrange(rows);
        std::string message;
        EXPECT_EQ(package.ExportPackage(dir / "out.exp", rows, message), 0);
        EXPECT_EQ(message, test.message);
        EXPECT_EQ(ReadAll(dir / "out.exp"), "old package");
        platform::ClearFileFaults();
    }
}

// Another user's link in an open folder of theirs, or file in a shared sticky folder, under the
// package's name: the export refuses it, saying which and whose, and leaves it and what it leads to.
TEST_F(ExportPackageTest, ExportRefusesWhatAnotherUserPlantedAndSaysSo) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make links and files that another user owns";
    }
    // The refusal texts below spell this number out as uid 65534, so both must change together.
    constexpr uid_t kStranger = 65534;
    const std::string victim = dir.Write("victim.txt", "theirs");
    const fs::path open = dir.Path() / "open";
    const fs::path sticky = dir.Path() / "sticky";
    fs::create_directory(open);
    fs::create_directory(sticky);
    // The mode is set separately because the one given at creation is cut down by the process's
    // umask.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::chown(open.c_str(), kStranger, kStranger), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string link = (open / "out.exp").string();
    fs::create_symlink(victim, link);
    // lchown changes the owner of the link itself; chown would follow it and give away victim.txt
    // instead.
    ASSERT_EQ(::lchown(link.c_str(), kStranger, kStranger), 0);
    const std::string planted = dir.Write("sticky/out.exp", "theirs");
    ASSERT_EQ(::chown(planted.c_str(), kStranger, kStranger), 0);
    const struct {
        std::string path;
        std::string refusal;
    } cases[] = {
        {link, "Can't create export file: refusing to follow the symbolic link " + link + " of uid 65534"},
        {planted, "Can't create export file: refusing to write the file " + planted + " of uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string message;
        EXPECT_EQ(package.ExportPackage(c.path, Rows(true), message), 0);
        // Only the start of the message is compared: rfind with position 0 matches at the
        // beginning or not at all, and any text after the refusal is free to change.
        EXPECT_EQ(message.rfind(c.refusal, 0), 0u) << message;
        EXPECT_EQ(ReadAll(c.path), "theirs");
        EXPECT_EQ(ReadAll(victim), "theirs");
    }
    // Reading through the link gives "theirs" even if the link had been swapped for a copy, so the
    // link itself is checked too.
    EXPECT_TRUE(fs::is_symlink(link));
    // A hard link at the package's name is replaced by the package, never written through.
    const std::string linked = (dir.Path() / "linked.exp").string();
    ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);
    std::string message;
    EXPECT_EQ(package.ExportPackage(linked, Rows(true), message), 1) << message;
    // Both names led to one file before the export. The victim keeping its text while linked.exp
    // changes shows that the name now belongs to a new file.
    EXPECT_EQ(ReadAll(victim), "theirs");
    EXPECT_NE(ReadAll(linked), "theirs");
}

// Sizes and offsets are 32-bit fields. A 2^32-byte APROM cannot be stored as a size at all. One of
// 2^32 - 100 bytes can, but it starts at 158, so LDROM would start at 2^32 + 58, and the refusal
// names LDROM although its row is off.
TEST_F(ExportPackageTest, ExportRefusesWhatA32BitFieldCannotHold) {
    struct Case {
        uint64_t apromLength;
        const char* message;
    };
    const std::vector<Case> cases{
        {uint64_t{1} << 32, "APROM data doesn't fit an export package (4 GiB at most)."},
        // APROM fits, but the next part's offset would wrap, enabled or not.
        {(uint64_t{1} << 32) - 100, "LDROM data doesn't fit an export package (4 GiB at most)."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        dir.Write("out.exp", "old package");
        auto rows = Rows(false);
        rows[0] = {1, dir.Write("in/huge.bin", "")};
        fs::resize_file(rows[0].Path, test.apromLength); // sparse: nothing is read before the refusal
        std::string message;
        EXPECT_EQ(package.ExportPackage(dir / "out.exp", rows, message), 0);
        EXPECT_EQ(message, test.message);
        EXPECT_EQ(ReadAll(dir / "out.exp"), "old package");
    }
}

// Parts with data become files, and each one's path is written as FILE9 in that part's section of
// the settings file, which is then loaded. The empty SPIFlash part gets neither a file nor an
// entry, and stale.bin shows that the import folder is emptied first.
TEST_F(ExportPackageTest, ImportUnpacksEveryPartAndLoadsTheProjectPointingAtThem) {
    dir.Write("import/stale.bin", "old");
    Import(BuildPackage({kProjectIni, aprom, ldrom, "", data}), 1);
    EXPECT_FALSE(fs::exists(dir / "import/stale.bin"));
    EXPECT_EQ(ImportFile("TempAPROM.bin"), aprom);
    EXPECT_EQ(ImportFile("TempLDROM.bin"), ldrom);
    EXPECT_EQ(ImportFile("TempDataFlash.bin"), data);
    EXPECT_FALSE(fs::exists(dir / "import/TempSPIFlash.bin"));
    ASSERT_EQ(store.loaded, std::vector<std::string>{package.TempSettingPath()});

    const std::string setting = package.TempSettingPath();
    // The default is an empty string, so a missing key and an empty value look the same to the
    // checks below.
    auto entry = [&](const char* section) {
        char value[512] = {};
        GetPrivateProfileStringA(section, "FILE9", "", value, sizeof value, setting.c_str());
        return std::string(value);
    };
    EXPECT_EQ(entry("APROM_FILE"), dir / "import/TempAPROM.bin");
    EXPECT_EQ(entry("LDROM_FILE"), dir / "import/TempLDROM.bin");
    EXPECT_EQ(entry("DATAFLASH_FILE"), dir / "import/TempDataFlash.bin");
    EXPECT_EQ(entry("SPIFLASH_FILE"), "") << "a part of size 0 leaves its row alone";
    EXPECT_EQ(entry("CHIP_INFO").size(), 0u);
    char chip[64] = {};
    // The key that came with the project must still be there after the FILE9 entries were added to
    // the same file.
    GetPrivateProfileStringA("CHIP_INFO", "ChipName", "", chip, sizeof chip, setting.c_str());
    EXPECT_STREQ(chip, "K210");
}

TEST_F(ExportPackageTest, ExportThenImportRoundTrips) {
    std::string message;
    ASSERT_EQ(package.ExportPackage(dir / "out.exp", Rows(true), message), 1) << message;
    ASSERT_EQ(package.ImportPackage(dir / "out.exp", message), 1) << message;
    EXPECT_EQ(ImportFile("TempAPROM.bin"), aprom);
    EXPECT_EQ(ImportFile("TempSPIFlash.bin"), spi);
}

// Each case damages one copy of a valid package. Faults in the header stop the import before
// anything is unpacked; faults in a later part show only after the project, part 0, has been
// written. No case may reach the load.
TEST_F(ExportPackageTest, ImportRefusesBrokenPackages) {
    const std::string good = BuildPackage({kProjectIni, aprom, ldrom, spi, data});
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
        bool settingUnpacked;
    };
    std::string flipped = good;
    // Byte 5 of APROM goes from 0xEE to 0xEF, which raises the sum by one while the size stays
    // right.
    flipped[130 + kProjectIni.size() + 5] ^= 0x01;
    std::string lyingSize = good;
    PutDword(lyingSize, 30 + 4 * 3, 0xFFFFFFF0u); // SPIFlash claims nearly 4 GiB
    std::string wrappingOffset = good;
    // 0xFFFFFFF0 + 703 is 687 in 32-bit arithmetic, which lies inside the 3867-byte file. A bounds
    // check done in 32 bits would therefore accept this part.
    PutDword(wrappingOffset, 50 + 4 * 1, 0xFFFFFFF0u); // APROM offset + size passes 2^32
    std::string noTerminator = good;
    // Fills the signature field up to the first size field, leaving no zero to end it; the sizes
    // from byte 30 on stay valid.
    std::memset(noTerminator.data(), 'Q', 30);
    const std::vector<Case> cases{
        {"short header", good.substr(0, 129), "sExportInfo Read Fail, size no match!!!", false},
        {"wrong signature", BuildPackage({kProjectIni, aprom, "", "", ""}, "Quadrix_V2"),
         "Signature is no match!!!", false},
        {"signature without its zero", noTerminator, "Signature is no match!!!", false},
        {"one byte short of the last part", good.substr(0, good.size() - 1),
         "DataFlash read fail, size no match.", true},
        {"flipped APROM byte", flipped, "APROM checksum is no match.", true},
        {"size beyond the file", lyingSize, "SPIFlash read fail, size no match.", true},
        {"offset wrapping 32 bits", wrappingOffset, "APROM read fail, size no match.", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        store.loaded.clear();
        Import(test.bytes, 0, test.message);
        EXPECT_TRUE(store.loaded.empty());
        // The cases that expect no settings file stand first in the list, so one left by a later
        // case cannot be taken for theirs.
        EXPECT_EQ(fs::exists(package.TempSettingPath()), test.settingUnpacked);
    }
}

// The import empties the folder that holds its own source, so the package's bytes must remain
// readable through that clean.
TEST_F(ExportPackageTest, APackageKeptInTheImportFolderSurvivesItsClean) {
    const std::string path = dir.Write("import/kept.exp", BuildPackage({kProjectIni, aprom, "", "", ""}));
    std::string message;
    ASSERT_EQ(package.ImportPackage(path, message), 1) << message;
    EXPECT_EQ(ImportFile("TempAPROM.bin"), aprom);
}

// Only letter case is forgiven: "Quadrix_V2" is refused in the test above.
TEST_F(ExportPackageTest, ImportTakesTheSignatureInAnyCase) {
    Import(BuildPackage({kProjectIni, aprom, "", "", ""}, "quadrix_v1"), 1);
    EXPECT_EQ(ImportFile("TempAPROM.bin"), aprom);
}

TEST_F(ExportPackageTest, ImportKeepsAnObjectFileAsObject) {
    const std::string object = ObjectFile("code bytes");
    Import(BuildPackage({kProjectIni, object, "", object, ""}), 1);
    EXPECT_EQ(ImportFile("TempAPROM.obj"), object);
    EXPECT_EQ(ImportFile("TempSPIFlash.obj"), object);
    EXPECT_FALSE(fs::exists(dir / "import/TempAPROM.bin"));
    char value[512] = {};
    GetPrivateProfileStringA("APROM_FILE", "FILE9", "", value, sizeof value,
                             package.TempSettingPath().c_str());
    EXPECT_EQ(value, dir / "import/TempAPROM.obj");
}

// Runs through the failures in the order an import meets them: no package, a package path that
// exists but is a folder, a part that cannot be written or created, and at last a load that is
// refused.
TEST_F(ExportPackageTest, ImportFailuresOfTheFilesAround) {
    std::string message;
    EXPECT_EQ(package.ImportPackage(dir / "none.exp", message), 0);
    EXPECT_EQ(message, "Import file is not exist.");

    fs::create_directory(dir / "folder.exp");
    EXPECT_EQ(package.ImportPackage(dir / "folder.exp", message), 0);
    EXPECT_EQ(message, "Can't open import file.");

    const std::string good = BuildPackage({kProjectIni, aprom, "", "", ""});
    platform::InjectFileFault(dir / "import/TempAPROM.bin", platform::FileFault::Write);
    Import(good, 0, "Write file fail.");
    platform::InjectFileFault(dir / "import/TempAPROM.bin", platform::FileFault::Create);
    Import(good, 0, "Can't create file.");

    // This import has to get past TempAPROM.bin with no ClearFileFaults in between, so the test
    // relies on an injected fault being used up by the import it breaks.
    store.loadWorks = false;
    Import(good, 0, "Can't load import setting file.");
}

// 1000 * 255 = 255000, which leaves 58392 after three wraps of 65536; 513 * 2 = 1026 stays below
// the limit. A missing file and a folder both give 0, so a caller cannot tell them from a file
// whose bytes sum to 0.
TEST(GetFileByteSum16Test, WrapsAt16BitsAndGivesZeroForWhatCannotBeRead) {
    TempDir dir;
    EXPECT_EQ(GetFileByteSum16(dir.Write("big", std::string(1000, '\xFF'))), (1000 * 0xFF) & 0xFFFF);
    EXPECT_EQ(GetFileByteSum16(dir.Write("odd", std::string(513, '\x02'))), 1026);
    EXPECT_EQ(GetFileByteSum16(dir / "missing"), 0);
    EXPECT_EQ(GetFileByteSum16(dir.Path().string()), 0);
}

} // namespace
