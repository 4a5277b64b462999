// What the chip page suites share: finding grid items by name, picking options through the
// page's own change path, and a project file in a private folder.
#pragma once

#include "Common/FileIO/CZoIniFile.h"
#include "Dialogs/ChipPages/CChipPropertyPage.h"
#include "Platform/PrivateProfile.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chippagetest {

inline int FindItem(const CChipPropertyPage& page, std::string_view name) {
    const auto& items = page.Grid().Items();
    for (size_t n = 0; n < items.size(); ++n) {
        if (items[n].Name == name) {
            return static_cast<int>(n);
        }
    }
    ADD_FAILURE() << "no item " << name;
    return -1;
}

inline const sChipGridItem& ItemNamed(const CChipPropertyPage& page, std::string_view name) {
    return page.Grid().Items().at(static_cast<size_t>(FindItem(page, name)));
}

inline std::string Shown(const CChipPropertyPage& page, std::string_view name) {
    return ItemNamed(page, name).Value;
}

// What the grid reports when the user picks or types `text` into the item.
inline void Pick(CChipPropertyPage& page, std::string_view name, std::string text) {
    page.ChangeItem(FindItem(page, name), std::move(text));
}

// The option at `index` of the item, picked.
inline void PickIndex(CChipPropertyPage& page, std::string_view name, size_t index) {
    Pick(page, name, ItemNamed(page, name).Options.at(index));
}

inline std::string GroupShown(const CChipPropertyPage& page, size_t group) {
    return page.Grid().Groups().at(group)->FormatProperty();
}

class ProjectFile {
public:
    ProjectFile() : m_path(m_dir / "project.ini"), m_ini(m_path) {}

    CZoIniFile& Ini() { return m_ini; }
    const std::string& Path() const { return m_path; }

    void Set(const char* key, const char* value) {
        ASSERT_TRUE(WritePrivateProfileStringA("CHIP_CONFIG", key, value, m_path.c_str()));
    }
    std::optional<std::string> Get(const char* key) const {
        return platform::PrivateProfile(m_path).Read("CHIP_CONFIG", key);
    }
    std::vector<std::string> Keys() const { return platform::PrivateProfile(m_path).KeyNames("CHIP_CONFIG"); }

private:
    testsupport::TempDir m_dir;
    std::string m_path;
    CZoIniFile m_ini;
};

// An option item whose value sits unchanged in the bits of `mask`, saved under `key`.
struct sField {
    const char* item;
    const char* key;
    uint32_t mask;
};

// Every option of every field, picked: the bits in the word, the key saved, and back through a
// project file into the word and the grid. `word` reads the page's word.
template <class Page, class WordOf>
void CheckEveryOption(Page& page, WordOf word, const std::vector<sField>& fields) {
    for (const sField& field : fields) {
        const int shift = __builtin_ctz(field.mask);
        const size_t count = ItemNamed(page, field.item).Options.size();
        ASSERT_EQ(count, (field.mask >> shift) + 1) << field.item;
        for (size_t index = 0; index < count; ++index) {
            SCOPED_TRACE(std::string(field.item) + " option " + std::to_string(index));
            page.InitializeDialog();
            const uint32_t defaultWord = word();
            const std::string text = ItemNamed(page, field.item).Options[index];
            Pick(page, field.item, text);
            const uint32_t expected = (defaultWord & ~field.mask) | static_cast<uint32_t>(index << shift);
            EXPECT_EQ(word(), expected);

            ProjectFile project;
            page.SaveConfig(project.Ini());
            EXPECT_EQ(project.Get(field.key), std::to_string(index));
            page.InitializeDialog();
            page.LoadConfig(project.Ini());
            EXPECT_EQ(word(), expected);
            EXPECT_EQ(Shown(page, field.item), text);
        }
    }
}

using Keys = std::vector<std::pair<const char*, const char*>>;

// A project file holding exactly these keys, loaded into the page.
template <class Page> void LoadKeys(Page& page, const Keys& keys) {
    ProjectFile project;
    for (const auto& [key, value] : keys) {
        project.Set(key, value);
    }
    page.LoadConfig(project.Ini());
}

} // namespace chippagetest
