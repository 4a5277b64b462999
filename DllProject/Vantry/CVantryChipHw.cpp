/*
 * Parses one chip's section in the constructor into pin ranges by group, part flags, feature names
 * and IR numbers; the query methods then only search those containers. A malformed pin range is
 * skipped and the first such text is kept for GetBadRange, while the rest of its group still
 * loads. The ranges and their texts belong to this object, so pointers handed out last only as
 * long as it does.
 */
#include "CVantryChipHw.h"

#include "Common/FileIO/C_CUIniFile.h"
#include "VantryText.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

struct FlagName {
    const char* name;
    int part;
};
constexpr std::array<FlagName, 6> kFlagNames = {{
    {"SimAvailable", I_ChipHwDescription::kSimAvailable},
    {"AdcPresent", I_ChipHwDescription::kAdcPresent},
    {"AdcEnabled", I_ChipHwDescription::kAdcEnabled},
    {"Ir1", I_ChipHwDescription::kIrPart1},
    {"Ir2", I_ChipHwDescription::kIrPart2},
    {"Ir3", I_ChipHwDescription::kIrPart3},
}};

struct GroupKey {
    const char* key;
    int group;
};
constexpr std::array<GroupKey, 9> kGroupKeys = {{
    {"Sim", I_ChipHwDescription::kGroupSim},
    {"Spi", I_ChipHwDescription::kGroupSpi},
    {"Gpio", I_ChipHwDescription::kGroupGpio},
    {"Group5", 5},
    {"Group31", 31},
    {"Group32", 32},
    {"Group33", 33},
    {"Group34", 34},
    {"Group37", 37},
}};

bool InRange(int value) {
    return value >= 0 && value <= 7;
}

} // namespace

CVantryChipHw::CVantryChipHw(C_CUIniFile& ini, const char* chip) {
    // A null from GetString becomes an empty text, since a std::string cannot be built from null.
    const auto text = [&](const char* key) {
        const char* value = ini.GetString(chip, key, 0, 0);
        return std::string(value != nullptr ? value : "");
    };
    for (const GroupKey& group : kGroupKeys) {
        AddGroup(group.group, text(group.key));
    }
    for (const std::string& flag : vantry::Split(text("Flags"), ',')) {
        // Names must match exactly, case included. An unlisted name sets nothing, and a part that
        // was not named answers 0 in GetPartFlag.
        for (const FlagName& known : kFlagNames) {
            if (flag == known.name) {
                m_flags[known.part] = 1;
            }
        }
    }
    m_features = vantry::Split(text("Features"), ',');
    for (const std::string& index : vantry::Split(text("IrCapabilities"), ',')) {
        int value = -1;
        if (std::sscanf(index.c_str(), "%d", &value) == 1) {
            m_irCapabilities.push_back(value);
        }
    }
}

void CVantryChipHw::AddGroup(int group, const std::string& text) {
    for (const std::string& rangeText : vantry::Split(text, '|')) {
        // "port.first[-last][/kind[/description]]"
        const std::vector<std::string> fields = vantry::Split(rangeText, '/', true);
        sChipPinRange range{};
        char dash = '\0';
        // "1.0-3" fills all four fields: port 1, bits 0 to 3. "1.0" fills two and stands for the
        // single bit 0. "1.0-" fills three and is refused below.
        const int read = std::sscanf(fields[0].c_str(), "%d.%d%c%d", &range.port, &range.firstBit, &dash,
                                     &range.lastBit);
        if (read == 2) {
            range.lastBit = range.firstBit;
        }
        // The kind may be left out and then stays 0, but one that is given must start with a
        // number.
        if ((read != 2 && (read != 4 || dash != '-')) || !InRange(range.port) || !InRange(range.firstBit) ||
            !InRange(range.lastBit) || range.lastBit < range.firstBit ||
            (fields.size() > 1 && std::sscanf(fields[1].c_str(), "%d", &range.kind) != 1)) {
            if (m_badRange.empty()) {
                m_badRange = rangeText;
            }
            continue;
        }
        range.portName = Keep("BP" + std::to_string(range.port));
        range.description = Keep(fields.size() > 2 ? fields[2] : "");
        // The group's entry is created only here, so a group whose ranges were all refused has
        // none and GetPinRanges answers 0 for it.
        m_groups[group].push_back(range);
    }
}

const char* CVantryChipHw::Keep(std::string text) {
    // Short strings hold their characters inside the string object, so a container that moved its
    // elements would leave the returned pointer dangling.
    return m_texts.emplace_back(std::move(text)).c_str();
}

int CVantryChipHw::GetPinRanges(int group, const sChipPinRange** ranges) {
    const auto found = m_groups.find(group);
    // A result of 0 leaves *ranges untouched, so callers must look at the count first.
    if (found == m_groups.end() || ranges == nullptr) {
        return 0;
    }
    *ranges = found->second.data();
    return static_cast<int>(found->second.size());
}

int CVantryChipHw::GetPartFlag(int part) {
    const auto found = m_flags.find(part);
    return found != m_flags.end() ? found->second : 0;
}

int CVantryChipHw::HasFeature(const char* name) {
    for (const std::string& feature : m_features) {
        if (name != nullptr && feature == name) {
            return 1;
        }
    }
    return 0;
}

int CVantryChipHw::QueryIrCapability(int index) {
    for (int capable : m_irCapabilities) {
        if (capable == index) {
            return 1;
        }
    }
    return 0;
}
