// The three resource readers on good images and on images broken one field at a time: each
// resource handed out lies inside the data, and a broken image gives the reader's reason.
#include "App/Console/AudioResourceReader.h"
#include "App/Console/KVD8573ResourceReader.h"
#include "App/Console/QVBResourceReader.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "ResourceImages.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace resourcetest;
using Spans = std::vector<std::span<const BYTE>>;

// The span borrows the string's memory, so the string must outlive every resource read from it and
// stay unmodified meanwhile. Images are therefore kept in named variables or in the case table.
std::span<const BYTE> Bytes(const std::string& text) {
    return {reinterpret_cast<const BYTE*>(text.data()), text.size()};
}

// Copies by pointer and length, so zero bytes inside a resource survive and an empty span becomes
// an empty string.
std::vector<std::string> Texts(const Spans& spans) {
    std::vector<std::string> texts;
    for (const auto span : spans) {
        texts.emplace_back(reinterpret_cast<const char*>(span.data()), span.size());
    }
    return texts;
}

} // namespace

TEST(AudioResourceReader, ReadsEachEntryAndRefusesWhatDoesNotFit) {
    const std::string good = AudioArea({"first", "", "third resource"});
    std::string badHeader = good;
    Put(badHeader, 0, 31, 4);
    std::string countTooBig = good;
    // The entries are 8 bytes each, so 0x20000000 of them take 2^32 bytes, which wraps to 0 in
    // 32-bit arithmetic. The refusal must hold even for that count.
    Put(countTooBig, 32, 0x20000000, 4);
    std::string longResource = good;
    // Entries start at 64, which puts the third at 64 + 2 * 8. The data follows at 0x58, "first"
    // takes 5 bytes, and the third resource starts at 0x5D. Its 14 bytes end exactly at 0x6B, the
    // area's size; 15 would end at 0x6C.
    Put(longResource, 64 + 16, 15, 3); // the last entry one byte longer than the area
    struct Case {
        const char* name;
        std::string area;
        bool read;
        std::vector<std::string> resources;
        const char* text;
    };
    // The cuts sit around the fixed parts: 31 bytes is one short of the 32-byte audio header,
    // while 40 bytes keeps that header whole but ends inside the equation header, which runs up to
    // 64.
    const std::vector<Case> cases = {
        {"three resources, one empty", good, true, {"first", "", "third resource"}, ""},
        {"no entries", AudioArea({}), true, {}, ""},
        {"shorter than the audio header", good.substr(0, 31), false, {}, "New format audio header check fail."},
        {"another audio header", badHeader, false, {}, "New format audio header check fail."},
        {"no room for the equation header", good.substr(0, 40), false, {}, "Equation header check fail."},
        {"more entries than the area holds", countTooBig, false, {}, "Equation header check fail."},
        {"a resource past the end", longResource, false, {},
         "Resource 2 (0xF bytes at 0x5D) runs past the end of the resource area (0x6B bytes)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spans resources;
        std::string text;
        EXPECT_EQ(AudioResourceReader::Read(Bytes(c.area), resources, text), c.read);
        // Checked for failed reads too: in the long-resource case the first two entries are good,
        // yet nothing may be handed out.
        EXPECT_EQ(Texts(resources), c.resources);
        EXPECT_EQ(text, c.text);
    }
}

TEST(QVBResourceReader, ReadsTheVoicePromptsAndTellsWhatItFound) {
    const std::vector<std::string> prompts = {"prompt-zero", "prompt-one!"};
    Spans found;
    std::vector<std::string> lines;
    std::string text;
    const std::string image = QVBImage(prompts);
    // Stops the test on failure, since the checks below rely on what was found.
    ASSERT_TRUE(QVBResourceReader::Read(Bytes(image), 0x10000, found, lines, text)) << text;
    EXPECT_EQ(Texts(found), prompts);
    // The addresses follow from the layout. The table at 0x2000 has two 6-byte entries, so the
    // prompts start at 0x200C; they are 11 bytes each, so the end mark lies at 0x200C + 22 =
    // 0x2022. End pointer 4 counts blocks of 4096 bytes, giving 0x4000.
    const std::vector<std::string> expected = {
        "ConfigInfo: VPMB=1, ERASEB=0, CEP=1, WP=0, RP=1",
        "VP end pointer address: 0x0004",
        "Protect end pointer address: 0x0002",
        "Search VP/VM Start/End Address: Start Address [0x00200C], End Address [0x004000]",
        "Find VP/VM mark end flag, address: 0x2022",
        "Flag: {0xA5, 0x5A, 0xC3, 0x3C}",
    };
    EXPECT_EQ(lines, expected);

    // Without the end mark the prompts are still there, and the line says it is missing.
    QVBLayout unmarked;
    unmarked.endMark = false;
    // Emptied so that the last line checked below can't be left over from the first read.
    lines.clear();
    const std::string unmarkedImage = QVBImage(prompts, unmarked);
    // A flash size of 0 sets no chip limit; otherwise the VP end of 0x4000 would be refused, as it
    // is for 0x3000 in the next test.
    ASSERT_TRUE(QVBResourceReader::Read(Bytes(unmarkedImage), 0, found, lines, text)) << text;
    EXPECT_EQ(lines.back(), "Can't find VP/VM mark end flag.");
}

TEST(QVBResourceReader, RefusesHeadersTablesAndPromptsOutsideTheFlash) {
    QVBLayout wrongSignature;
    wrongSignature.signature = "KVD5336_V2";
    QVBLayout headerOutside;
    // The image is 16384 bytes, four blocks of 4096, so block 9 starts well past its end.
    headerOutside.headerBlock = 9;
    QVBLayout noHeaderBlock;
    noHeaderBlock.headerBlock = 0;
    std::string tableOutside = QVBImage({"a"});
    Put(tableOutside, 4096 + 14, 0x100000, 4);
    std::string promptPastEnd = QVBImage({"a", "b"});
    // Skips the first 6-byte entry and the second's 3-byte address to reach its length. Prompt 1
    // starts at 0x200D, after the 12-byte table and the one-byte "a", so 0x4000 bytes would end at
    // 0x600D.
    Put(promptPastEnd, 0x2000 + 6 + 3, 0x4000, 3);
    struct Case {
        const char* name;
        std::string image;
        uint64_t flash;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"a few bytes", std::string(2, '\0'), 0, "Can't get QVBInfoHeader data."},
        {"block number 0", QVBImage({"a"}, noHeaderBlock), 0, "Can't get QVBInfoHeader data."},
        {"header past the image", QVBImage({"a"}, headerOutside), 0, "Can't get QVBInfoHeader data."},
        {"another signature", QVBImage({"a"}, wrongSignature), 0, "QVBInfoHeader Signature checking fail."},
        {"an entry table past the flash", tableOutside, 0,
         "The information header's entry table (1048576 entries at 0x2000) lies outside the flash of 16384 bytes."},
        {"a VP end beyond the chip's flash", QVBImage({"a"}), 0x3000,
         "VP end address (0x00004000) is over flash size (0x00003000)."},
        {"a prompt past the VP end", promptPastEnd, 0,
         "Voice prompt 1 (0x4000 bytes at 0x00200D) lies past the VP end address (0x00004000) or the object's "
         "data (0x4000 bytes)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spans found;
        std::vector<std::string> lines;
        std::string text;
        EXPECT_FALSE(QVBResourceReader::Read(Bytes(c.image), c.flash, found, lines, text));
        // Holds even when an earlier prompt was good, as prompt 0 is in the last case. The lines
        // gathered before a refusal are not checked.
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(text, c.text);
    }
}

TEST(KVD8573ResourceReader, ReadsTheTablesPartsAndChecksTheChipID) {
    testsupport::TempDir dir;
    // The reader takes an opened C_CodeFile rather than bytes, so each image goes through a real
    // file. The lambda returns nothing because the ASSERT macros require that.
    const auto load = [&](const std::string& code, C_CodeFile& file) {
        C_CodeFileHeader header;
        header.format = 0x1100;
        header.variant = 0x3000;
        header.chipID = 0x05880000;
        std::memcpy(header.bodyName, "KVD8573", 7);
        const std::string written = code + std::string(30, '\0');
        const std::string path = (dir.Path() / "kvd8573.obj").string();
        ASSERT_TRUE(
            header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()), nullptr, nullptr));
        ASSERT_NE(file.Open(path.c_str()), C_CodeFile::kTypeNone);
    };
    std::string entryPastEnd = KVD8573Code({"tone", "chime"});
    // Past the 16-byte merge header and three 8-byte part records comes the resource table: a
    // 4-byte count, then 8-byte entries with the length in their second half. "chime" starts at 8
    // in 13 bytes of flash data, so length 6 ends at 14.
    Put(entryPastEnd, 16 + 3 * 8 + 4 + 8 + 4, 6, 4); // the second length one past the data
    std::string countTooBig = KVD8573Code({"tone"});
    Put(countTooBig, 16 + 3 * 8, 2, 4);
    struct Case {
        const char* name;
        std::string code;
        bool read;
        std::vector<std::string> resources;
        const char* text;
    };
    // The parts are ordered resource table, initial table, flash data. A single part therefore
    // lacks the initial table, which is reported before the equally absent flash data, and two
    // parts lack only the flash data.
    const std::vector<Case> cases = {
        {"two resources", KVD8573Code({"tone", "chime"}), true, {"tone", "chime"}, ""},
        {"not merged", "plain code", false, {}, "Object type is not KVD8573."},
        {"no initial table", Merged({std::string(4, '\0')}), false, {}, "Can't get initial table from object file."},
        {"an empty resource table", Merged({"", "1234", "1234"}), false, {},
         "Can't get resource table from object file."},
        {"no flash data", Merged({std::string(4, '\0'), "1234"}), false, {}, "Can't get flash data from object file."},
        {"another chip", KVD8573Code({"tone"}, 0x8573A001, 0x8573A002), false, {},
         "Chip ID are not match between flash data(0x8573A001) and initial table(0x8573A002)."},
        {"more entries than the table", countTooBig, false, {}, "The resource table holds room for 1 entries, not 2."},
        {"an entry past the flash data", entryPastEnd, false, {},
         "Resource 1 (0x6 bytes at 0x8) lies outside the flash data (0xD bytes)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, ahead of the spans, so it outlives them and is gone before the
        // next case rewrites the same path.
        C_CodeFile file;
        load(c.code, file);
        Spans resources;
        std::string text;
        EXPECT_EQ(KVD8573ResourceReader::Read(file, resources, text), c.read);
        EXPECT_EQ(Texts(resources), c.resources);
        EXPECT_EQ(text, c.text);
    }
}
