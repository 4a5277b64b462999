/*
 * Reads and writes INI values and numbered lists through platform::PrivateProfile, keeping no
 * state between calls. A path value goes from ReadValue through WithoutComment to ResolveFields,
 * which leaves joining and checking to ResolvePath. Writing goes through Write, which gets the
 * text from StoredForm. Both directions must agree on the field order and on IniFolder as the
 * anchor, or stored relative paths would resolve to another place.
 */
#include "Common/FileIO/IniValueHelpers.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/Lists/C_CUStringList.h"
#include "Common/Msg/C_CUMsgHandler.h"
#include "Common/Strings/StringHelpers.h"
#include "Platform/PrivateProfile.h"
#include "Platform/StringTable.h"

#include <optional>
#include <string>

namespace {

const platform::StringResource kValueNotWrittenText(kMsgValueNotWritten,
                                                    "The value '%s' could not be written.");
// Its argument is the key, whereas the text above takes the value.
const platform::StringResource kKeyNotRemovedText(kMsgNumberedKeyNotRemoved,
                                                  "The numbered key '%s' could not be removed.");

// No result means that the key is missing; an empty text means that it is there without a value.
// The two readers below treat both alike, but the cleanup in SetIniValueList tells them apart.
std::optional<std::string> ReadValue(const char* iniPath, const char* section, const char* key) {
    return platform::PrivateProfile(TextOrEmpty(iniPath)).Read(TextOrEmpty(section), TextOrEmpty(key));
}

std::string NumberedKey(const char* prefix, int number) {
    return TextOrEmpty(prefix) + std::to_string(number);
}

// The INI file's folder, against which relative fields are resolved and written.
std::string IniFolder(const char* iniPath) {
    C_CUString folder;
    SplitPathParts(iniPath, &folder, nullptr, nullptr);
    return folder.str();
}

// Without a ';' find gives npos and substr keeps the whole text. A ';' inside a path ends it as
// well: "a;b.txt" becomes "a".
std::string WithoutComment(const std::string& raw) {
    std::string text = raw.substr(0, raw.find(';'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

// Field 1 resolved silently, else field 2 in `msgMode`. Whether the last one passed its check.
bool ResolveFields(const std::string& folder, const std::string& text, int type, int msgMode,
                   C_CUString& resolved) {
    resolved = GetDelimitedField(text.c_str(), 1);
    // Silent, because the absolute field may still succeed. Types that ResolvePath does not check
    // pass at once, so field 2 is not consulted for them.
    if (ResolvePath(folder.c_str(), resolved, type, 0)) {
        return true;
    }
    resolved = GetDelimitedField(text.c_str(), 2);
    return ResolvePath(folder.c_str(), resolved, type, msgMode) != 0;
}

// With the INI file "/p/cfg/x.ini" and the value "/p/data/f.bin" the relative form is
// "../data/f.bin,/p/data/f.bin". Without `relative` the value is kept as given, backslashes
// included.
std::string StoredForm(const char* iniPath, const char* value, int relative) {
    if (!relative) {
        return TextOrEmpty(value);
    }
    const std::string absolute = pathtext::Slashed(value);
    C_CUString relativePath(absolute);
    MakeRelativePath(IniFolder(iniPath).c_str(), relativePath);
    return relativePath.str() + "," + absolute;
}

bool Write(const char* iniPath, const char* section, const char* key, const char* value, int relative,
           int msgMode) {
    const platform::PrivateProfile profile(TextOrEmpty(iniPath));
    const bool written = value == nullptr ? profile.DeleteKey(TextOrEmpty(section), TextOrEmpty(key))
                                          : profile.Write(TextOrEmpty(section), TextOrEmpty(key),
                                                          StoredForm(iniPath, value, relative));
    if (!written) {
        // A failed removal comes here with a null value, so an empty text stands in as the message
        // argument.
        g_MsgHandler.ShowById(msgMode, kMsgPathCaption, kMsgValueNotWritten, 0,
                              value != nullptr ? value : "");
    }
    return written;
}

} // namespace

int GetIniValue(const char* iniPath, const char* section, const char* key, C_CUString& value, int type,
                int msgMode) {
    value = "";
    const std::optional<std::string> raw = ReadValue(iniPath, section, key);
    // A raw value that is nothing but a comment is not empty here: as type 0 it gives 1 with an
    // empty `value`.
    if (!raw || raw->empty()) {
        return 0;
    }
    const std::string text = WithoutComment(*raw);
    if (type == kPathTypeText) {
        value = text;
        return 1;
    }
    // The check's outcome is not passed on: 1 says that the key had a value, not that the path
    // exists.
    ResolveFields(IniFolder(iniPath), text, type, msgMode, value);
    return 1;
}

int GetIniValueList(const char* iniPath, const char* section, const char* keyPrefix, C_CUStringList* list,
                    int type, int msgMode) {
    if (list == nullptr) {
        return 1;
    }
    list->RemoveAll();
    const std::string folder = IniFolder(iniPath);
    // The first gap ends the list: with keys 1, 2 and 4 only two values are read.
    for (int number = 1;; ++number) {
        const std::string key = NumberedKey(keyPrefix, number);
        const std::optional<std::string> raw = ReadValue(iniPath, section, key.c_str());
        if (!raw || raw->empty()) {
            break;
        }
        if (type == kPathTypeText) {
            list->Add(raw->c_str());
            continue;
        }
        C_CUString resolved;
        const bool found = ResolveFields(folder, WithoutComment(*raw), type, msgMode, resolved);
        // A skipped entry does not stop the numbering, so list positions and key numbers can
        // differ afterwards. For the other types the path is added even though its check failed.
        if (!found && (type == kPathTypeOptionalFile || type == kPathTypeOptionalFolder)) {
            continue;
        }
        list->Add(resolved.c_str());
    }
    return 1;
}

int SetIniValue(const char* iniPath, const char* section, const char* key, const char* value, int relative,
                int msgMode) {
    return Write(iniPath, section, key, value, relative, msgMode) ? 1 : 0;
}

bool SetIniValueList(const char* iniPath, const char* section, const char* keyPrefix,
                     const I_CUStringList* list, int relative, int msgMode) {
    // Outlives the loop, so the cleanup starts right after the last key written.
    int number = 1;
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i, ++number) {
        const std::string key = NumberedKey(keyPrefix, number);
        const char* text = list->GetAt(i);
        // A null text must become "", since Write takes null as a request to delete the key. On
        // failure the keys already written stay, and the old ones after them are not cleaned up.
        if (!Write(iniPath, section, key.c_str(), text != nullptr ? text : "", relative, msgMode)) {
            return false;
        }
    }
    // Keys left from a longer list would come back on the next read.
    const platform::PrivateProfile profile(TextOrEmpty(iniPath));
    for (;; ++number) {
        const std::string key = NumberedKey(keyPrefix, number);
        // Tests for a missing key, not an empty one, so empty leftovers are removed too. Three
        // texts written over five old keys delete 4 and 5 and stop at 6.
        if (!ReadValue(iniPath, section, key.c_str())) {
            return true;
        }
        if (!profile.DeleteKey(TextOrEmpty(section), key)) {
            g_MsgHandler.ShowById(msgMode, kMsgPathCaption, kMsgNumberedKeyNotRemoved, 0, key.c_str());
            return false;
        }
    }
}
