#include "Common/Cipher/C_EncryptNewPC1.h"
#include "Common/FileIO/C_CUIniFile.h"

#include "FileIOFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace {

std::set<std::string> Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Enciphered settings files and the deciphered copy, which must never outlive the load. The
// temporary folder is the test's own, so whatever is left behind shows.
class IniFileCipherTest : public FileIOFixture {
protected:
    IniFileCipherTest() {
        if (const char* tmp = std::getenv("TMPDIR")) {
            m_savedTmp = tmp;
        }
        std::filesystem::create_directories(m_tmp);
        setenv("TMPDIR", m_tmp.c_str(), 1);
    }
    ~IniFileCipherTest() override {
        if (m_savedTmp) {
            setenv("TMPDIR", m_savedTmp->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    // The plain text enciphered the way the shell stores settings; returns the enciphered path.
    std::string Encipher(const std::string& text, const char* passPhrase) {
        const std::string plain = m_dir.Write("plain/settings.ini", text);
        const std::string enciphered = Dir() + "store/settings.ini";
        std::filesystem::create_directories(Dir() + "store");
        C_EncryptNewPC1 cipher;
        EXPECT_EQ(cipher.EncryptFile(plain.c_str(), enciphered.c_str(), passPhrase, nullptr),
                  I_Encrypt::kDone);
        std::filesystem::remove(plain);
        return enciphered;
    }

    std::string m_tmp = Dir() + "tmp";
    std::optional<std::string> m_savedTmp;
};

TEST_F(IniFileCipherTest, EncipheredFileIsReadThroughATemporaryCopyAndNeverSaved) {
    const std::string path =
        Encipher("[Setting]\r\nWriterMode=2 ; gang\r\n[Tools]\r\nCount=3\r\n", C_CUIniFile::kPassPhrase);
    const std::string stored = testsupport::ReadAll(path);
    ASSERT_EQ(stored.rfind("WENC", 0), 0u);

    C_CUIniFile ini(path.c_str());
    ASSERT_TRUE(ini.Load()) << ini.GetErrorText();
    EXPECT_STREQ(ini.GetString("setting", "writermode", 0, 0), "2");
    EXPECT_EQ(ini.GetInt("Tools", "Count", 0), 3);
    EXPECT_TRUE(Entries(m_tmp).empty()) << "the deciphered copy is removed at once";
    EXPECT_EQ(Entries(Dir() + "store"), std::set<std::string>{"settings.ini"}) << "no plain copy beside it";

    // Never written back as plain text, however it was changed.
    ASSERT_EQ(ini.SetString("Setting", "WriterMode", "1", 0, 0, 0), 1);
    EXPECT_FALSE(ini.Save());
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorOther);
    EXPECT_EQ(testsupport::ReadAll(path), stored);

    // The refusal sticks even after plain text is merged in.
    const std::string plain = m_dir.Write("p.ini", "[P]\r\nx=1\r\n");
    ASSERT_TRUE(ini.LoadFile(plain.c_str()));
    EXPECT_FALSE(ini.Save());
    EXPECT_EQ(testsupport::ReadAll(path), stored);
}

TEST_F(IniFileCipherTest, AFailedDecipherLeavesNothingBehind) {
    C_CUIniFile ini;
    ini.LoadFromMemory("[Keep]\r\nk=1\r\n");

    // Another owner's pass phrase: the cipher refuses.
    const std::string foreign = Encipher("[Setting]\r\nx=1\r\n", "SomeoneElse");
    EXPECT_FALSE(ini.LoadFile(foreign.c_str()));
    EXPECT_NE(std::string(ini.GetErrorText()).find(foreign), std::string::npos) << ini.GetErrorText();
    EXPECT_TRUE(Entries(m_tmp).empty());

    // No temporary folder to decipher into.
    const std::string ours = Encipher("[Setting]\r\nx=1\r\n", C_CUIniFile::kPassPhrase);
    setenv("TMPDIR", (Dir() + "no/such/folder").c_str(), 1);
    EXPECT_FALSE(ini.LoadFile(ours.c_str()));
    setenv("TMPDIR", m_tmp.c_str(), 1);

    EXPECT_EQ(ini.GetSectionCount(), 1) << "the object stays as it was";
    EXPECT_EQ(ini.GetInt("Keep", "k", 0), 1);
    EXPECT_EQ(Entries(Dir() + "store"), std::set<std::string>{"settings.ini"});

    // A plain object may still be saved: only a deciphered load forbids it.
    ini.SetFileName((Dir() + "plain.ini").c_str());
    EXPECT_TRUE(ini.Save()) << ini.GetErrorText();
}

TEST_F(IniFileCipherTest, AMissingFileIsMissingNotEnciphered) {
    C_CUIniFile ini((Dir() + "missing.ini").c_str());
    EXPECT_FALSE(ini.Load());
    EXPECT_STREQ(ini.GetErrorText(), "Unable to open ini file!!");
    EXPECT_TRUE(Entries(m_tmp).empty());
    ini.SetFileName((Dir() + "new.ini").c_str());
    EXPECT_TRUE(ini.Save()) << "a failed load of a missing file does not count as a deciphered one";
}

} // namespace
