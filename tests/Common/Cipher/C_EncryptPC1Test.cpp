/*
 * Checks that the older cipher writes its exact layout, a phrase count followed by the items and
 * the payload, deciphers it again and refuses damaged headers.
 */
#include "CipherFixture.h"

using namespace ciphertest;
using testsupport::ReadAll;

namespace {

class C_EncryptPC1Test : public CipherTest {
protected:
    C_EncryptPC1 cipher;
};

} // namespace

TEST_F(C_EncryptPC1Test, WritesTheOlderLayoutAndDeciphersBesideTheSource) {
    const std::string source = dir.Write("chip.cfg", "content");
    const std::string target = dir / "chip.wif";
    ASSERT_EQ(cipher.EncryptFile(source.c_str(), target.c_str(), "Owner", nullptr), I_Encrypt::kDone);
    // The count is stored XORed with 0xA66A, so one phrase gives 0xA66B. No file name is stored,
    // which is why the output name below is derived from the source.
    EXPECT_EQ(ReadAll(target), Word(1 ^ 0xA66A) + Item("Owner") + Payload("content", "Owner"));

    // The hint is not used: the output is the source with the extension ".wmd".
    C_CUString destination((dir / "elsewhere.txt").c_str());
    ASSERT_EQ(cipher.DecryptFile(target.c_str(), destination, "Owner", nullptr), I_Encrypt::kDone);
    EXPECT_EQ(destination.str(), dir / "chip.wmd");
    EXPECT_EQ(ReadAll(destination.str()), "content");
}

TEST_F(C_EncryptPC1Test, DamagedHeadersAreNotEnciphered) {
    // Several cases ask for more than the file holds: three items where two follow, 20 characters
    // where six follow, 65535 items where one follows.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"half a count", "\x6a"},
        {"more items than the file holds", Word(3 ^ 0xA66A) + Item("A") + Item("B")},
        {"item over 32 bytes", Word(1 ^ 0xA66A) + Item(std::string(33, 'p')) + "payload"},
        {"item cut short", Word(1 ^ 0xA66A) + Item("ABCDEF", 20)},
        {"a huge count", Word(0xffff ^ 0xA66A) + Item("A")},
    };
    for (const auto& c : cases) {
        const std::string file = dir.Write("bad.wif", c.bytes);
        C_CUString destination;
        EXPECT_EQ(cipher.DecryptFile(file.c_str(), destination, "A", nullptr), I_Encrypt::kNotEnciphered)
            << c.what;
    }
    // There is no bad.wmd: a refused header leaves no output behind.
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"bad.wif"});
}
