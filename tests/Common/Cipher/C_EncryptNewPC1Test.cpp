/*
 * Tests the container cipher C_EncryptNewPC1 from both sides: files it writes are compared with
 * bytes put together by the test, and containers put together by the test are given to it to
 * decipher. A container is "WENC" followed by records whose header gives a type and a length: 256
 * holds the stored file name, 513 a pass phrase item and 257 the payload. The tests check the
 * output path the cipher chose, the content and which files are left. Files of the older format
 * are reached through the extension ".wif".
 */
#include "CipherFixture.h"

using namespace ciphertest;
using testsupport::ReadAll;

namespace {

class C_EncryptNewPC1Test : public CipherTest {
protected:
    // DecryptFile uses the destination both ways: the hint goes in and the path of the written
    // file comes out. The output is set on failure too, so the result has to be checked first.
    int Decipher(const std::string& path, const char* phrase, const std::string& hint, std::string* output) {
        C_CUString destination(hint.c_str());
        const int result = cipher.DecryptFile(path.c_str(), destination, phrase, nullptr);
        *output = destination.str();
        return result;
    }
    C_EncryptNewPC1 cipher;
};

} // namespace

TEST_F(C_EncryptNewPC1Test, WritesTheContainerLayout) {
    const std::string source = dir.Write("chip.cfg", "content");
    const std::string target = dir / "chip.enc";
    ASSERT_EQ(cipher.EncryptFile(source.c_str(), target.c_str(), "Owner", nullptr), I_Encrypt::kDone);
    EXPECT_EQ(ReadAll(target), Container("chip.cfg", {"Owner"}, "content"));
}

TEST_F(C_EncryptNewPC1Test, StoredFixtureStillDeciphers) {
    // Made once by this cipher; a change to the format, the key table or PC1 shows up here.
    const std::string data = std::string(FLASHPRESS_TEST_DATA_DIR) + "/cipher/";
    const std::string expected = ReadAll(data + "fixture-plain.ini");
    const std::string copy = dir.Write("fixture.wenc", ReadAll(data + "fixture.wenc"));
    std::string buffer;
    ASSERT_EQ(cipher.GetNameList(copy.c_str(), buffer), I_Encrypt::kDone);
    // Each phrase ends with a NUL and one more NUL ends the list: 8 + 1 + 5 + 1 + 1 = 16 bytes.
    // The length is passed because a plain C string would stop at the first NUL.
    EXPECT_EQ(buffer, std::string("QRM40723\0Guest\0\0", 16));
    for (const char* phrase : {"QRM40723", "Guest"}) {
        std::string output;
        ASSERT_EQ(Decipher(copy, phrase, dir.Path().string() + "/", &output), I_Encrypt::kDone);
        EXPECT_EQ(output, dir / "fixture-plain.ini") << "the stored name";
        EXPECT_EQ(ReadAll(output), expected);
    }

    // The older format, reached through the ".wif" fallback; its output goes beside the source.
    const std::string legacy = dir.Write("fixture.wif", ReadAll(data + "fixture.wif"));
    std::string output;
    ASSERT_EQ(Decipher(legacy, "QRM40723", dir / "ignored.txt", &output), I_Encrypt::kDone);
    EXPECT_EQ(output, dir / "fixture.wmd");
    EXPECT_EQ(ReadAll(output), expected);
}

TEST_F(C_EncryptNewPC1Test, WifFilesOfTheOlderFormatGoToTheEmbeddedCipher) {
    C_EncryptPC1 legacy;
    const std::string source = dir.Write("plain.txt", "older format");
    const std::string wif = dir / "file.wif";
    ASSERT_EQ(legacy.EncryptFile(source.c_str(), wif.c_str(), "A", nullptr), I_Encrypt::kDone);
    const std::string bytes = ReadAll(wif);

    WORD count = 0;
    int size = 0;
    EXPECT_TRUE(cipher.GetNameListSize(wif.c_str(), count, size));
    EXPECT_EQ(count, 1);
    std::string output;
    ASSERT_EQ(Decipher(wif, "A", "", &output), I_Encrypt::kDone);
    EXPECT_EQ(ReadAll(output), "older format");
    EXPECT_EQ(Decipher(wif, "B", "", &output), I_Encrypt::kPhraseRefused);

    // Only the exact extension: other names with the same bytes are not enciphered files.
    for (const char* name : {"file.WIF", "file.bin", "file.wif.bak", "wif"}) {
        // The names differ in case, in the whole extension, by a further extension after ".wif",
        // and by having no dot at all.
        const std::string other = dir.Write(name, bytes);
        EXPECT_FALSE(cipher.GetNameListSize(other.c_str(), count, size)) << name;
        EXPECT_EQ(Decipher(other, "A", "", &output), I_Encrypt::kNotEnciphered) << name;
    }
}

TEST_F(C_EncryptNewPC1Test, OutputPathFollowsTheHintThenTheSourceThenTheStoredName) {
    const std::string folder = dir.Path().string();
    std::filesystem::create_directories(dir.Path() / "src");
    std::filesystem::create_directories(dir.Path() / "hint");
    const std::string plain = dir.Write("src/data.bin", "payload");
    const std::string source = dir / "src/data.enc";
    ASSERT_EQ(cipher.EncryptFile(plain.c_str(), source.c_str(), nullptr, nullptr), I_Encrypt::kDone);
    std::filesystem::remove(plain);
    // The stored name is "data.bin".
    const struct {
        std::string hint;
        std::string expected;
    } cases[] = {
        {"", folder + "/src/data.bin"},
        {folder + "/hint/", folder + "/hint/data.bin"},
        {folder + "/hint/new.txt", folder + "/hint/new.txt"},
        {folder + "/hint/new", folder + "/hint/new.bin"},
        {"other.cfg", folder + "/src/other.cfg"},
        {"other", folder + "/src/other.bin"},
        {folder + "\\hint\\win.txt", folder + "/hint/win.txt"},
    };
    for (const auto& c : cases) {
        std::string output;
        ASSERT_EQ(Decipher(source, nullptr, c.hint, &output), I_Encrypt::kDone) << c.hint;
        EXPECT_EQ(output, c.expected) << c.hint;
        EXPECT_EQ(ReadAll(output), "payload") << c.hint;
        std::filesystem::remove(output);
    }
}

TEST_F(C_EncryptNewPC1Test, StoredNameIsReducedToABareFileName) {
    std::filesystem::create_directories(dir.Path() / "in" / "deep");
    // The target lies two folders deep: joined as it stands, "../../escaped.txt" would land in dir
    // itself, where the Entries check at the end of the loop would show it.
    const std::string target = (dir.Path() / "in" / "deep").string() + "/";
    // The name is cut at its first NUL before it is reduced to what follows the last separator;
    // the other order would turn the last case into "x" instead of "ok.txt". Nothing usable
    // remains of "a/b/", "." or "..", and then no output is made.
    const struct {
        std::string stored;
        std::string expected; // empty: no usable name
    } cases[] = {
        {"../../escaped.txt", "escaped.txt"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\win.ini", "win.ini"},
        {"a/b/", ""},
        {"..", ""},
        {".", ""},
        {std::string("ok.txt\0/../x", 12), "ok.txt"},
    };
    for (const auto& c : cases) {
        const std::string file = dir.Write("crafted.enc", Container(c.stored, {}, "secret"));
        const auto before = Entries(target);
        std::string output;
        const int result = Decipher(file, nullptr, target, &output);
        if (c.expected.empty()) {
            EXPECT_EQ(result, I_Encrypt::kCannotCreateOutput) << c.stored;
            EXPECT_EQ(Entries(target), before) << c.stored;
        } else {
            ASSERT_EQ(result, I_Encrypt::kDone) << c.stored;
            EXPECT_EQ(output, target + c.expected);
            EXPECT_EQ(ReadAll(output), "secret");
            std::filesystem::remove(output);
        }
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"crafted.enc", "in"})) << c.stored;
    }
}

TEST_F(C_EncryptNewPC1Test, DamagedOrCraftedHeadersAreNotEnciphered) {
    const std::string good = Container("n.txt", {"A"}, "text");
    // An item takes two bytes more than its text, so "A" needs a record length of 3.
    const std::string body = Head(513, 3) + Item("A");
    // The phrase of 33 characters sits in a record of the matching length 35, so only the limit of
    // 32 can refuse it. A length of 0xffffffff added to a 32-bit position would wrap to one byte
    // before it, so a skip has to be checked against the bytes left.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"wrong magic", "WENX" + good.substr(4)},
        {"check sum off by one", "WENC" + Head(256, 5, 1) + Sealed("n.txt") + Head(257, 0)},
        {"stored name over 255 bytes",
         "WENC" + Head(256, 256) + Sealed(std::string(256, 'n')) + Head(257, 0)},
        {"pass phrase over 32 bytes", "WENC" + Head(513, 35) + Item(std::string(33, 'p')) + Head(257, 0)},
        {"item shorter than its record", "WENC" + Head(513, 4) + Item("A") + "x" + Head(257, 0)},
        {"item longer than its record", "WENC" + Head(513, 2) + Item("AB") + Head(257, 0)},
        {"skipped record past the end", "WENC" + Head(700, 1000) + std::string(20, 'x')},
        {"skipped record of 4 GiB", "WENC" + Head(700, 0xffffffffu) + Head(257, 0)},
        {"payload longer than the file", "WENC" + body + Head(257, 5) + Payload("abcd", "A")},
        {"no payload record", "WENC" + body + body},
    };
    for (const auto& c : cases) {
        const std::string file = dir.Write("bad.enc", c.bytes);
        std::string output;
        EXPECT_EQ(Decipher(file, "A", "", &output), I_Encrypt::kNotEnciphered) << c.what;
        WORD count = 0;
        int size = 0;
        // Listing the phrases applies the same checks, even those on the payload record.
        EXPECT_FALSE(cipher.GetNameListSize(file.c_str(), count, size)) << c.what;
    }
    // A file cut anywhere, header or payload, is refused rather than half deciphered.
    for (size_t length = 0; length < good.size(); ++length) {
        const std::string file = dir.Write("cut.enc", good.substr(0, length));
        std::string output;
        EXPECT_EQ(Decipher(file, "A", dir / "cut.out", &output), I_Encrypt::kNotEnciphered) << length;
    }
    // Neither cut.out nor n.txt is there: a refused file leaves no output behind.
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"bad.enc", "cut.enc"}));
}

TEST_F(C_EncryptNewPC1Test, UnknownRecordsAreSkippedAndTheCountIsOnlyInformative) {
    // Record 900 is passed over by its length of 3. Record 512 claims 40 phrases, stored as 40 ^
    // 0xA66A = 0xA642, but the list is built from the items found, here one. The stored name may
    // also follow the items.
    const std::string file = dir.Write(
        "x.enc", "WENC" + Head(900, 3) + "abc" + Head(512, 2) + Word(40 ^ 0xA66A) + Head(513, 3) + Item("A") +
                     Head(256, 5) + Sealed("x.txt") + Head(257, 4) + Payload("data", "A"));
    std::string buffer;
    ASSERT_EQ(cipher.GetNameList(file.c_str(), buffer), I_Encrypt::kDone);
    EXPECT_EQ(buffer, std::string("A\0\0", 3));
    std::string output;
    ASSERT_EQ(Decipher(file, "A", "", &output), I_Encrypt::kDone);
    EXPECT_EQ(output, dir / "x.txt");
    EXPECT_EQ(ReadAll(output), "data");
}

TEST_F(C_EncryptNewPC1Test, AddPhraseOnAnEmptyListKeepsTheStoredName) {
    const std::string source = dir.Write("Setting.ini", "[Main]");
    const std::string file = dir / "Setting.enc";
    ASSERT_EQ(cipher.EncryptFile(source.c_str(), file.c_str(), nullptr, nullptr), I_Encrypt::kDone);
    // With the source gone, the name "Setting.ini" can come only from the container itself.
    std::filesystem::remove(source);
    ASSERT_EQ(cipher.AddPhrase(file.c_str(), nullptr, "QRM40723"), I_Encrypt::kCannotOpenInput);
    EXPECT_EQ(ReadAll(file), Container("Setting.ini", {"QRM40723"}, "[Main]"));
}
