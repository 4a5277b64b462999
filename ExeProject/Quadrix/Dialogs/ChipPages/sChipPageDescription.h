// A chip property page as data: its grid, its option items with the record field, INI key and
// bits of each, its default record and, on pages with data flash, the two data-flash items.
#pragma once

#include "Dialogs/ChipPages/CChipPropertyGrid.h"
#include "Dialogs/ChipPages/ChipFieldCoding.h"

#include <cstdint>
#include <span>
#include <string_view>

struct sChipItemText {
    const char* Name;
    const char* InitialText; // shown from the moment the grid is built until a record is applied
    const char* Description;
};

template <class Record> struct sChipOptionItem {
    sChipItemText Text;
    std::span<const std::string_view> Options; // by index
    const char* Key;                           // INI key of the value; null where the page stores the word
    typename Record::ValueType Record::*Field;
    chippages::sFieldBits Bits;
};

struct sDataFlashItems {
    sChipItemText Address; // free hexadecimal text
    sChipItemText Size;    // a pick from the size list
    bool SizeFirst = false;
    // What the "Config 1 Setting" row and the address show while data flash is off.
    uint32_t DisabledShows = 0;
    // The data-flash enable item: data flash is on while it is at option 0.
    int EnableItem = 0;
    // An item whose value 1 keeps the LDROM reserve off the top of the APROM (-1: none).
    int LdromItem = -1;
};

template <class Record> struct sChipPageDescription {
    sChipGridLayout Layout;
    // Group rows: the first holds the option items and shows the word, the second the data-flash
    // items and shows CONFIG1. None: every item sits at the top level.
    std::span<const std::string_view> Groups;
    std::span<const sChipOptionItem<Record>> Items;
    // Order in which the keys are saved (item positions); empty: the order of the items.
    std::span<const int> KeyOrder;
    Record Default;
    typename Record::WordType Record::*Word; // the word the option items edit
    // The word before the fields are put in, when it is composed from stored values: the bits that
    // no item covers.
    uint32_t ComposeFrom = 0xFFFFFFFFu;
    sDataFlashItems DataFlash; // pages with data flash only
};
