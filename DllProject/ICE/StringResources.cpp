/*
 * Looks up message texts by numeric id in a compile-time table and copies them into the caller's
 * buffer. Load binary searches the table, whose order is checked at build time, and cuts the text
 * to the room given. An id without an entry yields an empty string and length 0. Some texts hold
 * printf-style conversions, which are copied as they stand. The table is constant, so calls share
 * no changing state.
 */
#include "StringResources.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tindle {

namespace {

// The view points at a string literal, which lives as long as the program, so an entry owns no
// memory.
struct StringEntry {
    uint32_t id;
    std::string_view text;
};

// Sorted by id.
constexpr auto kTable = std::to_array<StringEntry>({
    {1, "Error Message(%s)"},
    {2, "Prompt Information(%s)"},
    {3, "Warning Message(%s)"},
    {4, "Universal ICE"},
    {5, "Set last error"},
    {6, "Everthing is OK! No error!"},
    {7, "LPT"},
    {8, "COM"},
    {9, "ICE always history!!\nNo extra manipulations are needed!!"},
    {10, "Get version string"},
    {11, "Get company name"},
    {12, "Get product name"},
    {13, "Get trad mark"},
    {14, "Get copy right"},
    {256, "Open LPT%1d fail!"},
    {257, "Open COM%1d fail!"},
    {258, "LPT range is LPT1 ~ LPT3!!"},
    {259, "COM range is COM1 ~ COM4!!"},
    {260, "Only support LPT communication!!"},
    {261, "Only support COM communication!!"},
    {262, "Not enough memory!!\nPlease close some unnecessary application."},
    {263, "Close previous connection before open ICE!"},
    {264, "Does not support such function!\nFunction ID : %lu"},
    {265, "Open ICE first!"},
    {266, "Hardware driver error.\nInvalid input parameters!"},
    {267, "Hardware driver error.\nInvalid output parameters!"},
    {268,
     "Can not connect to hardware!\nPlease check the communication port selecting, device and connector."},
    {269, "Open object file : %s fail!!"},
    {270, "Open map file : %s fail!!"},
    {271, "Read object file : %s fail!!"},
    {272, "Read map file : %s fail!!"},
    {273, "Download executable code fail!!"},
    {274, "Close LPT%1d fail!"},
    {275, "Have a Invalid LPT Port"},
    {276, "Can not open low level driver : %s!!"},
    {277, "An internal error occurs in hardware!\nPlease reset it"},
    {278, "Can not found such item!"},
    {279, "Invalid Window Handle!!"},
    {280, "Read file fail!!"},
    {281, "Need generate a new disassembled file!!"},
    {282, "For creating disassembled file. It will overwrite %s !!\nDo you want to do that??"},
    {283, "Download executable code first!!"},
    {284, "Can not create disassembled file or an error occured during disassembled!!"},
    {285, "Can not find %s for disassemble or incorrect format in %s!!"},
    {286, "Invalid download file : %s. Please check its existence and format"},
    {287, "No such break point!!"},
    {288, "Exceed the maximum location break times : %ld"},
    {289, "%s has no break capability!!"},
    {290, "Set break point fail!!"},
    {291, "%s can not be writen!!"},
    {292, "The address %04x is out of range!!\nThe legal range is %04x ~ %04x."},
    {293, "The value %x is out of legal range. The legal value is %x ~ %x!!"},
    {294, "The value %d is out of legal range. The legal value is %d ~ %d!!"},
    {295, "Too many characters in one line!!\nAt most %d characters are accepted in one line!!"},
    {296, "Open disassembled file : %s fail!!"},
    {297, "Read disassembled file : %s fail!!"},
    {298, "Write disassembled file : %s fail!!"},
    {299, "Open file : %s fail!!"},
    {300, "Read file : %s fail!!"},
    {301, "Write file : %s fail!!"},
    {302, "Close COM%1d fail!"},
    {303, "Download speech data fail!"},
    {304, "Download melody data fail!"},
    {305, "Download an external speech data fail!!"},
    {306, "Unsupported communication channel : %s!"},
});

// The binary search relies on this order: an entry added out of place stops the build instead of
// making lookups miss. Equal neighbours pass the check, and the lookup then finds the first of
// them.
static_assert(std::ranges::is_sorted(kTable, {}, &StringEntry::id));

} // namespace

size_t StringResources::Load(uint32_t id, std::span<char> out) {
    // Without room for even a terminator nothing is written, and size() - 1 further down would
    // wrap.
    if (out.empty()) {
        return 0;
    }
    std::string_view text;
    // Gives the first entry whose id is not below the one asked for, so equality must still be
    // tested: id 15 lands on entry 256 and counts as not found. Id 307 lands on the end, which
    // must not be dereferenced.
    const auto* found = std::ranges::lower_bound(kTable, id, {}, &StringEntry::id);
    if (found != kTable.end() && found->id == id) {
        text = found->text;
    }
    // Holds one byte back for the terminator. Id 7 ("LPT") into a 3-byte buffer gives "LP" and
    // returns 2, the length copied rather than the full length.
    const size_t length = std::min(text.size(), out.size() - 1);
    std::ranges::copy(text.substr(0, length), out.begin());
    out[length] = '\0';
    return length;
}

} // namespace tindle
