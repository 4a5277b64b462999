#include "Common/FileIO/C_OstrelDll.h"

#include "FileIOFixture.h"
#include "Platform/DynamicLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Each road is checked against what the file system says.
class C_OstrelDllTest : public FileIOFixture {
protected:
    C_OstrelDllTest() {
        m_file = m_dir.Write("data/ten.bin", "0123456789");
        const timespec times[2] = {{1'600'000'000, 0}, {1'700'000'000, 500}};
        ::utimensat(AT_FDCWD, m_file.c_str(), times, 0);
    }

    // Makes a module folder holding `library` as Ostrel.so and makes that library the module whose
    // folder the binding looks in (as the driver library would be).
    void UseModuleFolderWith(const char* library) {
        const std::filesystem::path folder = m_dir.Path() / "module";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(library, folder / "Ostrel.so");
        m_module = std::make_unique<platform::DynamicLibrary>((folder / "Ostrel.so").string());
        ASSERT_TRUE(m_module->IsLoaded()) << m_module->Error();
        g_hInstance = m_module->Symbol("GetFileLen");
    }

    static uint64_t Ticks(time_t seconds, long nanoseconds) {
        return (static_cast<uint64_t>(seconds) + 11'644'473'600ull) * 10'000'000ull +
               static_cast<uint64_t>(nanoseconds) / 100;
    }

    void ExpectFileAnswers(C_OstrelDll& binding) {
        EXPECT_EQ(binding.GetFileLen(m_file.c_str()), 10);
        EXPECT_EQ(binding.GetFileLen((Dir() + "missing.bin").c_str()), -1);
        EXPECT_EQ(binding.GetFileLen((Dir() + "data").c_str()), -1);
        std::string backslashed = m_file;
        for (auto& c : backslashed) {
            c = c == '/' ? '\\' : c;
        }
        EXPECT_EQ(binding.GetFileLen(backslashed.c_str()), 10);
    }

    std::string m_file;
    std::unique_ptr<platform::DynamicLibrary> m_module;
};

TEST_F(C_OstrelDllTest, WithoutTheLibraryTheFileItselfAnswers) {
    // This test executable's folder holds no Ostrel.so.
    C_OstrelDll binding;
    EXPECT_FALSE(binding.IsLoaded());
    ExpectFileAnswers(binding);

    FILETIME creation{};
    FILETIME access{};
    FILETIME write{};
    EXPECT_EQ(binding.GetFileTimes(m_file.c_str(), &creation, &access, &write), 1);
    EXPECT_EQ(platform::FileTimeTicks(access), Ticks(1'600'000'000, 0));
    EXPECT_EQ(platform::FileTimeTicks(write), Ticks(1'700'000'000, 500));
    EXPECT_EQ(binding.GetFileTimes((Dir() + "missing.bin").c_str(), &creation, &access, &write), 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(C_OstrelDllTest, TheLibraryBesideTheModuleAnswersWhenLoaded) {
    UseModuleFolderWith(FLASHPRESS_OSTREL_FULL);
    {
        C_OstrelDll binding;
        ASSERT_TRUE(binding.IsLoaded());
        ExpectFileAnswers(binding);

        FILETIME creation{};
        FILETIME access{};
        FILETIME write{};
        EXPECT_EQ(binding.GetFileTimes(m_file.c_str(), &creation, &access, &write), 1);
        EXPECT_EQ(platform::FileTimeTicks(access), Ticks(1'600'000'000, 0));
        EXPECT_EQ(platform::FileTimeTicks(write), Ticks(1'700'000'000, 500));
        EXPECT_EQ(binding.GetFileTimes((Dir() + "missing.bin").c_str(), &creation, &access, &write), 0);

        binding.Free();
        EXPECT_FALSE(binding.IsLoaded());
        EXPECT_EQ(binding.GetFileLen(m_file.c_str()), 10); // the fallback from now on
    }
    EXPECT_TRUE(Boxes().empty());
    g_hInstance = platform::ThisModule();
}

TEST_F(C_OstrelDllTest, ALibraryWithoutGetFileTimesShowsABoxPerCall) {
    UseModuleFolderWith(FLASHPRESS_OSTREL_LENGTH_ONLY);
    {
        C_OstrelDll binding;
        ASSERT_TRUE(binding.IsLoaded());
        ExpectFileAnswers(binding);
        EXPECT_TRUE(Boxes().empty());

        // The file's times could be had, but the library's road gives up without the entry.
        FILETIME creation{};
        FILETIME access{};
        FILETIME write{};
        EXPECT_EQ(binding.GetFileTimes(m_file.c_str(), &creation, &access, &write), 0);
        EXPECT_EQ(binding.GetFileTimes(m_file.c_str(), &creation, &access, &write), 0);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].caption, "File Attributes");
        EXPECT_NE(boxes[0].text.find("Get 'GetFileTimes()' address from '"), std::string::npos)
            << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("/module/Ostrel.so' failed !\r\nError Code 127: "), std::string::npos)
            << boxes[0].text;
    }
    g_hInstance = platform::ThisModule();
}

} // namespace
