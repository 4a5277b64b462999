/*
 * Describes the page as a static table for the shared page base and adds one item that can change
 * its wording at run time. A form chosen before the grid exists is only remembered, and
 * InitializeDialog applies it after the base has built the rows. Later form and visibility changes
 * edit the grid row directly and then notify the observer, which makes the view redraw.
 */
#include "Dialogs/ChipPages/CDialogK210Property.h"

#include "Dialogs/ChipPages/ChipOptionLists.h"
#include "Dialogs/ChipPages/K210FamilyTexts.h"

#include <array>

using namespace chippages;

namespace {

constexpr std::array<std::string_view, 4> kClockOptions{"20MHz", "10MHz", "6.83MHz", "5MHz"};
constexpr std::array<std::string_view, 4> kPullOptions{"Pull-Low Resistor 1M", "Pull-Low Resistor 150K",
                                                       "Pull-High Resistor 1M", "Pull-High Resistor 150K"};
constexpr std::array<std::string_view, 2> kPowerSourceOptions{"Not from On-chip LDO33 Output",
                                                              "From On-chip LDO33 Output"};
// This list needs the same length as kPowerSourceOptions: both serve the same one-bit field, and
// its value is used as a position in whichever list is showing.
constexpr std::array<std::string_view, 2> kLvrLevelOptions{"1.8V", "1.9V"};
constexpr const char kPowerSourceName[] = "VDD_SPI Power Source";
constexpr const char kPowerSourceText[] = "Setting of VDD_SPI Power Source in STOP mode";

// Row positions matter here: kSpiVddItem picks the fourth row by index and kKeyOrder refers to
// rows by number, so inserting or moving a row means updating both.
const sChipOptionItem<sK210Config> kItems[] = {
    {{"WDT Enable", "Enable", "Setting of WDT Enable"}, kSwitchOptions, "WDT", &sK210Config::WDT, {7, 1}},
    {{"LVR Enable", "Enable", "Setting of LVR Enable"}, kSwitchOptions, "LVR", &sK210Config::LVR, {6, 1}},
    {{"Pull-high Resistor", "Pull-High Resistor 150K", "Setting of Pull-high/Pull-low Resistor"},
     kPullOptions,
     "PullHighLow",
     &sK210Config::PullHighLow,
     {4, 2}},
    {{kPowerSourceName, "Not from On-chip LDO33 Output", kPowerSourceText},
     kPowerSourceOptions,
     "SPIVDD",
     &sK210Config::SPIVDD,
     {3, 1}},
    {{"Security Lock (LOCK Bit)", "Lock", kK210LockText},
     kK210LockOptions,
     "LOCK",
     &sK210Config::LOCK,
     {0, 1}},
    {{"Fcpu", "10MHz", "Setting of Clock Driver for 65C02"},
     kClockOptions,
     "Clock65C02",
     &sK210Config::Clock65C02,
     {8, 2}},
    {{"Fsys", "10MHz", "Setting of Clock Driver for 65C02 peripheral"},
     kClockOptions,
     "Clock65C02Peripheral",
     &sK210Config::Clock65C02Peripheral,
     {10, 2}},
    {{"Protection Page", "Disable", kK210ProtectionText},
     kK210ProtectionOptions,
     "ProtectionPage",
     &sK210Config::ProtectionPage,
     {12, 2, EFieldCoding::ProtectionPage}},
};

// The keys in the order of the record.
constexpr std::array<int, 8> kKeyOrder{4, 3, 2, 1, 0, 5, 6, 7};

} // namespace

const CDialogK210Property::Description& CDialogK210Property::Table() {
    // The default options and the default word agree: pull resistor 3 << 4, LVR 1 << 6, WDT 1 <<
    // 7, Fcpu 1 << 8 and Fsys 1 << 10 add up to 0x05F0, while the remaining fields are 0.
    static const Description description{
        sChipGridLayout{120, "Property", "Value", 6},
        {},
        kItems,
        kKeyOrder,
        sK210Config{0, 0, 3, 1, 1, 1, 1, 0, 0x05F0},
        &sK210Config::Word,
        0x0000, // bits 2:1 and 15:14 clear when the word is composed from stored options
        {},
    };
    return description;
}

CDialogK210Property::CDialogK210Property() : CChipOptionPageT(Table(), g_K210Config) {}

void CDialogK210Property::InitializeDialog() {
    // Read before the base call, which builds the grid; afterwards a first build could not be told
    // from a repeated call. The default form needs no step because the table already carries its
    // texts.
    const bool building = !IsBuilt();
    CChipOptionPageT::InitializeDialog();
    if (building && m_spiVddForm != kVddSpiPowerSourceForm) {
        SetSpiVddForm(m_spiVddForm);
    }
}

void CDialogK210Property::SetSpiVddForm(uint8_t form) {
    m_spiVddForm = form;
    if (!IsBuilt()) {
        return;
    }
    sChipGridItem& item = GridRows().Item(kSpiVddItem);
    if (form == kLvrLevelForm) {
        item.Name = "LVR Level";
        item.Options.assign(kLvrLevelOptions.begin(), kLvrLevelOptions.end());
        item.Description = "Setting of LVR Level";
    } else {
        item.Name = kPowerSourceName;
        item.Options.assign(kPowerSourceOptions.begin(), kPowerSourceOptions.end());
        item.Description = kPowerSourceText;
    }
    // The row still holds the other form's text, which is not in the new list. Showing the stored
    // value again turns "From On-chip LDO33 Output" (value 1) into "1.9V" without changing the
    // value itself.
    GridRows().ShowOption(kSpiVddItem, ValueOf(kSpiVddItem));
    GridChanged();
}

// Unlike the form, visibility requested before the grid is built is not remembered, so it has to
// be set after building. Hiding the row leaves its text and options in place.
void CDialogK210Property::ShowSpiVddItem(bool show) {
    if (!IsBuilt()) {
        return;
    }
    GridRows().Item(kSpiVddItem).Visible = show;
    GridChanged();
}
