// Behaviour both containers share, run over each of them.
#include "CipherFixture.h"

#include "Support/TempDir.h"

using namespace ciphertest;
using platform::FileFault;
using platform::InjectFileFault;
using testsupport::ReadAll;

namespace {

template <class T> class EncryptTest : public CipherTest {
protected:
    // Enciphers `plain` (as "plain.txt") into "file.enc" and returns that path.
    std::string MakeFile(const std::string& plain, const char* owner) {
        const std::string source = dir.Write("plain.txt", plain);
        const std::string target = dir / "file.enc";
        EXPECT_EQ(cipher.EncryptFile(source.c_str(), target.c_str(), owner, nullptr), I_Encrypt::kDone);
        std::filesystem::remove(source);
        return target;
    }
    // Deciphers with the hint "<dir>/out.txt"; the path written comes back in `output`.
    int Decipher(const std::string& path, const char* phrase, std::string* output = nullptr,
                 I_EncryptProgress* progress = nullptr) {
        C_CUString destination((dir / "out.txt").c_str());
        const int result = cipher.DecryptFile(path.c_str(), destination, phrase, progress);
        if (output != nullptr) {
            *output = destination.str();
        }
        return result;
    }
    std::vector<std::string> Names(const std::string& path) {
        std::string buffer;
        EXPECT_EQ(cipher.GetNameList(path.c_str(), buffer), I_Encrypt::kDone);
        std::vector<std::string> names;
        for (size_t at = 0; at < buffer.size() && buffer[at] != '\0'; at = buffer.find('\0', at) + 1) {
            names.push_back(buffer.substr(at, buffer.find('\0', at) - at));
        }
        return names;
    }

    T cipher;
};

using Containers = testing::Types<C_EncryptPC1, C_EncryptNewPC1>;
TYPED_TEST_SUITE(EncryptTest, Containers);

std::string Binary(size_t size) {
    std::string bytes(size, '\0');
    for (size_t n = 0; n < size; ++n) {
        bytes[n] = static_cast<char>((n * 7919) >> 3);
    }
    return bytes;
}

} // namespace

TYPED_TEST(EncryptTest, FilesRoundTripWithAndWithoutOwner) {
    // Empty, one byte, text, and a file longer than one read chunk.
    const std::string plains[] = {"", "x", "[Main]\r\nMode=1\r\n", Binary(150001)};
    for (const char* owner : {static_cast<const char*>(nullptr), "QRM40723"}) {
        for (const auto& plain : plains) {
            const std::string file = this->MakeFile(plain, owner);
            const std::string enciphered = ReadAll(file);
            if (plain.size() > 8) {
                EXPECT_EQ(enciphered.find(plain.substr(0, 8)), std::string::npos);
            }
            std::string output;
            ASSERT_EQ(this->Decipher(file, owner, &output), I_Encrypt::kDone) << plain.size();
            EXPECT_EQ(ReadAll(output), plain) << plain.size();
            std::filesystem::remove(output);
        }
    }
}

TYPED_TEST(EncryptTest, EncipheringOntoTheSourceReplacesItWholly) {
    const std::string plain = Binary(70000);
    const std::string path = this->dir.Write("settings.ini", plain);
    ASSERT_EQ(this->cipher.EncryptFile(path.c_str(), path.c_str(), "A", nullptr), I_Encrypt::kDone);
    EXPECT_NE(ReadAll(path), plain);
    std::string output;
    ASSERT_EQ(this->Decipher(path, "A", &output), I_Encrypt::kDone);
    EXPECT_EQ(ReadAll(output), plain);
}

TYPED_TEST(EncryptTest, PassPhraseListDecidesWhoMayOpen) {
    const std::string plain = "guarded text";
    const std::string file = this->MakeFile(plain, "A");
    EXPECT_EQ(this->cipher.AddPhrase(file.c_str(), "A", "B"), I_Encrypt::kDone);
    EXPECT_EQ(this->Names(file), (std::vector<std::string>{"A", "B"}));

    for (const char* phrase : {"A", "B"}) {
        std::string output;
        ASSERT_EQ(this->Decipher(file, phrase, &output), I_Encrypt::kDone) << phrase;
        EXPECT_EQ(ReadAll(output), plain) << phrase;
        std::filesystem::remove(output);
    }
    const auto before = Entries(this->dir.Path());
    for (const char* phrase : {"C", "a", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(this->Decipher(file, phrase), I_Encrypt::kPhraseRefused);
    }
    EXPECT_EQ(Entries(this->dir.Path()), before) << "a refused decipher writes nothing";
}

TYPED_TEST(EncryptTest, FileWithoutPassPhraseOpensWithAnyOrNone) {
    const std::string file = this->MakeFile("open to all", nullptr);
    EXPECT_EQ(this->Names(file), std::vector<std::string>{});
    for (const char* phrase : {static_cast<const char*>(nullptr), "", "anything"}) {
        std::string output;
        ASSERT_EQ(this->Decipher(file, phrase, &output), I_Encrypt::kDone);
        EXPECT_EQ(ReadAll(output), "open to all");
    }
}

TYPED_TEST(EncryptTest, AddAndRemovePhraseGuardTheOwner) {
    const std::string file = this->MakeFile("payload", "A");
    const std::string original = ReadAll(file);
    EXPECT_EQ(this->cipher.AddPhrase(file.c_str(), "B", "C"), I_Encrypt::kPhraseRefused);
    EXPECT_EQ(this->cipher.AddPhrase(file.c_str(), nullptr, "C"), I_Encrypt::kPhraseRefused);
    EXPECT_EQ(this->cipher.AddPhrase(file.c_str(), "A", "A"), I_Encrypt::kCannotOpenInput)
        << "already listed";
    EXPECT_EQ(this->cipher.AddPhrase(file.c_str(), "A", std::string(33, 'x').c_str()),
              I_Encrypt::kPhraseRefused);
    EXPECT_EQ(ReadAll(file), original);

    ASSERT_EQ(this->cipher.AddPhrase(file.c_str(), "A", "B"), I_Encrypt::kDone);
    ASSERT_EQ(this->cipher.AddPhrase(file.c_str(), "A", std::string(32, 'c').c_str()), I_Encrypt::kDone);
    EXPECT_EQ(this->cipher.RemovePhrase(file.c_str(), "B", "B"), I_Encrypt::kPhraseRefused);
    EXPECT_EQ(this->cipher.RemovePhrase(file.c_str(), "A", "A"), I_Encrypt::kPhraseNotFound)
        << "the owner stays";
    EXPECT_EQ(this->cipher.RemovePhrase(file.c_str(), "A", "Z"), I_Encrypt::kPhraseNotFound);
    EXPECT_EQ(this->cipher.RemovePhrase(file.c_str(), "A", "B"), I_Encrypt::kDone);
    EXPECT_EQ(this->Names(file), (std::vector<std::string>{"A", std::string(32, 'c')}));

    std::string output;
    ASSERT_EQ(this->Decipher(file, std::string(32, 'c').c_str(), &output), I_Encrypt::kDone);
    EXPECT_EQ(ReadAll(output), "payload");
    EXPECT_EQ(this->Decipher(file, "B"), I_Encrypt::kPhraseRefused);
}

TYPED_TEST(EncryptTest, AddPhraseOnAnEmptyListMakesTheNewOneOwner) {
    const std::string file = this->MakeFile("no owner yet", nullptr);
    const auto before = Entries(this->dir.Path());
    // The call reports 1 even when it worked: callers read this result as "list was empty".
    EXPECT_EQ(this->cipher.AddPhrase(file.c_str(), "ignored", "New"), I_Encrypt::kCannotOpenInput);
    EXPECT_EQ(Entries(this->dir.Path()), before) << "no plain copy left anywhere";
    EXPECT_EQ(this->Names(file), std::vector<std::string>{"New"});
    EXPECT_EQ(this->Decipher(file, "other"), I_Encrypt::kPhraseRefused);
    std::string output;
    ASSERT_EQ(this->Decipher(file, "New", &output), I_Encrypt::kDone);
    EXPECT_EQ(ReadAll(output), "no owner yet");
}

TYPED_TEST(EncryptTest, NameListSizeAndList) {
    WORD count = 99;
    int bytes = 99;
    const std::string open = this->MakeFile("x", nullptr);
    ASSERT_TRUE(this->cipher.GetNameListSize(open.c_str(), count, bytes));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bytes, 2);
    std::string buffer;
    EXPECT_EQ(this->cipher.GetNameList(open.c_str(), buffer), I_Encrypt::kDone);
    EXPECT_EQ(buffer, std::string(2, '\0'));

    const std::string owned = this->MakeFile("x", "A");
    ASSERT_EQ(this->cipher.AddPhrase(owned.c_str(), "A", "BB"), I_Encrypt::kDone);
    ASSERT_TRUE(this->cipher.GetNameListSize(owned.c_str(), count, bytes));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bytes, 2 + 3 + 2);
    EXPECT_EQ(this->cipher.GetNameList(owned.c_str(), buffer), I_Encrypt::kDone);
    EXPECT_EQ(buffer, std::string("A\0BB\0\0", 6));
}

TYPED_TEST(EncryptTest, InputThatIsMissingOrNotEnciphered) {
    const std::string missing = this->dir / "missing.enc";
    const std::string plain = this->dir.Write("plain.ini", "[Main]\r\nMode=1\r\n");
    const std::string folder = (this->dir.Path() / "sub").string();
    std::filesystem::create_directory(folder);
    std::string buffer;
    C_CUString destination;
    for (const auto& path : {missing, folder}) {
        EXPECT_EQ(this->cipher.EncryptFile(path.c_str(), (this->dir / "o").c_str(), nullptr, nullptr),
                  I_Encrypt::kCannotOpenInput);
        EXPECT_EQ(this->cipher.DecryptFile(path.c_str(), destination, nullptr, nullptr),
                  I_Encrypt::kCannotOpenInput);
        EXPECT_EQ(this->cipher.GetNameList(path.c_str(), buffer), I_Encrypt::kCannotOpenInput);
        EXPECT_EQ(this->cipher.AddPhrase(path.c_str(), "A", "B"), I_Encrypt::kCannotOpenInput);
        EXPECT_EQ(this->cipher.RemovePhrase(path.c_str(), "A", "B"), I_Encrypt::kCannotOpenInput);
    }
    EXPECT_EQ(this->cipher.DecryptFile(plain.c_str(), destination, nullptr, nullptr),
              I_Encrypt::kNotEnciphered);
    EXPECT_EQ(this->cipher.GetNameList(plain.c_str(), buffer), I_Encrypt::kNotEnciphered);
    EXPECT_EQ(this->cipher.AddPhrase(plain.c_str(), "A", "B"), I_Encrypt::kNotEnciphered);
    EXPECT_EQ(this->cipher.RemovePhrase(plain.c_str(), "A", "B"), I_Encrypt::kNotEnciphered);

    // The enciphered-file test says "yes" for what it cannot open, leaving the outputs alone.
    WORD count = 7;
    int bytes = 7;
    EXPECT_TRUE(this->cipher.GetNameListSize(missing.c_str(), count, bytes));
    EXPECT_TRUE(this->cipher.GetNameListSize(nullptr, count, bytes));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(bytes, 7);
    EXPECT_FALSE(this->cipher.GetNameListSize(plain.c_str(), count, bytes));
}

TYPED_TEST(EncryptTest, FailedWritesLeaveEveryFileAsItWas) {
    const std::string plain = Binary(5000);
    const std::string path = this->dir.Write("settings.ini", plain);
    const auto before = Entries(this->dir.Path());
    for (const FileFault step : {FileFault::Create, FileFault::Write, FileFault::Flush, FileFault::Rename}) {
        InjectFileFault(path, step);
        EXPECT_EQ(this->cipher.EncryptFile(path.c_str(), path.c_str(), "A", nullptr),
                  I_Encrypt::kCannotCreateOutput);
        EXPECT_EQ(ReadAll(path), plain) << "the source is never cut short";
        EXPECT_EQ(Entries(this->dir.Path()), before) << "no temporary left behind";
    }

    ASSERT_EQ(this->cipher.EncryptFile(path.c_str(), path.c_str(), "A", nullptr), I_Encrypt::kDone);
    ASSERT_EQ(this->cipher.AddPhrase(path.c_str(), "A", "B"), I_Encrypt::kDone);
    const std::string enciphered = ReadAll(path);
    C_CUString output;
    this->cipher.MakeOutputPath(path.c_str(), (this->dir / "out.txt").c_str(), output);
    for (const FileFault step : {FileFault::Create, FileFault::Write, FileFault::Flush, FileFault::Rename}) {
        InjectFileFault(output.str(), step);
        C_CUString destination((this->dir / "out.txt").c_str());
        EXPECT_EQ(this->cipher.DecryptFile(path.c_str(), destination, "A", nullptr),
                  I_Encrypt::kCannotCreateOutput);
        EXPECT_EQ(destination.str(), this->dir / "out.txt") << "the caller's path stays as it was";
        EXPECT_EQ(Entries(this->dir.Path()), before) << "no plain text left behind";

        InjectFileFault(path, step);
        EXPECT_EQ(this->cipher.AddPhrase(path.c_str(), "A", "C"), I_Encrypt::kCannotCreateTemp);
        InjectFileFault(path, step);
        EXPECT_EQ(this->cipher.RemovePhrase(path.c_str(), "A", "B"), I_Encrypt::kCannotCreateTemp);
        EXPECT_EQ(ReadAll(path), enciphered);
        EXPECT_EQ(Entries(this->dir.Path()), before);
    }
}

TYPED_TEST(EncryptTest, ProgressRisesByWholePercentsAndEndsAt100) {
    struct Case {
        std::string plain;
        std::vector<int> events;
    };
    const Case cases[] = {
        {"", {-1, 100, -2}}, // an empty file divides by nothing
        {"abc", {-1, 33, 66, 100, 100, -2}},
        {std::string(200, 'z'),
         [] {
             std::vector<int> events{-1};
             for (int p = 1; p <= 100; ++p) {
                 events.push_back(p);
             }
             events.push_back(100);
             events.push_back(-2);
             return events;
         }()},
    };
    for (const auto& c : cases) {
        const std::string source = this->dir.Write("p.txt", c.plain);
        const std::string target = this->dir / "p.enc";
        ProgressRecorder encipher;
        ASSERT_EQ(this->cipher.EncryptFile(source.c_str(), target.c_str(), nullptr, &encipher),
                  I_Encrypt::kDone);
        EXPECT_EQ(encipher.events, c.events) << c.plain.size();
        ProgressRecorder decipher;
        ASSERT_EQ(this->Decipher(target, nullptr, nullptr, &decipher), I_Encrypt::kDone);
        EXPECT_EQ(decipher.events, c.events) << c.plain.size();
    }
}

TYPED_TEST(EncryptTest, LongPassPhraseIsRefusedWhenEnciphering) {
    const std::string source = this->dir.Write("p.txt", "text");
    const std::string target = this->dir / "p.enc";
    EXPECT_EQ(this->cipher.EncryptFile(source.c_str(), target.c_str(), std::string(33, 'k').c_str(), nullptr),
              I_Encrypt::kPhraseRefused);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TYPED_TEST(EncryptTest, BuffersRoundTripInPlaceWithTheDefaultKey) {
    const std::string plain = "buffer bytes \x01\x02\xff";
    std::string bytes = plain;
    auto* data = reinterpret_cast<BYTE*>(bytes.data());
    this->cipher.EncryptBuffer(data, data, static_cast<DWORD>(bytes.size()));
    EXPECT_NE(bytes, plain);
    EXPECT_EQ(bytes, Sealed(plain)) << "a fresh stream with the default key each call";
    this->cipher.DecryptBuffer(data, data, static_cast<DWORD>(bytes.size()));
    EXPECT_EQ(bytes, plain);
}

TEST(EncryptKeyTest, EveryPassPhraseByteFoldsIntoEveryKeyByte) {
    const auto table = C_EncryptPC1::MakeKey(nullptr);
    EXPECT_EQ(C_EncryptPC1::MakeKey(""), table);
    const auto key = C_EncryptPC1::MakeKey("AB");
    for (size_t n = 0; n < key.size(); ++n) {
        EXPECT_EQ(key[n], table[n] ^ 'A' ^ 'B');
    }
    EXPECT_EQ(C_EncryptPC1::MakeKey("BA"), key);
}

namespace {

// Counts its own destruction, so that a Release that leaks or deletes twice shows in any build.
template <class Container> class Observed : public Container {
public:
    explicit Observed(int& destroyed) : m_destroyed(destroyed) {}
    ~Observed() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

} // namespace

TEST(EncryptReleaseTest, ReleaseDeletesTheObject) {
    int destroyed = 0;
    I_Encrypt* objects[] = {new Observed<C_EncryptPC1>(destroyed), new Observed<C_EncryptNewPC1>(destroyed)};
    for (I_Encrypt* object : objects) {
        object->Release();
    }
    EXPECT_EQ(destroyed, 2);
}
