/*
 * Turns the text of an INI file into a SimDescription: run-wide settings come from one section,
 * and every other section becomes a BoxDescription. Load reads the file and passes its text to
 * Parse, which first has StrayLine refuse text that is not INI and then runs one BoxReader per box
 * section. The first problem ends the work: false travels up with a reason in the error string,
 * and Load puts the path in front of it. Optional settings that are absent leave the target's
 * default in place.
 */
#include "Sim/SimDescription.h"

#include "Platform/IniDocument.h"
#include "Platform/WholeFile.h"
#include "Sim/SimValueText.h"

#include <algorithm>
#include <charconv>

namespace sim {
namespace {

using platform::EqualsNoCase;

// The size test comes first, so a text shorter than the prefix is refused rather than compared in
// part.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// "Flash2Size" -> 2 and "Size"; false for keys not of the FlashN<Part> form.
bool SplitFlashKey(std::string_view key, int& index, std::string_view& part) {
    if (!StartsWithNoCase(key, "Flash")) {
        return false;
    }
    // Drops the five letters of "Flash", so the digits start at offset 0.
    key.remove_prefix(5);
    size_t digits = 0;
    while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9') {
        ++digits;
    }
    // "FlashSize" has no number and "Flash1234Size" has too many digits, so neither is split. At
    // most three digits keep the index within 0 to 999, which is why the conversion below needs no
    // overflow check. Leading zeros vanish: "Flash02Size" names the same flash as "Flash2Size".
    if (digits == 0 || digits > 3) {
        return false;
    }
    std::from_chars(key.data(), key.data() + digits, index);
    part = key.substr(digits);
    return true;
}

// Fills one BoxDescription from one section. It keeps references to the document, the section name
// and the error string, so all three must outlive it; Parse creates it and calls Read in a single
// expression. After a false result the box may be half filled and has to be dropped.
class BoxReader {
public:
    BoxReader(const platform::IniDocument& document, const std::string& section, std::string& error)
        : m_document(document), m_section(section), m_error(error) {}

    bool Read(BoxDescription& box) {
        box.id = m_section;
        if (!IsValidBoxId(box.id)) {
            return Fail("box name [" + m_section +
                        "] must be letters, digits, \"_\", \"-\" or \".\" and not start with \".\"");
        }
        const auto keys = m_document.KeyNames(m_section).value_or(std::vector<std::string>{});
        for (const auto& key : keys) {
            // Every key is kept in box.keys, including those read into fields below. This has to
            // come before the fault and flash loop, which walks box.keys and not the document.
            box.keys.emplace_back(key, *m_document.Value(m_section, key));
        }
        const auto kind = Value("Kind");
        if (!kind || kind->empty()) {
            return Fail("box [" + m_section + "] has no Kind");
        }
        box.kind = *kind;
        box.vendor = Value("Vendor").value_or("");
        box.product = Value("Product").value_or("");
        // The chain stops at the first reader that fails, so the error string holds that reader's
        // message and no later one overwrites it.
        if (!ReadFaces(box) || !ReadBytes("Firmware", box.firmware) || !ReadFlag("Usb", box.onUsb) ||
            !ReadFlag("Removable", box.removable) || !ReadFlag("CdRom", box.cdrom) ||
            !ReadFlag("Present", box.present)) {
            return false;
        }
        if (const auto text = Value("MaxTransfer")) {
            uint64_t size = 0;
            // The limit is tested on the 64-bit value, before the cast, since 4294967296 would
            // otherwise narrow to 0.
            if (!ParseSize(*text, size) || size > UINT32_MAX) {
                return BadValue("MaxTransfer", *text);
            }
            box.maxTransfer = static_cast<uint32_t>(size);
        }
        if (const auto text = Value("OpenHold")) {
            uint64_t ms = 0;
            // Milliseconds, up to one hour (3600000), which also fits the 32-bit field.
            if (!ParseNumber(*text, ms) || ms > 3600000) {
                return BadValue("OpenHold", *text);
            }
            box.openHold = static_cast<uint32_t>(ms);
        }
        // The two ids may be any 16-bit number, while a length that is given must be at least 2:
        // "HidInputLength=1" is refused.
        if (!ReadWord("HidVendor", box.hidVendor, 0) || !ReadWord("HidProduct", box.hidProduct, 0) ||
            !ReadWord("HidInputLength", box.hidInputLength, 2) ||
            !ReadWord("HidOutputLength", box.hidOutputLength, 2) ||
            !ReadWord("HidFeatureLength", box.hidFeatureLength, 2)) {
            return false;
        }
        if (const auto text = Value("ListingFault")) {
            if (EqualsNoCase(*text, "query")) {
                box.listingFault = ListingFault::Query;
            } else if (EqualsNoCase(*text, "strings")) {
                box.listingFault = ListingFault::Strings;
            } else {
                return BadValue("ListingFault", *text);
            }
        }
        // Fault rules and flashes are found by key pattern, not by a fixed name, so this looks at
        // each key in turn. Any key starting with "Fault" must parse as a rule, and the rules are
        // stored in the order of the keys.
        for (const auto& [key, value] : box.keys) {
            if (StartsWithNoCase(key, "Fault")) {
                std::string problem;
                auto rule = FaultRule::Parse(value, problem);
                if (!rule) {
                    return Fail("box [" + m_section + "] " + key + ": " + problem);
                }
                box.faults.push_back(std::move(*rule));
            } else if (!ReadFlashKey(box, key, value)) {
                return false;
            }
        }
        // Sizes can be checked only after all keys are seen, because the Id and Size of a flash
        // are separate keys in either order. A section with "Flash2Id" but no "Flash2Size" still
        // has size 0 here and fails, as does an explicit size of 0.
        for (const auto& flash : box.flashes) {
            if (flash.size == 0) {
                return Fail("box [" + m_section + "] Flash" + std::to_string(flash.index) + " has no size");
            }
        }
        // Orders the flashes by index whatever the order of the keys. ReadFlashKey keeps one entry
        // per index, so there are no ties.
        std::sort(box.flashes.begin(), box.flashes.end(),
                  [](const FlashDescription& a, const FlashDescription& b) { return a.index < b.index; });
        return true;
    }

private:
    std::optional<std::string> Value(const char* key) const { return m_document.Value(m_section, key); }

    // Always returns false, so a caller can store the reason and leave in one return statement.
    // BadValue relies on this too.
    bool Fail(std::string text) {
        m_error = std::move(text);
        return false;
    }

    bool BadValue(std::string_view key, std::string_view value) {
        return Fail("box [" + m_section + "] " + std::string(key) + ": bad value \"" + std::string(value) +
                    "\"");
    }

    bool ReadFlag(const char* key, bool& flag) {
        const auto text = Value(key);
        // Read from left to right: an absent key succeeds and leaves the flag alone, a good value
        // is stored, and a bad one reaches BadValue, which sets the error and gives false.
        // ReadBytes works the same way.
        return !text || ParseFlag(*text, flag) || BadValue(key, *text);
    }

    // A 16-bit number of at least `minimum`.
    bool ReadWord(const char* key, uint16_t& word, uint64_t minimum) {
        const auto text = Value(key);
        uint64_t number = 0;
        if (!text) {
            return true;
        }
        if (!ParseNumber(*text, number) || number > 0xFFFF || number < minimum) {
            return BadValue(key, *text);
        }
        word = static_cast<uint16_t>(number);
        return true;
    }

    bool ReadBytes(const char* key, std::vector<uint8_t>& bytes) {
        const auto text = Value(key);
        return !text || ParseHexBytes(*text, bytes) || BadValue(key, *text);
    }

    // Splits a comma-separated list, ignoring case, blanks around words and repeats: "disk,
    // HID,disk" gives Disk and Hid. Without the key the box has the disk face.
    bool ReadFaces(BoxDescription& box) {
        const std::string text = Value("Faces").value_or("disk");
        size_t at = 0;
        // The "<=" lets an empty word through at the end of the text, so an empty value or a
        // trailing comma ("disk,") is refused as a bad value. After the last word, at becomes size
        // + 1 and the loop ends.
        while (at <= text.size()) {
            size_t end = text.find(',', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            std::string_view word(text.data() + at, end - at);
            while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) {
                word.remove_prefix(1);
            }
            while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) {
                word.remove_suffix(1);
            }
            Face face;
            if (EqualsNoCase(word, "disk")) {
                face = Face::Disk;
            } else if (EqualsNoCase(word, "hid")) {
                face = Face::Hid;
            } else if (EqualsNoCase(word, "bulk")) {
                face = Face::Bulk;
            } else {
                return BadValue("Faces", text);
            }
            if (!box.HasFace(face)) {
                box.faces.push_back(face);
            }
            at = end + 1;
        }
        return true;
    }

    // Takes the Id or Size of a flash and creates its entry at whichever key comes first. Other
    // keys succeed untouched and remain available in box.keys.
    bool ReadFlashKey(BoxDescription& box, std::string_view key, const std::string& value) {
        int index = 0;
        std::string_view part;
        if (!SplitFlashKey(key, index, part) || (!EqualsNoCase(part, "Id") && !EqualsNoCase(part, "Size"))) {
            return true; // a key of the model's own
        }
        auto it = std::find_if(box.flashes.begin(), box.flashes.end(),
                               [&](const FlashDescription& flash) { return flash.index == index; });
        if (it == box.flashes.end()) {
            box.flashes.push_back(FlashDescription{index, {}, 0});
            // push_back may move the vector's storage, so the iterator is taken anew.
            it = std::prev(box.flashes.end());
        }
        if (EqualsNoCase(part, "Id")) {
            return ParseHexBytes(value, it->id) || BadValue(key, value);
        }
        if (!ParseSize(value, it->size) || it->size > SimDescription::kMaxFlashSize) {
            return BadValue(key, value);
        }
        return true;
    }

    const platform::IniDocument& m_document;
    const std::string& m_section;
    std::string& m_error;
};

// The first line that is no section, key, comment or blank line, with its number; empty when there
// is none. Such a line means the file is no description at all (another file, or a cut one), which
// must not pass for a simulation without boxes.
std::string StrayLine(std::string_view text) {
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) {
            continue;
        }
        line.remove_prefix(first);
        // A section line needs its closing bracket, so one cut off as "[box" counts as stray. An
        // equals sign anywhere is enough for a key line; whether its value makes sense is checked
        // later.
        if (line.front() == ';' || (line.front() == '[' && line.find(']') != std::string_view::npos) ||
            line.find('=') != std::string_view::npos) {
            continue;
        }
        // Quotes at most 40 bytes, without trailing blanks or the carriage return of a CRLF line.
        std::string shown(line.substr(0, std::min<size_t>(line.find_last_not_of(" \t\r") + 1, 40)));
        // Control and non-ASCII bytes become "?", so the message stays printable even when the
        // file is binary.
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                c = '?';
            }
        }
        return "line " + std::to_string(number) + " (\"" + shown + "\") is no section, key or comment";
    }
    return {};
}

} // namespace

// Accepts 1 to 64 characters. "@" is excluded, and it is what separates the id from the generation
// in a device path such as "sim:<id>@<generation>".
bool IsValidBoxId(std::string_view id) {
    if (id.empty() || id.front() == '.' || id.size() > 64) {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

// Clears the caller's description first and builds the result in a local, so the caller ends up
// with either the whole description or a default one, never part of the boxes. Text with no stray
// line and no sections, such as an empty one, succeeds with no boxes.
bool SimDescription::Parse(std::string_view text, SimDescription& description, std::string& error) {
    description = SimDescription{};
    if (std::string stray = StrayLine(text); !stray.empty()) {
        error = std::move(stray);
        return false;
    }
    const auto document = platform::IniDocument::Parse(text);
    SimDescription parsed;
    if (const auto keep = document.Value(kRunSection, "KeepPauses")) {
        if (!ParseFlag(*keep, parsed.keepPauses)) {
            error = "[Simulation] KeepPauses: bad value \"" + *keep + "\"";
            return false;
        }
    }
    if (const auto wait = document.Value(kRunSection, "StateWait")) {
        uint64_t milliseconds = 0;
        // Zero is refused as well as anything above kMaxStateWait; leaving the key out keeps the
        // default.
        if (!ParseNumber(*wait, milliseconds) || milliseconds == 0 ||
            milliseconds > static_cast<uint64_t>(kMaxStateWait.count())) {
            error = "[Simulation] StateWait: bad value \"" + *wait + "\" (milliseconds, 1 to " +
                    std::to_string(kMaxStateWait.count()) + ")";
            return false;
        }
        parsed.stateWait = std::chrono::milliseconds(milliseconds);
    }
    for (const auto& section : document.SectionNames()) {
        // The run section holds settings, so it must not be read as a box, where it would fail for
        // want of a Kind.
        if (EqualsNoCase(section, kRunSection)) {
            continue;
        }
        BoxDescription box;
        if (!BoxReader(document, section, error).Read(box)) {
            return false;
        }
        parsed.boxes.push_back(std::move(box));
    }
    description = std::move(parsed);
    return true;
}

// A missing file and an unreadable one both fail, but with different reasons. The description is
// cleared before reading, so neither leaves earlier contents behind.
bool SimDescription::Load(const std::string& folder, SimDescription& description, std::string& error) {
    description = SimDescription{};
    const std::string path = folder + "/" + kFileName;
    std::string text;
    std::string problem;
    switch (platform::ReadWholeFile(path, text, &problem)) {
    case platform::ReadStatus::Ok:
        break;
    case platform::ReadStatus::Missing:
        error = "no simulation description " + path;
        return false;
    case platform::ReadStatus::Failed:
        error = problem;
        return false;
    }
    // Parse reports into problem rather than error, so that the path can be put in front of its
    // message.
    if (!Parse(text, description, problem)) {
        error = path + ": " + problem;
        return false;
    }
    return true;
}

} // namespace sim
