// The hardware-breakpoint page of the emulator configuration dialog, without its window: the
// state of its controls, filled from the breakpoint table and read back into it on OK, and the
// page's rules between controls.
#pragma once

#include "Dialogs/C_HexEdit.h"
#include "Dialogs/HWBreakLayout.h"

#include <array>
#include <span>
#include <string>

class C_TabHWBreak {
public:
    static constexpr int kTemplate = 209;
    // The access-kind combos' items, in order.
    static constexpr const char* kAccessKinds[4] = {"(Don't care)", "(Non-OpCode, Write)",
                                                    "(Non-OpCode, Read)", "(OpCode, Read)"};

    C_TabHWBreak();

    void Fill(std::span<const BYTE, hwbreak::kTableSize> table);
    void ReadBack(std::span<BYTE, hwbreak::kTableSize> table) const;

    // Control events.
    void OnBreakpointCheck(int index, bool checked);
    void OnConditionCheck(int pair, bool checked); // pair 0: breakpoints 0 and 1; 1: 2 and 3
    void OnBankChange(int index, std::string_view typed);
    void OnOffsetChange(int index, std::string_view typed) { m_offset[index].OnChange(typed); }
    void OnDataChange(int index, std::string_view typed) { m_data[index].OnChange(typed); }
    void OnCountChange(int index, std::string_view typed); // index 2 or 3
    void SelectAccess(int index, int item) { m_access[index] = item; }

    bool Enabled(int index) const { return m_enabled[index]; }
    bool Condition(int pair) const { return m_condition[pair]; }
    const std::string& Bank(int index) const { return m_bank[index].Text(); }
    const std::string& Offset(int index) const { return m_offset[index].Text(); }
    const std::string& Data(int index) const { return m_data[index].Text(); }
    const std::string& Count(int index) const { return m_count[index - 2]; }
    int Access(int index) const { return m_access[index]; }

private:
    std::array<bool, 4> m_enabled{};
    std::array<C_HexEdit, 4> m_bank;
    std::array<C_HexEdit, 4> m_offset;
    std::array<C_HexEdit, 2> m_data;
    std::array<int, 2> m_access{};
    std::array<std::string, 2> m_count; // entries 2 and 3, shown as count + 1
    std::array<bool, 2> m_condition{};
};
