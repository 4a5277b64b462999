// The shipped chip-information manager: a chip's limits from the chip database beside it.
#include "Components/ShippedModuleFolder.h"
#include "IVantryManager.h"
#include "Support/TempDir.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

// Gives each test a private folder with the library and its data files side by side, and a manager
// created through the library's exported function.
class HesperonProductTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which is why the pointers
    // start as null and are checked there.
    void SetUp() override {
        components::CopyShippedData(m_dir.Path());
        std::filesystem::copy_file(FLASHPRESS_HESPERON_PRODUCT, m_dir.Path() / "Hesperon.so");
        m_library = ::dlopen((m_dir.Path() / "Hesperon.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << ::dlerror();
        auto create = reinterpret_cast<PFN_CreateVantryManager>(::dlsym(m_library, kVantryManagerExport));
        ASSERT_NE(create, nullptr);
        ASSERT_EQ(create(&m_manager), 1);
        ASSERT_NE(m_manager, nullptr);
    }
    void TearDown() override {
        if (m_manager != nullptr) {
            // The manager's code lives in the library, so it must be released before dlclose
            // unmaps that code.
            m_manager->Release();
        }
        if (m_library != nullptr) {
            ::dlclose(m_library);
        }
    }

    testsupport::TempDir m_dir;
    void* m_library = nullptr;
    IVantryManager* m_manager = nullptr;
};

TEST_F(HesperonProductTest, LimitsFollowTheChipAndItsConfiguration) {
    struct Case {
        const char* name;
        uint32_t pid;
        sVantryConfigWords words;
        bool answered;
        uint32_t aprom, dataFlash, dataFlashAddress;
    };
    // Data flash is on when the lowest bit of the first word is 0, and the second word is then its
    // start address. The rest of the flash belongs to it: 0x20000 - 0x1E000 = 0x2000. When it is
    // off, the APROM limit and the address both become the flash size. Under the mask, 0x00243A16
    // and 0x00243A01 both reduce to 0x00243A00, while 0x00243017 misses 0x00243016 by its last
    // digit.
    const Case cases[] = {
        // K243W16: 128 KiB of flash, 4 KiB LDROM, its id compared under the mask 0xFFFFFF00.
        {"data flash at CONFIG1", 0x00243A16, {0xFFFFFFFE, 0x1E000}, true, 0x1E000, 0x2000, 0x1E000},
        {"another revision of the chip", 0x00243A01, {0xFFFFFFFE, 0x1F000}, true, 0x1F000, 0x1000, 0x1F000},
        {"data flash off", 0x00243A16, {0xFFFFFFFF, 0x1E000}, true, 0x20000, 0, 0x20000},
        {"data flash not on a page", 0x00243A16, {0xFFFFFFFE, 0x1E100}, false, 0, 0, 0},
        {"data flash past the flash", 0x00243A16, {0xFFFFFFFE, 0x20000}, false, 0, 0, 0},
        // K243S16 takes its whole id.
        {"the other gang chip", 0x00243016, {0xFFFFFF7E, 0xC000}, true, 0xC000, 0x4000, 0xC000},
        {"unknown chip", 0x00243017, {0xFFFFFFFF, 0}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sVantryChipRecord record{};
        // Set beforehand so that the check for 0 below proves the query wrote this field.
        record.Reserved[0] = 0xAAAAAAAA;
        const int result = m_manager->QueryChipInfo(c.pid, &record, &c.words);
        // A result of 0 means answered; the refusals are checked just as nonzero.
        EXPECT_EQ(result == 0, c.answered) << result;
        if (c.answered) {
            EXPECT_EQ(record.APROMLimit, c.aprom);
            EXPECT_EQ(record.DataFlashLimit, c.dataFlash);
            EXPECT_EQ(record.DataFlashAddress, c.dataFlashAddress);
            EXPECT_EQ(record.LDROMLimit, 0x1000u);
            EXPECT_EQ(record.Reserved[0], 0u);
        }
    }
    sVantryChipRecord record{};
    EXPECT_NE(m_manager->QueryChipInfo(0x00243A16, &record, nullptr), 0);
}

TEST_F(HesperonProductTest, WithoutTheChipDatabaseEveryChipIsRefused) {
    // The library is loaded and the manager created by now, so the refusal shows that the query
    // itself depends on the file.
    std::filesystem::remove(m_dir.Path() / "ChipProperty.cfg");
    sVantryChipRecord record{};
    const sVantryConfigWords words{0xFFFFFFFF, 0};
    EXPECT_NE(m_manager->QueryChipInfo(0x00243A16, &record, &words), 0);
}

} // namespace
