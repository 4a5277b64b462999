// Stand-in for the outside chip-information library Vantry. It answers the two entry points as
// the real library is relied on to (chip and SFR items and INI objects read from the files it is
// given, a chip-information object with numbered items), records every call, and declines what a
// test tells it to. Queries answer 800 + item from the library's own object, 100 + item from a
// made one and 300 + item from a chip object; item 99 fails. Every chip is known but "Ghost"; the
// service finds a main body as the section of that name in "ChipProperty.cfg" beside the library.
// A chip's hardware description is its section of "ChipHw.ini" beside the library, read as the
// shipped library reads its "ChipHw.cfg" (DllProject/Vantry/FORMAT.md); "Item<N>" there is what
// the chip object's query of item N answers instead of 300 + N.
#include "VantryStandIn.h"

#include "CVantryChipHw.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/I_ChipHwDescription.h"
#include "Common/ChipInfo/I_VantryObject.h"
#include "Common/ChipInfo/I_VantryService.h"
#include "Common/ChipInfo/VantryApi.h"
#include "Common/FileIO/C_CUIniFile.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#define VANTRY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct State {
    std::string calls;
    std::map<std::string, std::unique_ptr<CVantryChipHw>> hardware;
    unsigned declined = 0;
    std::map<std::string, std::unique_ptr<C_CUIniFile>> iniFiles;
    std::map<std::string, std::unique_ptr<C_ItemProperty>> items;
};

State& Current() {
    static State state;
    return state;
}

void Record(const std::string& line) {
    Current().calls += line + "\n";
}

std::string Text(const char* text) {
    return text != nullptr ? text : "-";
}

C_CUIniFile* IniFile(const char* path);
std::string OwnFolder();

class StandInObject final : public I_VantryObject {
public:
    StandInObject(const char* kind, uint32_t base, std::map<uint32_t, uint32_t> items = {})
        : m_kind(kind), m_base(base), m_items(std::move(items)) {}

    void Release() override {
        Record(std::string("Release ") + m_kind);
        delete this;
    }
    int Query(uint32_t item, uint32_t* value) override {
        Record("Query " + std::to_string(item));
        if (item == 99 || value == nullptr) {
            return 0;
        }
        const auto found = m_items.find(item);
        *value = found != m_items.end() ? found->second : m_base + item;
        return 1;
    }
    int SetConfigPath(const char* path) override {
        Record("SetConfigPath " + Text(path));
        return 1;
    }
    I_VantryObject* GetChip(const char* name) override {
        Record("GetChip " + Text(name));
        if (name == nullptr || std::strcmp(name, "Ghost") == 0) {
            return nullptr;
        }
        std::map<uint32_t, uint32_t> items;
        if (C_CUIniFile* ini = IniFile((OwnFolder() + "ChipHw.ini").c_str())) {
            for (uint32_t item = 0; item < 32; ++item) {
                const char* text = ini->GetString(name, ("Item" + std::to_string(item)).c_str(), 0, 0);
                if (text != nullptr && *text != '\0') {
                    items[item] = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
                }
            }
        }
        return new StandInObject("chip", 300, std::move(items));
    }

private:
    const char* m_kind;
    uint32_t m_base;
    std::map<uint32_t, uint32_t> m_items;
};

C_CUIniFile* IniFile(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    auto& files = Current().iniFiles;
    if (auto found = files.find(path); found != files.end()) {
        return found->second.get();
    }
    auto ini = std::make_unique<C_CUIniFile>(path);
    if (!ini->Load()) {
        return nullptr;
    }
    return files.emplace(path, std::move(ini)).first->second.get();
}

C_ItemProperty* Item(const char* path, const char* section) {
    C_CUIniFile* ini = IniFile(path);
    if (ini == nullptr || section == nullptr) {
        return nullptr;
    }
    auto& items = Current().items;
    const std::string key = std::string(path) + "|" + section;
    auto found = items.find(key);
    if (found == items.end()) {
        found = items.emplace(key, std::make_unique<C_ItemProperty>(ini, section)).first;
    }
    return found->second->IsLoaded() ? found->second.get() : nullptr;
}

// The folder of this library, with a trailing "/".
std::string OwnFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    const std::string file = info.dli_fname;
    return file.substr(0, file.rfind('/') + 1);
}

class StandInService final : public I_VantryService {
public:
    C_ItemProperty* GetChipByBodyName(const char* bodyName) override {
        Record("GetChipByBodyName " + Text(bodyName));
        return Item((OwnFolder() + "ChipProperty.cfg").c_str(), bodyName);
    }
};

I_ChipHwDescription* Hardware(const char* chip) {
    C_CUIniFile* ini = IniFile((OwnFolder() + "ChipHw.ini").c_str());
    if (ini == nullptr || chip == nullptr || ini->FindSection(chip) < 0) {
        return nullptr;
    }
    auto& hardware = Current().hardware;
    auto found = hardware.find(chip);
    if (found == hardware.end()) {
        found = hardware.emplace(chip, std::make_unique<CVantryChipHw>(*ini, chip)).first;
    }
    return found->second.get();
}

} // namespace

VANTRY_EXPORT int GetServiceInstance(int code, const char* a, const char* b, void** out) {
    Record("GetServiceInstance " + std::to_string(code) + " " + Text(a) + " " + Text(b));
    State& state = Current();
    if (out == nullptr || code < 0 || code > 31 || (state.declined & (1u << code)) != 0) {
        return 0;
    }
    void* answer = nullptr;
    switch (code) {
    case kVantryChipInfo: {
        static StandInObject libraryObject("library", 800);
        answer = static_cast<I_VantryObject*>(&libraryObject);
        break;
    }
    case kVantryChipItem:
    case kVantrySfrItem:
        answer = Item(a, b);
        break;
    case kVantryService: {
        static StandInService service;
        answer = static_cast<I_VantryService*>(&service);
        break;
    }
    case kVantryIniFile:
        answer = IniFile(a);
        break;
    case kVantryHwDescription:
        answer = static_cast<I_ChipHwDescription*>(Hardware(a));
        break;
    default:
        break;
    }
    if (answer == nullptr) {
        return 0;
    }
    *out = answer;
    return 1;
}

VANTRY_EXPORT int CreateServiceInstance(int version, void** out) {
    Record("CreateServiceInstance " + std::to_string(version));
    if (out == nullptr || version != kVantryVersion || (Current().declined & kVantryDeclineCreate) != 0) {
        return 0;
    }
    *out = static_cast<I_VantryObject*>(new StandInObject("made", 100));
    return 1;
}

VANTRY_EXPORT const char* VantryStandInCalls() {
    return Current().calls.c_str();
}

VANTRY_EXPORT void VantryStandInReset(unsigned declined) {
    Current().declined = declined;
    Current().calls.clear();
}
