/*
 * Carries out the host's calls on the emulator box: arguments are checked, then the work goes to
 * one shared session, mostly inside Guard, which turns exceptions into E_FAIL. SetChipProp chooses
 * the chip, whose code size and flash base bound the later flash ranges and the address limit.
 * Breakpoints are edited in a local table, and the first four entries and the enable bits are then
 * sent to the box. Longer flash transfers run through Chunked, which reports progress to the
 * host's sink. A host makes the object with CreateWIce, opens the box, works, closes it and ends
 * with Release.
 */
#include "WIce/C_WIce.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/ChipInfo/I_VantryObject.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/Strings/StringFormat.h"
#include "Download/DownloadConstants.h"
#include "Platform/PrivateProfile.h"
#include "Platform/WholeFile.h"
#include "Platform/StringTable.h"
#include "Transport/CUsbMscExcp.h"
#include "WIce/IceSpaces.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <strings.h>

// A macro, so that __FILE__ and __LINE__ name the calling method and not a helper.
#define WICE_TRACE(name) GetAppLogger()->LogAt("C_WIce::%s", 5, __FILE__, __LINE__, name)
#define WICE_NOT_BUILT(name) NotBuilt(name, __FILE__, __LINE__)

namespace {

constexpr const char* kIceName = "ICE";
constexpr const char* kVersionText = "ICE Driver Ver.1.00.001";
const platform::StringResource g_iceText(1, kIceName);
const platform::StringResource g_versionText(2, kVersionText);

// Where the driver keeps its data, beside the module.
constexpr const char* kDataFolder = "Diag/K210";
// The chip's property that sizes its program memory.
constexpr uint32_t kCodeSizeItem = 6;
constexpr DWORD kProductIdAddress = 0xFD0;

// One value for the whole process: with several driver objects, the latest SetAddressLimit wins.
// It is 0 until the first.
std::atomic<DWORD> g_addressLimit{0};

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string Lower(const char* text) {
    std::string lower(text);
    // Taken as unsigned char, because tolower is undefined for negative values, which plain char
    // can give for bytes above 0x7F.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

// The limit is a bank address, one past the last program byte, and 0 when the chip's size is
// unknown.
DWORD IceAddressLimit() {
    return g_addressLimit.load();
}

// The caller owns the object and ends it with Release. S_OK says that the object exists, not that
// the chip was found: a null name, or one that SetChipProp refuses, still gives a usable pointer.
int32_t CreateWIce(I_WIce** out, const char* chipName) {
    if (out == nullptr) {
        return E_FAIL;
    }
    C_WIce* ice = new (std::nothrow) C_WIce();
    if (ice == nullptr) {
        *out = nullptr;
        return E_FAIL;
    }
    *out = ice;
    if (chipName != nullptr) {
        try {
            ice->SetChipProp(chipName);
        } catch (...) {
            // The selection's result is not the factory's: the object stays, with no chip.
        }
    }
    return S_OK;
}

// The session gets a pointer to this object's own note, so its progress shows there. The data path
// is cut to 260 characters.
C_WIce::C_WIce() : m_session(ChipProp()) {
    m_session.SetNote(&m_msgDlg);
    m_moduleFolder = GetModuleDirectory(0).c_str();
    m_dataPath = (std::filesystem::path(m_moduleFolder) / kDataFolder).string().substr(0, 260);
}

C_WIce::~C_WIce() {
    // The box is closed before the chip object goes back to its loader. No Halt is sent here,
    // unlike in CloseIce.
    m_session.Close();
    ReleaseChip();
}

void C_WIce::ReleaseChip() {
    // The pointer is cleared after the release, so the destructor can call this again after a
    // failed chip selection.
    if (m_chipObject != nullptr) {
        m_loader.ReleaseChip(m_chipObject);
        m_chipObject = nullptr;
    }
}

void C_WIce::SetModuleFolder(std::string folder) {
    m_moduleFolder = std::move(folder);
    // Trailing slashes go, but a lone "/" stays. "/opt/ice//" becomes "/opt/ice", the session gets
    // "/opt/ice/", and the data path becomes "/opt/ice/Diag/K210". A chip already loaded is not
    // loaded again from the new folder.
    while (m_moduleFolder.size() > 1 && m_moduleFolder.back() == '/') {
        m_moduleFolder.pop_back();
    }
    m_session.SetModuleFolder(m_moduleFolder + "/");
    m_dataPath = (std::filesystem::path(m_moduleFolder) / kDataFolder).string().substr(0, 260);
}

void C_WIce::SetScsiBus(platform::IScsiBus* bus) {
    // Kept here as well as in the session, because Run builds a second box object that needs the
    // same bus.
    m_bus = bus;
    m_session.SetScsiBus(bus);
}

// ---------------------------------------------------------------- helpers

template <class Body> HRESULT C_WIce::Guard(const char* name, const char* file, int line, Body&& body) {
    // Guard runs a method's body and keeps its exceptions from crossing the interface into the
    // host, which may not be C++. File and line come from the caller, so the log points at the
    // method and not at this helper.
    GetAppLogger()->LogAt("C_WIce::%s", 5, file, line, name);
    try {
        return body();
    } catch (CUsbMscExcp& error) {
        // Logged with its texts; the host gets E_FAIL and no box.
        m_session.Report(error, file, line);
    } catch (const std::exception& error) {
        GetAppLogger()->LogAt("C_WIce::%s: %s", 1, file, line, name, error.what());
    } catch (...) {
        GetAppLogger()->LogAt("C_WIce::%s: unknown exception", 1, file, line, name);
    }
    return E_FAIL;
}

HRESULT C_WIce::NotBuilt(const char* name, const char* file, int line) {
    GetAppLogger()->LogAt("C_WIce::%s", 5, file, line, name);
    return E_FAIL;
}

bool C_WIce::BoxOpen() const {
    // The object alone is not enough: the session must also hold a positive drive bit.
    return m_session.Ice() != nullptr && m_session.DriveBit() > 0;
}

// The sink is the host's object, written in whatever language the host is: its table is one of
// plain function pointers, with no C++ type information for the sanitizer's type check to find.
__attribute__((no_sanitize("vptr"))) void C_WIce::Text(const char* text) const {
    if (m_sink != nullptr) {
        m_sink->OnMessage(text);
    }
}

__attribute__((no_sanitize("vptr"))) void C_WIce::Progress(double fraction) const {
    if (m_sink != nullptr) {
        m_sink->OnProgress(fraction);
    }
}

std::string C_WIce::RangeFault(const char* what, uint64_t address, uint64_t length, uint64_t size) {
    // Sums are taken in 64 bits: a range that wraps past the 32-bit end is past the chip's end.
    if (length == 0 || address + length <= size) {
        return {};
    }
    // An empty text means that the range fits, as a length of 0 does at any address. Address
    // 0xFFFFFFF0 with 0x20 bytes ends at 0x100000010 and is refused, where a 32-bit sum would have
    // wrapped to 0x10.
    return FormatString("%s: 0x%llX bytes at 0x%llX run past the chip's 0x%llX bytes", what,
                        static_cast<unsigned long long>(length), static_cast<unsigned long long>(address),
                        static_cast<unsigned long long>(size));
}

uint64_t C_WIce::CodeFlashSize() const {
    // The chip's size counts from address 0, so the part below the flash base is taken off: size
    // 0x10000 with base 0x1000 leaves 0xF000. Offsets judged against this count from the base.
    const DWORD base = ChipProp().dwCodeFlashBase;
    // Without the chip's size, the box's own bound on code-flash addresses.
    return m_chipCodeSize > base ? uint64_t{m_chipCodeSize} - base : kCodeFlashBound;
}

uint64_t C_WIce::SpiFlashSize() {
    // A serial flash tells its size in the third byte of its JEDEC id, as a power of two.
    DWORD id = 0;
    // This asks the box on each call, so it needs an open connection. A result of 0 stands for an
    // unknown size, not an empty flash.
    if (m_session.GetSpiId(&id) != S_OK) {
        return 0;
    }
    // An id of 0x1740EF has 0x17 in its third byte, which, if within the accepted limits, gives 1
    // << 23 = 8 MiB.
    const DWORD capacity = id >> 16 & 0xFF;
    return capacity >= kSpiCapacityMin && capacity <= kSpiCapacityMax ? uint64_t{1} << capacity : 0;
}

std::string C_WIce::SpiRangeFault(const char* what, uint64_t address, uint64_t length) {
    const uint64_t size = SpiFlashSize();
    if (size == 0) {
        // A flash that does not tell its size is still held to the 32-bit addresses the box takes.
        return RangeFault(what, address, length, uint64_t{1} << 32);
    }
    return RangeFault(what, address, length, size);
}

// Runs a transfer in pieces of at most `chunk` bytes, which must not be 0 or the loop would not
// advance. Each step gets the position from the start and a count of at least 1. A failing step
// ends the transfer with the fail text; pieces already done are not undone. Length 0 runs no step
// and succeeds.
template <class Step>
HRESULT C_WIce::Chunked(const std::string& fault, uint32_t length, DWORD chunk, const char* start,
                        const char* fail, const char* done, Step&& step) {
    Text(start);
    Progress(0.0);
    // A range judged unfit is refused before its first command.
    if (!fault.empty()) {
        GetAppLogger()->LogAt("C_WIce: %s", 1, __FILE__, __LINE__, fault.c_str());
        Text(fail);
        return E_FAIL;
    }
    uint32_t position = 0;
    while (position < length) {
        const uint32_t n = std::min<uint32_t>(length - position, chunk);
        if (step(position, n) != S_OK) {
            Text(fail);
            return E_FAIL;
        }
        position += n;
        // For 1000 bytes in chunks of 512, the first step reports 1 - 488/1000 = 0.512 and the
        // second 1.0.
        Progress(1.0 - static_cast<double>(length - position) / static_cast<double>(length));
    }
    Text(done);
    Progress(1.0);
    return S_OK;
}

// Turns a bank address (bank in the high word, offset in the low) into a position in program
// memory made of 0x8000-byte banks. Offsets from 0x8000 up see the chosen bank, lower ones see
// bank 0: 0x28010 gives 2 * 0x8000 + 0x10 = 0x10010, while 0x20010 gives 0x10.
DWORD C_WIce::Linear(DWORD bankOffset) {
    const DWORD bank = bankOffset >> 16 & 0xFFF;
    const DWORD offset = bankOffset & 0xFFFF;
    return (offset >= 0x8000 ? bank : 0) * 0x8000 + (offset & 0x7FFF);
}

// The inverse of Linear. The first 0x8000 bytes keep their plain address, and the next ones appear
// from offset 0x8000 up in bank 1: 0x8010 becomes 0x18010.
DWORD C_WIce::BankOffset(DWORD linear) {
    const DWORD high = linear >> 16 & 0xFFF;
    const DWORD low = linear & 0xFFFF;
    if (high == 0) {
        return low < 0x8000 ? low : low + 0x10000;
    }
    // Every 64 KiB holds two banks, hence the shift by 17 and not 16. 0x10010 gives 0x10 + 0x8000
    // + 0x20000 = 0x28010, and 0x18010 gives 0x38010.
    return low + (low < 0x8000 ? 0x8000 : 0x10000) + (high << 17);
}

// ---------------------------------------------------------------- chip selection

int C_WIce::SetChipProp(const char* chipName) {
    // Returns 1 when the chip is selected and 0 otherwise, not an HRESULT. The chip object is
    // looked up again when the name differs, upper and lower case apart, or when none is held; the
    // property and the code window are set on every successful call.
    WICE_TRACE("SetChipProp");
    // The name has to leave room for its terminator in m_chipName.
    if (chipName == nullptr || std::strlen(chipName) >= sizeof(m_chipName)) {
        return 0;
    }
    if (m_chipObject == nullptr || strcasecmp(chipName, m_chipName) != 0) {
        I_VantryObject* service = nullptr;
        if (m_loader.Load(nullptr, m_moduleFolder.c_str()) == 1) {
            service = m_loader.GetService();
        }
        I_VantryObject* chip = service != nullptr ? service->GetChip(chipName) : nullptr;
        // The old chip goes back whether or not a new one was found. After a failure no object is
        // held, so the next call looks the chip up again even under the same name.
        ReleaseChip();
        if (chip == nullptr) {
            return 0;
        }
        m_chipObject = chip;
        uint32_t value = 0;
        // A chip that does not tell its size counts as 0, which makes CodeFlashSize fall back to
        // the box's bound.
        m_chipIndex = chip->Query(kCodeSizeItem, &value) != 0 ? value : 0;
        m_chipCodeSize = m_chipIndex;
    }
    // The copy below leaves out the terminator, so these zeros supply it and clear the rest of a
    // longer earlier name.
    std::memset(m_chipName, 0, sizeof(m_chipName));
    std::memcpy(m_chipName, chipName, std::strlen(chipName));
    C_ItemProperty* property = GetChipItemFromFile(chipName, m_moduleFolder.c_str());
    // A property that did not load is passed as null, so the session is not left with the previous
    // chip's.
    m_session.SetChipProperty(property != nullptr && property->IsLoaded() != 0 ? property : nullptr);
    const DWORD base = ChipProp().dwCodeFlashBase;
    m_session.SetCodeWindow(0, m_chipCodeSize > base ? m_chipCodeSize - base : 0);
    return 1;
}

void C_WIce::SetAddressLimit() {
    WICE_TRACE("SetAddressLimit");
    const DWORD base = ChipProp().dwCodeFlashBase;
    m_programSize = m_chipCodeSize > base ? m_chipCodeSize - base : 0;
    // The last byte is converted and 1 added, not the size itself, which would land in the next
    // bank: size 0x10000 gives 0x1FFFF + 1 = 0x20000, while BankOffset(0x10000) is 0x28000. A size
    // of 0 is set apart because size - 1 would wrap.
    m_programEnd = m_programSize == 0 ? 0 : BankOffset(m_programSize - 1) + 1;
    g_addressLimit = m_programEnd;
}

// ---------------------------------------------------------------- I_WIce

HRESULT C_WIce::QueryInterface(int32_t type, void** out) {
    // The casts matter: the interfaces are separate bases, and a void pointer taken from `this`
    // directly could miss the right one. No reference is counted, so the pointers end together at
    // the first Release.
    WICE_TRACE("QueryInterface");
    if (out == nullptr) {
        return E_FAIL;
    }
    switch (type) {
    case kWIceInterface:
        *out = static_cast<I_WIce*>(this);
        return S_OK;
    case kWIce2Interface:
        *out = static_cast<I_WIce2*>(this);
        return S_OK;
    case kWIceICPInterface:
        *out = static_cast<I_WIce_ICP*>(this);
        return S_OK;
    default:
        *out = nullptr;
        return E_FAIL;
    }
}

// The caller's buffer has to hold at least 24 bytes, 23 characters and the terminator.
HRESULT C_WIce::GetVersionString(char* text) {
    WICE_TRACE("GetVersionString");
    if (text == nullptr) {
        return E_FAIL;
    }
    // The caller's buffer size is not given; the text is the driver's own and short.
    std::memcpy(text, kVersionText, std::strlen(kVersionText) + 1);
    return S_OK;
}

// Writes n bytes into the register block that starts at 0x1000000, in session register numbers:
// offsets 0 to 3 are registers 0 to 3, offsets 4 and 5 together are register 4, and offset 6 is
// register 5. Bytes before a failure stay written.
HRESULT C_WIce::WriteCpuRegister(DWORD address, const BYTE* bytes, int n) {
    // The register block: ACC, X, Y, STACK, PC (two bytes), P.
    const DWORD offset = address - 0x1000000;
    // The first test catches addresses below the block, for which the unsigned subtraction has
    // wrapped.
    if (address < 0x1000000 || offset > 6) {
        return E_FAIL;
    }
    int i = 0;
    DWORD at = offset;
    while (i < n && at <= 6) {
        HRESULT result = E_FAIL;
        if (at <= 3) {
            result = m_session.SetCpuRegister(static_cast<int>(at), bytes[i]);
            ++i;
            ++at;
        } else if (at == 4) {
            DWORD pc = bytes[i];
            // The half not written keeps the chip's value, read from it when no upload told it.
            pc |= i + 1 < n ? DWORD{bytes[i + 1]} << 8 : (m_session.ReadPcWord() & 0xFF00);
            // Both PC bytes go in one write, so the chip does not hold a half-changed PC in
            // between: 34 12 from offset 4 sets 0x1234. The position then skips offset 5.
            result = m_session.SetCpuRegister(4, pc);
            i += i + 1 < n ? 2 : 1;
            at = 6;
        } else if (at == 5) {
            // Reached only by a write that begins at offset 5: the PC's low byte is kept and its
            // high byte replaced.
            result = m_session.SetCpuRegister(4, (m_session.ReadPcWord() & 0xFF) | DWORD{bytes[i]} << 8);
            ++i;
            ++at;
        } else {
            result = m_session.SetCpuRegister(5, bytes[i]);
            ++i;
            ++at;
        }
        if (result != S_OK) {
            return result;
        }
    }
    // Bytes left over mean that the write ran past offset 6. Three bytes from offset 5 set the
    // PC's high byte and P, then give E_FAIL.
    return i == n ? S_OK : E_FAIL;
}

// Writes a value the host has edited. The high word of the id names the table and so the way to
// write; the low word is ignored. The width counts hex digits, 1 to 8, and the bytes go out lowest
// first: width 4 and value 0x1234 write 0x34, then 0x12 at the next address. Width 1 holds no
// whole byte, so the writing loops have nothing to do. A failed byte ends the call and leaves the
// earlier ones written.
HRESULT C_WIce::Modify(const sIceWriteRequest* request) {
    return Guard("Modify", __FILE__, __LINE__, [&]() -> HRESULT {
        if (request == nullptr || request->width == 0 || request->width > 8) {
            return E_FAIL;
        }
        // The width limit above keeps n at 4 or less, the size of `bytes`.
        const DWORD table = static_cast<DWORD>(request->id) & 0xFFFF0000u;
        const DWORD address = static_cast<DWORD>(request->address);
        // Whole bytes of the nibble count: an odd last nibble is no byte of its own.
        const int n = request->width / 2;
        BYTE bytes[4];
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<BYTE>(static_cast<DWORD>(request->value) >> (8 * i));
        }
        const auto ramWrites = [&]() -> HRESULT {
            for (int i = 0; i < n; ++i) {
                if (m_session.WriteRegister(static_cast<WORD>((address + i) & 0xFFFF), bytes[i], false) !=
                    S_OK) {
                    return E_FAIL;
                }
            }
            return S_OK;
        };
        const auto programWrites = [&]() -> HRESULT {
            for (int i = 0; i < n; ++i) {
                // Each address is converted on its own, because ModifyCode takes a linear position
                // while the host counts in bank addresses.
                if (m_session.ModifyCode(Linear(address + i), bytes[i]) != S_OK) {
                    return E_FAIL;
                }
            }
            return S_OK;
        };
        if (table == 0x10000000) {
            return ramWrites();
        }
        if (table == 0x10010000) {
            return programWrites();
        }
        // This table spans both memories: what lies below the code flash base is written as RAM,
        // the rest as program code, as long as the bank is below 0x80.
        if (table == 0x10030000) {
            if (Linear(address) < ChipProp().dwCodeFlashBase) {
                return ramWrites();
            }
            return (address >> 16) < 0x80 ? programWrites() : E_FAIL;
        }
        if (table == 0x20000000) {
            return WriteCpuRegister(address, bytes, n);
        }
        // The same byte loop as for RAM, but with WriteRegister's last argument true.
        if (icespace::IsRegisterTable(table)) {
            for (int i = 0; i < n; ++i) {
                if (m_session.WriteRegister(static_cast<WORD>((address + i) & 0xFFFF), bytes[i], true) !=
                    S_OK) {
                    return E_FAIL;
                }
            }
            return S_OK;
        }
        return E_FAIL;
    });
}

// Selects the chip if one is named, opens the box, offers a firmware update and leaves the box
// with its breakpoints off. The two outputs may be null and are filled even after a failure, so
// the return value decides. `text` needs room for 4 bytes.
HRESULT C_WIce::OpenIce(const char*, const char* chipName, char* text, int32_t* drive) {
    return Guard("OpenIce", __FILE__, __LINE__, [&]() -> HRESULT {
        HRESULT result = S_OK;
        // A null name keeps the chip chosen earlier.
        if (chipName != nullptr && SetChipProp(chipName) == 0) {
            result = E_FAIL;
        }
        if (result == S_OK) {
            int bit = -1;
            result = m_session.Open(&bit);
            // Cleared whether or not the open succeeded, so no stop address or count of an earlier
            // session remains.
            m_stopAddress = 0;
            m_counters[0] = m_counters[1] = 0;
            if (result == S_OK && m_session.ProductText() == C_PcToIce::kBoxProduct) {
                // A failed check (a missing firmware image among them) is reported by the check
                // itself; the box is still usable, so the second open decides.
                UpgradeFirmware();
                // This result replaces the first open's, so a box that does not come back after
                // the check fails the call.
                result = m_session.Open(&bit);
            }
            if (result == S_OK) {
                // Reading the id shows that the box answers commands and not just that a drive was
                // found.
                result = GetIceInfo(nullptr) == S_OK ? S_OK : E_FAIL;
                if (result == S_OK) {
                    // Table and box start alike: the table is emptied and an enable word of 0 is
                    // sent, so breakpoints left in the box by an earlier run do not fire.
                    m_breaks.Reset();
                    result = ManageHWBreak(0);
                }
            }
        }
        // Outside the success branch, so the limit follows the current chip even when no box was
        // opened.
        SetAddressLimit();
        if (drive != nullptr) {
            *drive = m_session.DriveBit();
        }
        if (text != nullptr) {
            std::memcpy(text, kIceName, std::strlen(kIceName) + 1);
        }
        return result;
    });
}

HRESULT C_WIce::QueryDriverId(int32_t, int32_t* out) {
    WICE_TRACE("QueryDriverId");
    if (out == nullptr) {
        return E_FAIL;
    }
    *out = kDriverId;
    return S_OK;
}

// Kind 6 starts the program through the open session and is refused while a runner is active. Kind
// 44 works apart from the session, with a box object of its own. Other kinds give E_FAIL.
HRESULT C_WIce::Run(uint16_t kind, int32_t) {
    return Guard("Run", __FILE__, __LINE__, [&]() -> HRESULT {
        if (kind == 6) {
            if (!BoxOpen() || m_session.RunnerActive()) {
                return E_FAIL;
            }
            return m_session.Go();
        }
        if (kind == 44) {
            // A temporary object on the same bus finds, opens and closes the box itself, so no
            // earlier OpenIce is needed for this.
            CUsbMscIceK210 second(nullptr, C_PcToIce::kSettingsFile, m_moduleFolder + "/");
            second.SetScsiBus(m_bus);
            HRESULT result = E_FAIL;
            try {
                second.OpenDevice(second.FindIce(), 0);
                // FreeRun is sent only to a box whose product text matches; another device leaves
                // the result at E_FAIL.
                if (second.ProductText() == C_PcToIce::kBoxProduct) {
                    second.FreeRun();
                    result = S_OK;
                }
            } catch (CUsbMscExcp& error) {
                m_session.Report(error, __FILE__, __LINE__);
                result = E_FAIL;
            }
            // Closing runs after a failure too. It has its own try, so trouble with closing does
            // not change the result already decided.
            try {
                second.CloseDevice();
            } catch (const CUsbMscExcp&) {
            }
            return result;
        }
        return E_FAIL;
    });
}

HRESULT C_WIce::SetMainWnd(HWND window) {
    WICE_TRACE("SetMainWnd");
    // The session, the history and the prompt each take the handle, so a new window has to reach
    // all three.
    m_session.SetMainWnd(window);
    m_history.SetMainWnd(window);
    m_prompt.SetWindow(window);
    // Without a window the driver's console answers, and decides nothing for the next run.
    m_session.SetPrompt(window != nullptr ? &m_prompt : nullptr);
    return S_OK;
}

HRESULT C_WIce::SetNotifyWnd(HWND window) {
    WICE_TRACE("SetNotifyWnd");
    m_session.SetNotifyWnd(window);
    return S_OK;
}

// Ends the object at once, however many interface pointers QueryInterface has handed out; none of
// them may be used afterwards.
HRESULT C_WIce::Release() {
    WICE_TRACE("Release");
    Destroy();
    return S_OK;
}

// Requires an object made with new, as CreateWIce does. The caller must not touch a member after
// this returns.
void C_WIce::Destroy() {
    delete this;
}

HRESULT C_WIce::CloseIce() {
    return Guard("CloseIce", __FILE__, __LINE__, [&]() -> HRESULT {
        int flag = 0;
        // A running program is stopped first. Halt's result is ignored, so a failed stop does not
        // keep the box from being closed.
        m_session.Halt(&flag);
        return m_session.Close();
    });
}

HRESULT C_WIce::NoOperation(int32_t) {
    return S_OK;
}

// Returns 1 for a box found and 0 for none or a failure. These are not HRESULT codes: 0 equals
// S_OK, so callers have to compare with 1. That is also why Guard, with its E_FAIL, is not used.
HRESULT C_WIce::ProbeIce() {
    try {
        return m_session.ProbeIce() ? 1 : 0;
    } catch (CUsbMscExcp& error) {
        m_session.Report(error, __FILE__, __LINE__);
    } catch (...) {
    }
    return 0;
}

// Takes entries 0 and 1; another index gives E_FAIL. A non-zero `clear` empties the whole table
// first, other entries included, and does so even if the index is then refused. The table keeps
// the new entry when no box is open to receive it.
HRESULT C_WIce::SetHWBreakPointEx(int32_t index, int32_t enable, int32_t bank, int32_t offset, int32_t,
                                  int32_t clear) {
    return Guard("SetHWBreakPointEx", __FILE__, __LINE__, [&]() -> HRESULT {
        if (clear != 0) {
            m_breaks.Reset();
        }
        // Bank 2 and offset 0x8010 make 0x28010. Bits beyond 8 for the bank and 16 for the offset
        // are dropped.
        const DWORD address = (static_cast<DWORD>(bank) & 0xFF) << 16 | (static_cast<DWORD>(offset) & 0xFFFF);
        if (m_breaks.SetDataEntry(index, enable != 0, address, 0, C_HWBreakTable::kOpcodeRead, 0xF9) == 0) {
            return E_FAIL;
        }
        return SetHWBreakToIce();
    });
}

// Sends entries 0 to 3, enabled or not, and the enable word last, so a comparator is switched on
// only once its address is in place. A failed entry ends the call before the enable word goes out.
HRESULT C_WIce::SetHWBreakToIce() {
    if (!BoxOpen()) {
        return E_FAIL;
    }
    for (int index = 0; index < 2; ++index) {
        bool enable = false;
        DWORD address = 0;
        BYTE data = 0;
        BYTE kind = 0;
        BYTE mask = 0;
        m_breaks.GetDataEntry(index, &enable, &address, &data, &kind, &mask);
        // The table holds bank addresses and the session takes linear ones, hence the conversion.
        // The enable flag read above is not sent here, since the bits go together in the word.
        if (m_session.SetSingleTimeHWBreakPoint(static_cast<BYTE>(index), Linear(address), data, kind,
                                                mask) != S_OK) {
            return E_FAIL;
        }
    }
    for (int index = 2; index < 4; ++index) {
        bool enable = false;
        DWORD address = 0;
        BYTE count = 0;
        m_breaks.GetCountEntry(index, &enable, &address, &count);
        if (m_session.SetMultiTimeHWBreakPoint(static_cast<BYTE>(index), Linear(address), count) != S_OK) {
            return E_FAIL;
        }
    }
    return ManageHWBreak(m_breaks.EnableWord());
}

HRESULT C_WIce::ManageHWBreak(DWORD enableWord) {
    // The condition bits stay in the table; the box takes the entries' bits only.
    return m_session.EnableHWBreakPoint(static_cast<WORD>(enableWord & 0xFFFF));
}

// Returns E_FAIL for a failed check and 1 for other outcomes, not S_OK.
HRESULT C_WIce::UpgradeFirmware() {
    // A question nobody answered decides nothing for the next run, as in a console run: the
    // session keeps a No of the window, so the setting it wrote for the console's No is undone.
    std::string settings;
    std::optional<std::string> flag;
    if (m_session.Ice() != nullptr) {
        settings = m_session.Ice()->SettingsPath();
        // Read before the check can change it. An empty optional records that the key was absent.
        flag = platform::PrivateProfile(settings).Read("K210", "UpgradeFWFlag");
    }
    // The count is compared afterwards: a change means that the console answered at least one
    // question.
    const int consoleAnswers = m_prompt.ConsoleAnswers();
    const HRESULT result = m_session.CheckFirmware() == E_FAIL ? E_FAIL : 1;
    if (!settings.empty() && m_prompt.ConsoleAnswers() != consoleAnswers) {
        // A null value deletes the key, which brings back the state in which it was absent.
        WritePrivateProfileStringA("K210", "UpgradeFWFlag", flag ? flag->c_str() : nullptr, settings.c_str());
    }
    return result;
}

// ---------------------------------------------------------------- I_WIce2

HRESULT C_WIce::GetIceInfo(void** info) {
    // Refreshes the two id bytes, lowest first (0x0210 is stored as 10 02), and clears the
    // counters. The pointer handed out leads into this object: it ends with the object, and the
    // next call overwrites its bytes. It is null after a failure, and OpenIce passes no pointer at
    // all because it wants just the check.
    return Guard("GetIceInfo", __FILE__, __LINE__, [&]() -> HRESULT {
        if (info != nullptr) {
            *info = nullptr;
        }
        if (m_session.Ice() == nullptr) {
            return E_FAIL;
        }
        const WORD value = m_session.Ice()->ReadId();
        m_infoBlock[0] = static_cast<BYTE>(value);
        m_infoBlock[1] = static_cast<BYTE>(value >> 8);
        m_counters[0] = m_counters[1] = 0;
        if (info != nullptr) {
            *info = m_infoBlock;
        }
        return S_OK;
    });
}

// Joins bank and offset as plain high and low words: bank 2 and offset 0x8010 give 0x28010. The
// bank limit of 4095 keeps the result within 28 bits, so it cannot be mistaken for the -1 left by
// a range error.
HRESULT C_WIce::MakeAddress(int32_t bank, int32_t offset, int32_t* out) {
    WICE_TRACE("MakeAddress");
    if (out == nullptr) {
        return E_FAIL;
    }
    *out = -1;
    if (bank < 0 || bank > 4095 || offset < 0 || offset > 0xFFFF) {
        return E_FAIL;
    }
    *out = bank << 16 | offset;
    return S_OK;
}

// The inverse of MakeAddress, a plain split at bit 16. Despite the parameter's name it does not
// use the 0x8000-byte banks of Linear. Both outputs are -1 after a range error.
HRESULT C_WIce::SplitAddress(int32_t linear, int32_t* bank, int32_t* offset) {
    WICE_TRACE("SplitAddress");
    if (bank == nullptr || offset == nullptr) {
        return E_FAIL;
    }
    *bank = -1;
    *offset = -1;
    if (linear < 0 || linear > 0xFFFFFFF) {
        return E_FAIL;
    }
    *bank = linear >> 16 & 0xFFF;
    *offset = linear & 0xFFFF;
    return S_OK;
}

// The distance has no sign and counts in joined addresses: bank 1 offset 0x10 and bank 0 offset
// 0xFFF0 are 0x10010 - 0xFFF0 = 0x20 apart. Banks stop at 255 here, not at 4095 as in MakeAddress.
HRESULT C_WIce::AddressDistance(int32_t bankA, int32_t offsetA, int32_t bankB, int32_t offsetB,
                                int32_t* out) {
    WICE_TRACE("AddressDistance");
    if (out == nullptr) {
        return E_FAIL;
    }
    *out = -1;
    if (bankA < 0 || bankA >= 256 || bankB < 0 || bankB >= 256 || offsetA < 0 || offsetA > 0xFFFF ||
        offsetB < 0 || offsetB > 0xFFFF) {
        return E_FAIL;
    }
    const int32_t a = bankA << 16 | offsetA;
    const int32_t b = bankB << 16 | offsetB;
    *out = a > b ? a - b : b - a;
    return S_OK;
}

// As AddressDistance, for addresses already joined; both have to fit in 24 bits.
HRESULT C_WIce::LinearDistance(int32_t linearA, int32_t linearB, int32_t* out) {
    WICE_TRACE("LinearDistance");
    if (out == nullptr) {
        return E_FAIL;
    }
    *out = -1;
    if (linearA < 0 || linearA > 0xFFFFFF || linearB < 0 || linearB > 0xFFFFFF) {
        return E_FAIL;
    }
    *out = linearA > linearB ? linearA - linearB : linearB - linearA;
    return S_OK;
}

HRESULT C_WIce::AddressAdd(int32_t bank, int32_t offset, int32_t length, int32_t* outBank,
                           int32_t* outOffset) {
    WICE_TRACE("AddressAdd");
    if (outBank == nullptr || outOffset == nullptr) {
        return E_FAIL;
    }
    *outBank = -1;
    *outOffset = -1;
    if (bank < 0 || bank >= 256 || offset < 0 || offset > 0xFFFF) {
        return E_FAIL;
    }
    // Added in 64 bits, so a large length cannot overflow. A carry moves into the bank: bank 0
    // offset 0xFFF0 plus 0x20 gives bank 1 offset 0x10. A negative length steps back.
    const int64_t sum = int64_t{bank << 16 | offset} + length;
    if (sum < 0 || sum > 0xFFFFFF) {
        return E_FAIL;
    }
    *outBank = static_cast<int32_t>(sum >> 16);
    *outOffset = static_cast<int32_t>(sum & 0xFFFF);
    return S_OK;
}

HRESULT C_WIce::LinearAdd(int32_t linear, int32_t length, int32_t* out) {
    WICE_TRACE("LinearAdd");
    if (out == nullptr) {
        return E_FAIL;
    }
    *out = -1;
    const int64_t sum = int64_t{linear} + length;
    // The start is checked besides the sum, because -1 plus 2 would otherwise pass as 1.
    if (linear < 0 || sum < 0 || sum > 0xFFFFFF) {
        return E_FAIL;
    }
    *out = static_cast<int32_t>(sum);
    return S_OK;
}

// ---------------------------------------------------------------- I_WIce_ICP

HRESULT C_WIce::SetProgressSink(I_MsgHandler* sink) {
    WICE_TRACE("SetProgressSink");
    // A null is refused, so a sink once set can be replaced but not removed. It has to stay alive
    // while calls report to it.
    if (sink == nullptr) {
        return E_FAIL;
    }
    m_sink = sink;
    return S_OK;
}

// The address counts from the start of the code flash. The end text and full progress are sent
// after a refused or failed erase as well, so only the return value tells success.
HRESULT C_WIce::EraseFlash(uint32_t address, uint32_t length) {
    return Guard("EraseFlash", __FILE__, __LINE__, [&]() -> HRESULT {
        Text("Start Flash Erase...");
        Progress(0.0);
        // The range is judged against the chip before the first page is erased.
        const std::string fault = RangeFault("EraseFlash", address, length, CodeFlashSize());
        if (!fault.empty()) {
            GetAppLogger()->LogAt("C_WIce: %s", 1, __FILE__, __LINE__, fault.c_str());
        }
        const HRESULT result = fault.empty() ? m_session.EraseRange(address, length) : E_FAIL;
        Text("End Flash Erase...");
        Progress(1.0);
        return result;
    });
}

// As with EraseFlash, the closing text does not mean success; the return value does.
HRESULT C_WIce::EraseWholeChip() {
    return Guard("EraseWholeChip", __FILE__, __LINE__, [&]() -> HRESULT {
        Text("Start Whole Chip Erase...");
        Progress(0.0);
        const HRESULT result = m_session.ChipErase(0);
        Text("End Whole Chip Erase...");
        Progress(1.0);
        return result;
    });
}

// The offset counts from the code flash base, which is added for the box. Null data is accepted
// only with length 0. After a failure the flash holds the chunks written before it.
HRESULT C_WIce::WriteAPROM(const uint8_t* data, uint32_t offset, uint32_t length) {
    return Guard("WriteAPROM", __FILE__, __LINE__, [&]() -> HRESULT {
        const DWORD base = ChipProp().dwCodeFlashBase + offset;
        const std::string fault =
            data == nullptr && length != 0 ? "WriteAPROM: no data" : RangeFault("WriteAPROM", offset, length, CodeFlashSize());
        return Chunked(fault, length, kAprChunk, "Start Writing APROM", "Writing APROM Fail", "Writing APROM OK",
                       [&](uint32_t position, uint32_t n) {
                           // The end address is the last byte, not one past it: 0x200 bytes at
                           // 0x1000 run to 0x11FF. Chunked steps have at least one byte, so the
                           // end is not below the start.
                           return m_session.WriteCode(base + position, base + position + n - 1,
                                                      data + position, 0, 0);
                       });
    });
}

// The mirror of WriteAPROM, with the same offsets. The buffer has to hold `length` bytes, and
// after a failure its first part may already be filled.
HRESULT C_WIce::ReadAPROM(uint8_t* destination, uint32_t offset, uint32_t length) {
    return Guard("ReadAPROM", __FILE__, __LINE__, [&]() -> HRESULT {
        const DWORD base = ChipProp().dwCodeFlashBase + offset;
        const std::string fault = destination == nullptr && length != 0
                                      ? "ReadAPROM: no buffer"
                                      : RangeFault("ReadAPROM", offset, length, CodeFlashSize());
        return Chunked(fault, length, kAprChunk, "Start Reading APROM", "Reading APROM Fail", "Reading APROM OK",
                       [&](uint32_t position, uint32_t n) {
                           return m_session.ReadCode(base + position, base + position + n - 1,
                                                     destination + position, 0);
                       });
    });
}

// The pointer handed out leads into m_codeBuffer, which this object owns: the next successful load
// or the object's end makes it invalid. After a failure the outputs are left untouched.
HRESULT C_WIce::LoadCodeFile(const char* path, uint8_t** data, uint32_t* length) {
    return Guard("LoadCodeFile", __FILE__, __LINE__, [&]() -> HRESULT {
        if (path == nullptr || data == nullptr || length == nullptr) {
            return E_FAIL;
        }
        // Each file is read once, whole, through the one input open: a FIFO, device or folder is
        // refused at once, and an object is handed out only when it is whole.
        const std::string lower = Lower(path);
        // The type is looked for anywhere in the path, without regard to case, and ".obj" is tried
        // first: "A.OBJ.bin" is read as an object file.
        if (Contains(lower, ".obj")) {
            C_CodeFile file;
            file.Open(path);
            if (const std::string fault = file.WholeObjectFault(); !fault.empty()) {
                GetAppLogger()->LogAt("C_WIce::LoadCodeFile: %s", 1, __FILE__, __LINE__, fault.c_str());
                return E_FAIL;
            }
            m_codeBuffer.assign(file.GetCode(), file.GetCode() + file.GetCodeLength());
        } else if (Contains(lower, ".bin")) {
            std::string bytes;
            std::string error;
            if (platform::ReadWholeFile(path, bytes, &error, platform::kImageInputLimit) != platform::ReadStatus::Ok) {
                GetAppLogger()->LogAt("C_WIce::LoadCodeFile: %s", 1, __FILE__, __LINE__,
                                      error.empty() ? path : error.c_str());
                return E_FAIL;
            }
            m_codeBuffer.assign(bytes.begin(), bytes.end());
        } else {
            return E_FAIL;
        }
        *data = m_codeBuffer.data();
        *length = static_cast<uint32_t>(m_codeBuffer.size());
        return S_OK;
    });
}

// Hands out the info block of an object file, and refuses a file that has none. The bytes go into
// a buffer separate from LoadCodeFile's, so the code pointer from there stays valid; the next
// successful call here replaces the block.
HRESULT C_WIce::CheckObjFile(const char* path, uint8_t** data, uint32_t* length) {
    return Guard("CheckObjFile", __FILE__, __LINE__, [&]() -> HRESULT {
        if (path == nullptr || data == nullptr || length == nullptr || !Contains(Lower(path), ".obj")) {
            return E_FAIL;
        }
        C_CodeFile file;
        file.Open(path);
        if (const std::string fault = file.WholeObjectFault(); !fault.empty()) {
            GetAppLogger()->LogAt("C_WIce::CheckObjFile: %s", 1, __FILE__, __LINE__, fault.c_str());
            return E_FAIL;
        }
        if (file.GetInfoBlock() == nullptr || file.GetInfoBlockLength() == 0) {
            return E_FAIL;
        }
        m_trailerBuffer.assign(file.GetInfoBlock(), file.GetInfoBlock() + file.GetInfoBlockLength());
        *data = m_trailerBuffer.data();
        *length = static_cast<uint32_t>(m_trailerBuffer.size());
        return S_OK;
    });
}

// Fills 4 bytes of the destination; the end address is inclusive.
HRESULT C_WIce::ReadConfigWord(uint8_t* destination) {
    return Guard("ReadConfigWord", __FILE__, __LINE__, [&]() -> HRESULT {
        if (destination == nullptr) {
            return E_FAIL;
        }
        return m_session.ReadCode(kConfigAddress, kConfigAddress + 3, destination, 2);
    });
}

HRESULT C_WIce::WriteConfigWord(uint32_t value) {
    return Guard("WriteConfigWord", __FILE__, __LINE__, [&]() -> HRESULT {
        // Split by shifts, so the order does not depend on the host: 0x12345678 is written as 78
        // 56 34 12.
        const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                               static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
        return m_session.WriteCode(kConfigAddress, kConfigAddress + 3, bytes, 0, 2);
    });
}

HRESULT C_WIce::TransferRamBlock(uint8_t* destination) {
    return Guard("TransferRamBlock", __FILE__, __LINE__, [&]() -> HRESULT {
        if (destination == nullptr) {
            return E_FAIL;
        }
        // The address is passed relative to the chip's SFR base: a base of 0xF00 would give 0xD0.
        // The destination receives 4 bytes.
        return m_session.SfrUpload(kProductIdAddress - ChipProp().dwSfrBase, destination, 4);
    });
}

HRESULT C_WIce::ReadChipId(int32_t* id) {
    return Guard("ReadChipId", __FILE__, __LINE__, [&]() -> HRESULT {
        if (id == nullptr) {
            return E_FAIL;
        }
        WORD value = 0;
        const HRESULT result = m_session.ReadChipId(&value);
        // The output is written on success only, so the caller's earlier value survives a failure.
        if (result == S_OK) {
            *id = value;
        }
        return result;
    });
}

// What comes back is the SPI flash id, as SpiFlashSize reads it, and no state of the box. The
// output is written on success only.
HRESULT C_WIce::GetIceState(int32_t* spiId) {
    return Guard("GetIceState", __FILE__, __LINE__, [&]() -> HRESULT {
        if (spiId == nullptr) {
            return E_FAIL;
        }
        DWORD value = 0;
        const HRESULT result = m_session.GetSpiId(&value);
        if (result == S_OK) {
            *spiId = static_cast<int32_t>(value);
        }
        return result;
    });
}

HRESULT C_WIce::NotImplemented12() {
    return Guard("NotImplemented12", __FILE__, __LINE__,
                 []() -> HRESULT { throw std::logic_error("The method or operation is not implemented."); });
}

HRESULT C_WIce::NotImplemented13() {
    return Guard("NotImplemented13", __FILE__, __LINE__,
                 []() -> HRESULT { throw std::logic_error("The method or operation is not implemented."); });
}

HRESULT C_WIce::WriteSPIFlash(const uint8_t* data, uint32_t address, uint32_t length) {
    return Guard("WriteSPIFlash", __FILE__, __LINE__, [&]() -> HRESULT {
        // Length 0 is sorted out before SpiRangeFault, which would ask the box for its flash id.
        // Such a call reports success without a command from this method.
        const std::string fault = data == nullptr && length != 0 ? "WriteSPIFlash: no data"
                                  : length == 0                    ? std::string()
                                                                   : SpiRangeFault("WriteSPIFlash", address, length);
        return Chunked(fault, length, kSpiChunk, "Start Writing SPI Flash", "Writing SPI Flash Fail",
                       "Writing SPI Flash OK", [&](uint32_t position, uint32_t n) {
                           // The address counts from the start of the SPI flash, with no base
                           // added. The range check keeps the 32-bit sum from wrapping.
                           return m_session.SpiFlashWrite(data + position, n, address + position);
                       });
    });
}

HRESULT C_WIce::ReadSPIFlash(uint8_t* destination, uint32_t address, uint32_t length) {
    return Guard("ReadSPIFlash", __FILE__, __LINE__, [&]() -> HRESULT {
        // The same order of checks as in WriteSPIFlash: the buffer, then the empty length, then
        // the size asked from the flash.
        const std::string fault = destination == nullptr && length != 0 ? "ReadSPIFlash: no buffer"
                                  : length == 0                           ? std::string()
                                                                          : SpiRangeFault("ReadSPIFlash", address, length);
        return Chunked(fault, length, kSpiChunk, "Start Reading SPI Flash", "Reading SPI Flash Fail",
                       "Reading SPI Flash OK", [&](uint32_t position, uint32_t n) {
                           return m_session.SpiFlashRead(destination + position, n, address + position);
                       });
    });
}

HRESULT C_WIce::EnterICPMode() {
    return Guard("EnterICPMode", __FILE__, __LINE__, [&]() -> HRESULT {
        // The bypass comes first, and the box object is tested after it, since the next line uses
        // it.
        if (m_session.EnterBypassMode() == 0 || m_session.Ice() == nullptr) {
            return E_FAIL;
        }
        m_session.Ice()->SetIsck1(download::kIcpIsck);
        return S_OK;
    });
}

HRESULT C_WIce::LeaveICPMode() {
    return Guard("LeaveICPMode", __FILE__, __LINE__, [&]() -> HRESULT {
        if (m_session.Ice() == nullptr) {
            return E_FAIL;
        }
        // EnterICPMode in reverse: the ICE setting is sent before the return to ICE mode, and it
        // stays set if that return fails.
        m_session.Ice()->SetIsck1(download::kIceIsck);
        return m_session.ReturnToIceMode() != 0 ? S_OK : E_FAIL;
    });
}

// Opens the ICP writer just long enough to check its firmware, then closes it again, so S_OK does
// not leave it open.
HRESULT C_WIce::OpenICP(const char*) {
    return Guard("OpenICP", __FILE__, __LINE__, [&]() -> HRESULT {
        m_session.SetVariant(1);
        // Set before the check, because the note picks its warning line when it opens.
        m_msgDlg.SetIcpFlag(true);
        HRESULT result = m_session.OpenForIcp();
        if (result == S_OK) {
            // The check reports its own failure; the result is the open's.
            UpgradeFirmware();
            m_session.Close();
        }
        return result;
    });
}

// Needs the session's box object. The version is written on success only.
HRESULT C_WIce::GetICPInfo(int32_t* version) {
    return Guard("GetICPInfo", __FILE__, __LINE__, [&]() -> HRESULT {
        if (version == nullptr || m_session.Ice() == nullptr) {
            return E_FAIL;
        }
        DWORD value = 0;
        const HRESULT result = m_session.ReadVersion(&value, nullptr);
        if (result == S_OK) {
            *version = static_cast<int32_t>(value);
        }
        return result;
    });
}

// `requestFlag` goes both ways: it is handed to the probe as its starting flag and takes back what
// the probe left. A failed probe sets the other four outputs to 0 and leaves this one alone. The
// version is read only when a box was found and is 0 otherwise.
HRESULT C_WIce::ProbeICP(int32_t* boxFound, int32_t* boardFound, uint32_t* firmwareVersion, uint32_t* chipId,
                         int32_t* requestFlag) {
    return Guard("ProbeICP", __FILE__, __LINE__, [&]() -> HRESULT {
        if (boxFound == nullptr || boardFound == nullptr || firmwareVersion == nullptr || chipId == nullptr ||
            requestFlag == nullptr) {
            return E_FAIL;
        }
        bool found = false;
        bool known = false;
        DWORD id = 0;
        bool first = *requestFlag != 0;
        if (m_session.ProbeIcp(&found, &known, &id, &first) != S_OK) {
            *boxFound = 0;
            *boardFound = 0;
            *firmwareVersion = 0;
            *chipId = 0;
            return E_FAIL;
        }
        *boxFound = found ? 1 : 0;
        *boardFound = known ? 1 : 0;
        *firmwareVersion = found ? m_session.BoxVersion() : 0;
        *chipId = id;
        *requestFlag = first ? 1 : 0;
        return S_OK;
    });
}

// Passes 0 for `clear`, so the other entries stay. The same index limit of 0 and 1 applies.
HRESULT C_WIce::ICPSetHWBreakPoint(int32_t index, int32_t enable, int32_t bank, int32_t offset) {
    return SetHWBreakPointEx(index, enable, bank, offset, 0, 0);
}

HRESULT C_WIce::UploadRamAndRegisters(uint8_t* destination, uint32_t address, uint32_t length) {
    return Guard("UploadRamAndRegisters", __FILE__, __LINE__, [&]() -> HRESULT {
        if (destination == nullptr) {
            return E_FAIL;
        }
        // Address and length are cut to 16 bits, so both have to be at most 0xFFFF.
        return m_session.UploadUCRamAndFunctionRegister(static_cast<WORD>(address), static_cast<WORD>(length),
                                                        destination);
    });
}

HRESULT C_WIce::WriteBytes(const uint8_t* data, uint32_t address, uint32_t length) {
    return Guard("WriteBytes", __FILE__, __LINE__, [&]() -> HRESULT {
        if (data == nullptr && length != 0) {
            return E_FAIL;
        }
        for (uint32_t i = 0; i < length; ++i) {
            // The address stays within 16 bits, so the byte after 0xFFFF goes to 0. A failed byte
            // ends the call with the earlier ones written.
            if (m_session.WriteRegister(static_cast<WORD>((address + i) & 0xFFFF), data[i], false) != S_OK) {
                return E_FAIL;
            }
        }
        return S_OK;
    });
}

HRESULT C_WIce::ReadConfigBlock(uint8_t* destination, int32_t* n) {
    return Guard("ReadConfigBlock", __FILE__, __LINE__, [&]() -> HRESULT {
        // At least 1 is required: it makes the cast below sound and keeps the inclusive end
        // address from falling below the start. The count is read but not written back.
        if (destination == nullptr || n == nullptr || *n < 1) {
            return E_FAIL;
        }
        // The configuration bytes end where the box's flash addresses do.
        if (const std::string fault = RangeFault("ReadConfigBlock", 0, static_cast<uint32_t>(*n), kConfigBlockSize);
            !fault.empty()) {
            GetAppLogger()->LogAt("C_WIce: %s", 1, __FILE__, __LINE__, fault.c_str());
            return E_FAIL;
        }
        return m_session.ReadCode(kConfigAddress, kConfigAddress + static_cast<DWORD>(*n) - 1, destination,
                                  2);
    });
}

HRESULT C_WIce::WriteConfigBlock(const uint8_t* data, int32_t* n) {
    return Guard("WriteConfigBlock", __FILE__, __LINE__, [&]() -> HRESULT {
        // The same limits as in ReadConfigBlock: a count from 1 up to the block's size, refused
        // before a byte is written.
        if (data == nullptr || n == nullptr || *n < 1) {
            return E_FAIL;
        }
        // The configuration bytes end where the box's flash addresses do.
        if (const std::string fault = RangeFault("WriteConfigBlock", 0, static_cast<uint32_t>(*n), kConfigBlockSize);
            !fault.empty()) {
            GetAppLogger()->LogAt("C_WIce: %s", 1, __FILE__, __LINE__, fault.c_str());
            return E_FAIL;
        }
        return m_session.WriteCode(kConfigAddress, kConfigAddress + static_cast<DWORD>(*n) - 1, data, 0, 2);
    });
}
