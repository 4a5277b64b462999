/*
 * Decodes an option word into five display rows; no row is ever encoded back into the word.
 * InitializeDialog has to add the rows before a word can be drawn, so until then
 * UpdateConfigProperties only stores it.
 */
#include "Dialogs/ChipPages/CDialogKVDOTPProperty.h"

#include <array>
#include <string>
#include <string_view>

uint32_t g_KVDOTPOptionWord = 0;

namespace {

constexpr std::array<std::string_view, 4> kTrimClockOptions{"4.096 MHz", "6.144 MHz", "8.192 MHz", "Unknown"};
constexpr std::array<std::string_view, 3> kSwitchUnknownOptions{"Disable", "Enable", "Unknown"};
constexpr std::array<std::string_view, 3> kPullHighOptions{"450K ohm", "150K ohm", "Unknown"};
constexpr std::array<std::string_view, 4> kLvrLevelOptions{"Level 2.7V", "Level 2.0V", "Level 2.2V",
                                                           "Unknown"};

template <size_t N> sChipGridItem Item(const char* name, const std::array<std::string_view, N>& options) {
    sChipGridItem item{name, name, {options.begin(), options.end()}, std::string(options[0])};
    return item;
}

} // namespace

void CDialogKVDOTPProperty::InitializeDialog() {
    if (!m_built) {
        CChipPropertyGrid& grid = GridRows();
        grid.Reset(sChipGridLayout{120, "Property", "Value", 6});
        // The rows are added in the order of EItem, whose enumerators later select the row to
        // show.
        grid.AddItem(Item("Trim System Clock", kTrimClockOptions));
        grid.AddItem(Item("Watch Dog Timer(WDT)", kSwitchUnknownOptions));
        grid.AddItem(Item("Input Port Pull-High", kPullHighOptions));
        grid.AddItem(Item("Low Voltage Reset(LVR)", kSwitchUnknownOptions));
        grid.AddItem(Item("LVR level", kLvrLevelOptions));
        m_built = 1;
    }
    // Stands outside the build guard, so a repeated call also replaces a previously stored word
    // with all ones.
    UpdateConfigProperties(0xFFFFFFFFu);
}

void CDialogKVDOTPProperty::EnableConfig(bool) {
    GridChanged();
}

LRESULT CDialogKVDOTPProperty::OnPropertyChanged(WPARAM, LPARAM) {
    return 0;
}

void CDialogKVDOTPProperty::UpdateConfigProperties(uint32_t word) {
    g_KVDOTPOptionWord = word;
    if (!m_built) {
        return;
    }
    CChipPropertyGrid& grid = GridRows();
    const bool lvr = (word & 0x4) != 0;
    grid.ShowOption(kWatchdog, (word & 0x1) != 0 ? 1 : 0);
    grid.ShowOption(kLvr, lvr ? 1 : 0);
    // Inverted against the switches above: a set bit 4 selects index 0, 450K ohm.
    grid.ShowOption(kPullHigh, (word & 0x10) != 0 ? 0 : 1);
    const uint32_t trim = (word >> 5) & 0x7;
    // Bits 5 to 7 give 0 to 7: 0 is 4.096 MHz, 1 is 6.144 MHz, 2 and 3 are 8.192 MHz, and 4 to 7
    // show Unknown.
    grid.ShowOption(kTrimClock, trim >= 4 ? 3 : trim >= 2 ? 2 : static_cast<int>(trim));
    if (lvr) {
        // Bit 3 counts only when bit 13 is set: 0xFFFFFFFF shows Level 2.0V.
        grid.ShowOption(kLvrLevel, (word & 0x2000) == 0 ? 0 : (word & 0x8) != 0 ? 1 : 2);
    }
    GridChanged();
}
