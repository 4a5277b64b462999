// The behaviour every chip property page with option items shares, driven by the page's
// description: option index to bits of the word, the refresh of the grid from the record, the
// data-flash address and size sums, and the page's keys in the project file.
//
// A missing, empty, unreadable or out-of-range value in a project file keeps the page's default:
// reading it as 0 would lock the chip, turn ICE off or enable data flash without the user asking.
#pragma once

#include "Dialogs/ChipPages/CChipPropertyPage.h"
#include "Dialogs/ChipPages/ChipConfigProfile.h"
#include "Dialogs/ChipPages/ChipPageNumbers.h"
#include "Dialogs/ChipPages/DataFlashGeometry.h"
#include "Dialogs/ChipPages/sChipPageDescription.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

template <class Record> class CChipOptionPageT : public CChipPropertyPage {
public:
    using Description = sChipPageDescription<Record>;
    using Value = typename Record::ValueType;
    using Word = typename Record::WordType;

    static constexpr bool kHasDataFlash = requires(Record record) {
        record.CONFIG1;
        record.DataFlashAddress;
        record.DataFlashSize;
    };

    CChipOptionPageT(const Description& description, Record& config)
        : m_description(description), m_config(config) {}

    // Builds the grid on the first call; every call applies the page's default record.
    void InitializeDialog() override {
        if (!m_built) {
            BuildGrid();
            m_built = 1;
        }
        UpdateConfigProperties(m_description.Default);
    }

    void SaveConfig(CZoIniFile& ini) override {
        const int count = ItemCount();
        for (int n = 0; n < count; ++n) {
            const int item =
                m_description.KeyOrder.empty() ? n : m_description.KeyOrder[static_cast<size_t>(n)];
            const auto& option = OptionItem(item);
            if (option.Key != nullptr) {
                chippages::WriteChipConfigKey(ini, option.Key,
                                              chippages::FormatDecimal(m_config.*option.Field));
            }
        }
        if constexpr (kHasDataFlash) {
            chippages::WriteChipConfigKey(ini, "DataFlashAddress",
                                          chippages::FormatStoredAddress(m_config.DataFlashAddress));
            chippages::WriteChipConfigKey(ini, "DataFlashSize", FormatStoredSize(m_config.DataFlashSize));
        }
    }

    void LoadConfig(CZoIniFile& ini) override {
        Record record = m_description.Default;
        for (int item = 0; item < ItemCount(); ++item) {
            const auto& option = OptionItem(item);
            if (option.Key == nullptr) {
                continue;
            }
            const std::optional<std::string> text = chippages::ReadChipConfigKey(ini, option.Key);
            const std::optional<int64_t> value = text ? chippages::ParseDecimal(*text) : std::nullopt;
            if (value &&
                chippages::IsValidValue(option.Bits, *value, static_cast<int>(option.Options.size()))) {
                record.*option.Field = static_cast<Value>(*value);
            }
        }
        record.*m_description.Word = ComposeWord(record);
        if constexpr (kHasDataFlash) {
            LoadDataFlash(ini, record);
        }
        UpdateConfigProperties(record);
    }

    // Every item follows `enable`; the data-flash items stay disabled while data flash is off.
    void EnableConfig(bool enable) override {
        m_enabled = enable;
        if (m_built) {
            for (int item = 0; item < GridRows().ItemCount(); ++item) {
                GridRows().Item(item).Enabled = enable;
            }
            if constexpr (kHasDataFlash) {
                GridRows().Item(AddressItem()).Enabled = enable && DataFlashOn();
                GridRows().Item(SizeItem()).Enabled = enable && DataFlashOn();
            }
        }
        GridChanged();
    }

    LRESULT OnPropertyChanged(WPARAM, LPARAM lParam) override {
        if (!m_built || lParam < 0 || lParam >= GridRows().ItemCount()) {
            return 0;
        }
        const int item = static_cast<int>(lParam);
        if constexpr (kHasDataFlash) {
            if (item == AddressItem()) {
                AddressTyped(GridRows().Item(item).Value);
            } else if (item == SizeItem()) {
                SizeChosen(GridRows().Item(item).Value);
            }
        }
        if (item < ItemCount()) {
            const int option = GridRows().ChosenOption(item);
            if (option >= 0) {
                ChooseOption(item, option);
            }
        }
        UpdateConfigProperties(m_config);
        return 0;
    }

    // Copies the record into the page's global record and shows it.
    virtual void UpdateConfigProperties(const Record& record) {
        m_config = record;
        if constexpr (kHasDataFlash) {
            SettleDataFlash();
        }
        if (m_built) {
            ShowRecord();
        }
        GridChanged();
    }

    // Stores the APROM size (the highest base address and the largest size) and the erase page
    // size, and rebuilds the size list when the grid exists.
    void SetDataFlashSizeRange(uint32_t limit, uint32_t step) requires kHasDataFlash {
        m_limit = limit;
        m_step = step;
        if (m_built) {
            FillSizeList();
            GridChanged();
        }
    }

    uint32_t DataFlashLimit() const { return m_limit; }
    uint32_t DataFlashStep() const { return m_step; }
    // The limit the sums use (less the LDROM reserve while that is on).
    uint32_t Limit() const {
        if constexpr (kHasDataFlash) {
            const int ldrom = m_description.DataFlash.LdromItem;
            return chippages::EffectiveLimit(m_limit, ldrom >= 0 && ValueOf(ldrom) == 1);
        }
        return m_limit;
    }

    int ItemCount() const { return static_cast<int>(m_description.Items.size()); }
    int AddressItem() const { return ItemCount() + (m_description.DataFlash.SizeFirst ? 1 : 0); }
    int SizeItem() const { return ItemCount() + (m_description.DataFlash.SizeFirst ? 0 : 1); }

    // The word the stored values stand for: the bits no item covers, then each item's field.
    Word ComposeWord(const Record& record) const {
        uint32_t word = m_description.ComposeFrom;
        for (const auto& option : m_description.Items) {
            word = chippages::EncodeField(word, option.Bits, record.*option.Field);
        }
        return static_cast<Word>(word);
    }

    // A record holding what the word says for every item (a protection page keeps its raw two
    // bits), with the word itself; the rest comes from the page's current record.
    Record RecordOfWord(Word word) const {
        Record record = m_config;
        for (const auto& option : m_description.Items) {
            record.*option.Field = static_cast<Value>(chippages::DecodeField(word, option.Bits));
        }
        record.*m_description.Word = word;
        return record;
    }

protected:
    const sChipOptionItem<Record>& OptionItem(int item) const {
        return m_description.Items[static_cast<size_t>(item)];
    }
    int ValueOf(int item) const { return m_config.*OptionItem(item).Field; }
    Record& Config() { return m_config; }

    // A pick of the option at `option`: the item's value, and its bits in the word.
    void ChooseOption(int item, int option) {
        const auto& field = OptionItem(item);
        const int value = chippages::ValueOfOption(field.Bits, option);
        if constexpr (kHasDataFlash) {
            if (item == m_description.DataFlash.LdromItem && value != ValueOf(item)) {
                m_refillSizes = true;
            }
        }
        m_config.*field.Field = static_cast<Value>(value);
        m_config.*m_description.Word =
            static_cast<Word>(chippages::EncodeField(m_config.*m_description.Word, field.Bits, value));
    }

    // The data-flash address (and CONFIG1) and size keys into the record; a missing or unreadable
    // key leaves what the record holds.
    void LoadDataFlash(const CZoIniFile& ini, Record& record) const requires kHasDataFlash {
        if (const auto text = chippages::ReadChipConfigKey(ini, "DataFlashAddress")) {
            const std::optional<uint64_t> address = chippages::ParseHex(*text);
            if (address && *address <= std::numeric_limits<uint32_t>::max()) {
                record.DataFlashAddress = static_cast<uint32_t>(*address);
                record.CONFIG1 = record.DataFlashAddress;
            }
        }
        if (const auto text = chippages::ReadChipConfigKey(ini, "DataFlashSize")) {
            if constexpr (kWholeKilobytes) {
                const std::optional<int64_t> size = chippages::ParseDecimal(*text);
                if (size && *size >= 0 && *size <= std::numeric_limits<int32_t>::max()) {
                    record.DataFlashSize = static_cast<int32_t>(*size);
                }
            } else if (const std::optional<double> size = chippages::ParseKilobytes(*text)) {
                record.DataFlashSize = *size;
            }
        }
    }

    static std::string FormatStoredSize(double kilobytes) { return chippages::FormatKilobytes(kilobytes); }
    static std::string FormatStoredSize(int32_t kilobytes) { return chippages::FormatDecimal(kilobytes); }

private:
    static constexpr bool IsWholeKilobytes() {
        if constexpr (kHasDataFlash) {
            return std::is_integral_v<decltype(Record::DataFlashSize)>;
        }
        return false;
    }
    static constexpr bool kWholeKilobytes = IsWholeKilobytes();

    bool DataFlashOn() const { return ValueOf(m_description.DataFlash.EnableItem) == 0; }

    void BuildGrid() {
        CChipPropertyGrid& grid = GridRows();
        grid.Reset(m_description.Layout);
        for (const std::string_view group : m_description.Groups) {
            grid.AddGroup(std::string(group));
        }
        const int optionGroup = m_description.Groups.empty() ? -1 : 0;
        for (const auto& option : m_description.Items) {
            sChipGridItem row{option.Text.Name, option.Text.Description, {}, option.Text.InitialText};
            row.Options.assign(option.Options.begin(), option.Options.end());
            row.Group = optionGroup;
            grid.AddItem(std::move(row));
        }
        if constexpr (kHasDataFlash) {
            const int dataFlashGroup = m_description.Groups.size() > 1 ? 1 : optionGroup;
            const sDataFlashItems& items = m_description.DataFlash;
            sChipGridItem address{
                items.Address.Name, items.Address.Description, {}, items.Address.InitialText};
            address.Editable = true;
            address.Group = dataFlashGroup;
            sChipGridItem size{items.Size.Name, items.Size.Description, {}, items.Size.InitialText};
            size.Group = dataFlashGroup;
            size.ShowsUnlisted = true;
            if (items.SizeFirst) {
                grid.AddItem(std::move(size));
                grid.AddItem(std::move(address));
            } else {
                grid.AddItem(std::move(address));
                grid.AddItem(std::move(size));
            }
        }
    }

    void FillSizeList() requires kHasDataFlash {
        m_listLimit = Limit();
        GridRows().Item(SizeItem()).Options = chippages::DataFlashSizeOptions(*m_listLimit, m_step);
    }

    // The record side of the refresh: after the LDROM item changed the size is cut to what fits and
    // the address moved under it; while data flash is on, an address at or past the limit is the
    // limit (no data flash left), and the address always equals CONFIG1, so that the writers, which
    // read the address, program what the page shows.
    void SettleDataFlash() requires kHasDataFlash {
        const uint32_t limit = Limit();
        if (m_refillSizes) {
            m_refillSizes = false;
            if constexpr (kWholeKilobytes) {
                m_config.DataFlashSize =
                    std::clamp<int32_t>(m_config.DataFlashSize, 0, static_cast<int32_t>(limit / 1024));
            } else {
                m_config.DataFlashSize = std::clamp(m_config.DataFlashSize, 0.0, limit / 1024.0);
            }
            m_config.DataFlashAddress = chippages::AddressOfSize(limit, m_config.DataFlashSize);
            m_config.CONFIG1 = m_config.DataFlashAddress;
        }
        if (DataFlashOn()) {
            if (m_config.CONFIG1 >= limit) {
                m_config.CONFIG1 = limit;
                m_config.DataFlashSize = 0;
            }
            m_config.DataFlashAddress = m_config.CONFIG1;
        }
    }

    void ShowRecord() {
        CChipPropertyGrid& grid = GridRows();
        if (!m_description.Groups.empty()) {
            grid.Group(0).SetWord(m_config.*m_description.Word);
        }
        for (int item = 0; item < ItemCount(); ++item) {
            const auto& option = OptionItem(item);
            grid.ShowOption(item, chippages::OptionOfValue(option.Bits, ValueOf(item),
                                                           static_cast<int>(option.Options.size())));
        }
        if constexpr (kHasDataFlash) {
            // The list follows the limit, also when a loaded record turned the LDROM on or off.
            if (m_listLimit && *m_listLimit != Limit()) {
                FillSizeList();
            }
            if constexpr (kWholeKilobytes) {
                grid.Item(SizeItem()).Value = chippages::FormatDecimal(m_config.DataFlashSize) + " KByte";
            } else {
                grid.Item(SizeItem()).Value = chippages::FormatKilobytes(m_config.DataFlashSize) + " KByte";
            }
            const bool on = DataFlashOn();
            const uint32_t shown = on ? m_config.CONFIG1 : m_description.DataFlash.DisabledShows;
            if (m_description.Groups.size() > 1) {
                grid.Group(1).SetWord(shown);
            }
            grid.Item(AddressItem()).Value = chippages::FormatAddress(shown);
            grid.Item(AddressItem()).Enabled = on && m_enabled;
            grid.Item(SizeItem()).Enabled = on && m_enabled;
        }
    }

    void AddressTyped(const std::string& text) requires kHasDataFlash {
        const std::optional<uint64_t> typed = chippages::ParseHex(text);
        if (!typed) {
            return; // not a number: the refresh puts the address back
        }
        const uint32_t limit = Limit();
        const uint32_t address = static_cast<uint32_t>(std::min<uint64_t>(*typed, limit));
        m_config.DataFlashAddress = address;
        m_config.CONFIG1 = address;
        if constexpr (kWholeKilobytes) {
            m_config.DataFlashSize = chippages::WholeKilobytesAbove(limit, address);
        } else {
            m_config.DataFlashSize = chippages::HalfKilobytesAbove(limit, address);
        }
    }

    // The size is read back as the value its text shows ("0.5 KByte" is half a kilobyte, also on
    // the page that keeps whole kilobytes, where it is then raised to 1 as a typed address is).
    void SizeChosen(const std::string& text) requires kHasDataFlash {
        const std::optional<double> kilobytes = chippages::ParseKilobytes(text);
        if (!kilobytes) {
            return;
        }
        const uint32_t limit = Limit();
        const uint32_t address = chippages::AddressOfSize(limit, *kilobytes);
        m_config.DataFlashAddress = address;
        m_config.CONFIG1 = address;
        if constexpr (kWholeKilobytes) {
            m_config.DataFlashSize = chippages::WholeKilobytesAbove(limit, address);
        } else {
            m_config.DataFlashSize = *kilobytes * 1024.0 > limit ? limit / 1024.0 : *kilobytes;
        }
    }

    const Description& m_description;
    Record& m_config;
    uint32_t m_limit = 0x10000;
    uint32_t m_step = 0x1000;
    bool m_refillSizes = false;
    std::optional<uint32_t> m_listLimit; // the limit the size list was built for
    bool m_enabled = true;
};
