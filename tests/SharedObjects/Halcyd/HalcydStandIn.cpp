// Stand-in for the emulator driver ("Halcyd.so"): answers from a script in the simulation folder,
// keeps a chip memory there that every process sees, records every call, Sends its scripted
// questions to the host's main window and drives the host's progress sink. The files are described
// in Sim/FORMAT.md ("The stand-in emulator driver").
#include "I_WIce.h"
#include "Platform/PrivateProfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Plays the part of an emulator driver for a host program, with results taken from a script and
// chip contents kept in files. LoadWIce hands out a StandInDriver, which owns a Script and a
// Memory; the host then reaches its three interfaces through QueryInterface and ends with Release.
// A call is first written to the log, where the script may hold it, and then fails or goes on to
// the memory, the progress sink or the host's window. The main window has to be set before an open
// call whose questions should reach it, and the sink before a transfer whose progress matters.
// Processes that share a simulation folder share the log and the chip, while sink, window and chip
// name belong to one driver object.
constexpr uint32_t kConfigAddress = 0x200000;
constexpr uint32_t kConfigSize = 256;
// Has to stay a power of two, because Modify turns an address into an offset by masking with this
// size minus one.
constexpr uint32_t kRamSize = 0x10000;
// The chunk sizes set how often a transfer reports progress. With the default APROM size of
// 0x20000 a full read is one chunk, while the default SPI flash of 0x100000 takes 64.
constexpr uint32_t kAPROMChunk = 0x20000;
constexpr uint32_t kSPIChunk = 0x4000;

// The environment is asked on each call, and an unset variable gives an empty string. Empty means
// no simulation: Record writes nothing, Script answers with empty texts and Memory refuses every
// access.
std::string SimFolder() {
    const char* folder = std::getenv("FLASHPRESS_SIM");
    return folder != nullptr ? folder : "";
}

// Taking each character as unsigned char matters: std::tolower is undefined for negative values
// other than EOF, which a plain char above 0x7F can become.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Base 0 lets the script write decimal, 0x hexadecimal or, with a leading 0, octal. One K or M
// straight after the digits scales the value: "64K" gives 65536 and "1M" gives 1048576. The
// fallback serves empty text alone; text that doesn't start with a number gives 0.
uint32_t Number(const std::string& text, uint32_t fallback) {
    if (text.empty()) {
        return fallback;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (end != nullptr && (*end == 'K' || *end == 'k')) {
        value *= 1024;
    } else if (end != nullptr && (*end == 'M' || *end == 'm')) {
        value *= 1024 * 1024;
    }
    return static_cast<uint32_t>(value);
}

std::vector<uint8_t> HexBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    // The added blank closes the last run of digits, which would otherwise be left in `digits` and
    // lost.
    for (const char c : text + " ") {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (!digits.empty()) {
            // Each run of hex digits makes one byte, whatever separates the runs, so "EF 40 14"
            // gives three bytes. A run longer than two digits keeps its low byte: "1234" gives
            // 0x34. A 0x prefix splits in two, because x is no hex digit: "0x12" gives 0x00 and
            // 0x12.
            bytes.push_back(static_cast<uint8_t>(std::strtoul(digits.c_str(), nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

// The script: <folder>/halcyd.ini.
class Script {
public:
    Script() : m_profile(SimFolder().empty() ? std::string() : SimFolder() + "/halcyd.ini") {
        std::string list = Text("Driver", "Fail");
        // Commas become blanks so that one separator is left to look for. "ReadAPROM, EraseFlash"
        // then holds two blanks in a row; the empty piece between them has end equal to at and is
        // skipped.
        std::replace(list.begin(), list.end(), ',', ' ');
        size_t at = 0;
        while (at < list.size()) {
            const size_t end = std::min(list.find(' ', at), list.size());
            if (end > at) {
                // Names are stored in lower case and Fails lowers its argument too, so the script
                // may spell an operation in any case.
                m_failures.insert(Lower(list.substr(at, end - at)));
            }
            at = end + 1;
        }
    }
    std::string Text(const char* section, const std::string& key) const {
        // Without a simulation folder the profile has no file name, and the read is left out
        // altogether. A missing key and an empty value look the same to callers: both come back as
        // "".
        if (m_profile.File().empty()) {
            return {};
        }
        return m_profile.Read(section, key).value_or("");
    }
    uint32_t Value(const char* section, const std::string& key, uint32_t fallback) const {
        return Number(Text(section, key), fallback);
    }
    bool Fails(const char* operation) const { return m_failures.count(Lower(operation)) != 0; }

    // `[Driver] Hold = <slot>[#<n>] [ms]`: the n-th call of the slot in this process (without n,
    // each one) is recorded and then waits, before it is answered, while state/halcyd/held exists,
    // at most ms (default 60000), after which the driver removes the file. A test stops the run
    // with the slot in hand as the boxes' `hold` rule lets it.
    void HoldIfAsked(const char* operation) const {
        // Example: "WriteAPROM#2 5000" has its blank at 12 and its mark at 10, so the slot is
        // WriteAPROM, n is 2 and the limit 5000 ms. With no blank or no mark, find gives npos and
        // substr takes the whole rest.
        const std::string rule = Text("Driver", "Hold");
        if (rule.empty()) {
            return;
        }
        const size_t blank = rule.find(' ');
        const std::string slot = rule.substr(0, blank);
        const size_t mark = slot.find('#');
        if (Lower(slot.substr(0, mark)) != Lower(operation)) {
            return;
        }
        // Per process: a slot's calls are counted from the process's first.
        static std::map<std::string, uint32_t> calls;
        // The map is static because Record builds a new Script for each line; a count kept in the
        // object would start at 1 every time. Calls are counted after the slot has matched, so
        // other slots don't advance n.
        const uint32_t call = ++calls[Lower(operation)];
        if (mark != std::string::npos && Number(slot.substr(mark + 1), 0) != call) {
            return;
        }
        const uint32_t limit = blank == std::string::npos ? 60000 : Number(rule.substr(blank + 1), 60000);
        const std::string folder = SimFolder() + "/state/halcyd";
        ::mkdir((SimFolder() + "/state").c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        const std::string held = folder + "/held";
        // The file's existence is the whole signal, so the descriptor is closed at once. If the
        // file can't be made, the first stat fails and the call goes on without waiting.
        const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
        struct stat info {};
        // Waits in steps of 10 ms and looks for the file before each one. The limit counts the
        // requested pauses and not a clock, so the real wait can run somewhat longer. Removing the
        // file from outside lets the call go on at the next look.
        for (uint32_t waited = 0; waited < limit && ::stat(held.c_str(), &info) == 0; waited += 10) {
            const timespec pause{0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        ::unlink(held.c_str());
    }

private:
    platform::PrivateProfile m_profile;
    std::set<std::string> m_failures;
};

// Appends one line to <folder>/halcyd.log with one write, so processes never mix their lines; then
// holds the call when the script asks for it (its `Hold` rule).
void Record(const std::string& line) {
    // The hold at the end happens inside this call. Methods record before they touch the chip
    // memory, so a held call has not changed anything there yet and does not keep the memory lock
    // from other processes.
    const std::string folder = SimFolder();
    if (folder.empty()) {
        return;
    }
    const int fd = ::open((folder + "/halcyd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const std::string text = line + "\n";
    // A failed write is ignored on purpose of the cast-free result: logging has no say in what the
    // driver answers.
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
    // Every recorded call may be the one a test holds: its slot is the line's first word.
    Script().HoldIfAsked(line.substr(0, line.find(' ')).c_str());
}

// Upper case digits without 0x or leading zeros, the form of the numbers in log lines: 0x1F00 is
// logged as "1F00". Eight digits and the terminator fit the buffer easily.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The chip memory: one file per region under <folder>/state/halcyd, made on first use, every access
// under a lock on the folder's lock file.
class Memory {
public:
    // The name serves as the file name under the state folder, so two regions must not share one.
    // The fill is what a region holds before anything has been written to it: 0xFF for flash and
    // configuration, 0x00 for RAM and the mode byte.
    struct Region {
        const char* name;
        uint32_t size;
        uint8_t fill;
    };

    // Reads the script while it is being built, so the Script passed in must already be complete.
    // The configuration bytes are kept aside and used when the configuration file is first made.
    explicit Memory(const Script& script)
        : m_folder(SimFolder().empty() ? std::string() : SimFolder() + "/state/halcyd"),
          m_initialConfig(HexBytes(script.Text("Driver", "Config"))) {
        m_aprom = {"aprom", script.Value("Driver", "AprSize", 0x20000), 0xFF};
        m_spi = {"spiflash", script.Value("Driver", "SpiSize", 0x100000), 0xFF};
    }

    const Region& APROM() const { return m_aprom; }
    const Region& SPIFlash() const { return m_spi; }
    static constexpr Region kConfig{"config", kConfigSize, 0xFF};
    static constexpr Region kRam{"ram", kRamSize, 0x00};
    static constexpr Region kMode{"icpmode", 1, 0x00};

    // A short read counts as a failure, just as a short write does below, so true means that all
    // the requested bytes were moved.
    bool Read(const Region& region, uint32_t offset, uint8_t* data, uint32_t length) {
        return Access(region, offset, length,
                      [&](int fd) { return ::pread(fd, data, length, offset) == length; });
    }
    // Bytes replace what was there, whatever it was; the erase that real flash needs before a
    // write is not modelled.
    bool Write(const Region& region, uint32_t offset, const uint8_t* data, uint32_t length) {
        return Access(region, offset, length,
                      [&](int fd) { return ::pwrite(fd, data, length, offset) == length; });
    }
    bool Fill(const Region& region, uint32_t offset, uint32_t length, uint8_t value) {
        const std::vector<uint8_t> bytes(length, value);
        return Write(region, offset, bytes.data(), length);
    }

private:
    template <class Use> bool Access(const Region& region, uint32_t offset, uint32_t length, Use&& use) {
        // The offset is checked first so that the subtraction can't wrap, and offset plus length
        // is never formed, since that sum could overflow. With a size of 0x20000, offset 0x1FFFF
        // and length 2 are refused because 2 is more than the 1 byte left.
        if (m_folder.empty() || offset > region.size || length > region.size - offset) {
            return false;
        }
        const std::string state = SimFolder() + "/state";
        ::mkdir(state.c_str(), 0755);
        ::mkdir(m_folder.c_str(), 0755);
        // The lock is taken before the region file is looked for. Otherwise two processes could
        // both find it missing, and the slower one would fill it over bytes the other had just
        // written. Reads need the exclusive lock as well, because a first read makes the file.
        const int lock = ::open((m_folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0) {
            return false;
        }
        ::flock(lock, LOCK_EX);
        bool done = false;
        const std::string path = m_folder + "/" + region.name + ".bin";
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        // A file is made when it does not exist; any other open error, such as missing rights,
        // ends in failure without touching it.
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            std::vector<uint8_t> initial(region.size, region.fill);
            // The configuration region starts with the script's Config bytes and is 0xFF beyond
            // them: four scripted bytes leave 252 filled ones. Later changes to Config have no
            // effect while the file exists, and bytes beyond the region's size are dropped.
            if (std::strcmp(region.name, kConfig.name) == 0) {
                std::copy_n(m_initialConfig.begin(), std::min<size_t>(m_initialConfig.size(), initial.size()),
                            initial.begin());
            }
            if (fd >= 0 &&
                ::pwrite(fd, initial.data(), initial.size(), 0) != static_cast<ssize_t>(initial.size())) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) {
            // A length of zero succeeds without calling `use`, though the region file has been
            // made by then. Closing the lock descriptor below releases the lock, so it has to come
            // after the access.
            done = length == 0 || use(fd);
            ::close(fd);
        }
        ::close(lock);
        return done;
    }

    std::string m_folder;
    std::vector<uint8_t> m_initialConfig;
    Region m_aprom{};
    Region m_spi{};
};

// One object answers through all three interfaces and keeps no reference count, so the pointers
// QueryInterface gives out all end with the one Release.
class StandInDriver final : public I_WIce, public I_WIce2, public I_WIce_ICP {
public:
    // m_memory reads m_script here, which works because m_script is declared before it; members
    // are built in the order of their declaration.
    explicit StandInDriver(std::string chipName) : m_chipName(std::move(chipName)), m_memory(m_script) {}

    // I_WIce
    HRESULT QueryInterface(int32_t type, void** out) override {
        // Recorded ahead of the argument check, so a call with a null pointer shows in the log
        // too. Other methods keep the same order for the same reason.
        const bool fails = Fails("QueryInterface", "QueryInterface " + std::to_string(type));
        if (out == nullptr) {
            return E_FAIL;
        }
        *out = nullptr;
        if (fails) {
            return E_FAIL;
        }
        // Each cast picks the matching base part of the object. The bases have their own
        // addresses, so passing plain `this` through void* would give the host a wrong method
        // table.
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
            return E_FAIL;
        }
    }
    HRESULT DownloadFile(HWND, const char*, const char*, uint32_t, int32_t, int32_t) override {
        return Unused("DownloadFile");
    }
    HRESULT GetExtFlags(uint16_t*) override { return Unused("GetExtFlags"); }
    HRESULT GetExtInfo(int32_t, void*) override { return Unused("GetExtInfo"); }
    HRESULT GetICEMapping(uint8_t**, int32_t*) override { return Unused("GetICEMapping"); }
    HRESULT GetOption(int32_t*) override { return Unused("GetOption"); }
    HRESULT GetPC(int32_t*, int32_t*) override { return Unused("GetPC"); }
    HRESULT GetVersionString(char*) override { return Unused("GetVersionString"); }
    HRESULT IceConfig(HWND) override { return Unused("IceConfig"); }
    HRESULT LogOffHistory() override { return Unused("LogOffHistory"); }
    HRESULT LogOnHistory() override { return Unused("LogOnHistory"); }
    HRESULT MemoryBlockFill(int32_t, int32_t, int32_t*, const char*) override {
        return Unused("MemoryBlockFill");
    }
    HRESULT MemoryBlockRead(int32_t, int32_t, int32_t*, uint8_t*) override {
        return Unused("MemoryBlockRead");
    }
    HRESULT MemoryBlockWrite(int32_t, int32_t, int32_t*, const uint8_t*) override {
        return Unused("MemoryBlockWrite");
    }
    HRESULT MemoryRead(int32_t, int32_t, uint8_t*) override { return Unused("MemoryRead"); }
    HRESULT MemoryWrite(int32_t, int32_t, const uint8_t*) override { return Unused("MemoryWrite"); }
    HRESULT MemUpdate(int32_t, int32_t, int32_t, uint32_t) override { return Unused("MemUpdate"); }
    HRESULT Modify(const sIceWriteRequest* request) override {
        if (request == nullptr) {
            return Done("Modify null", false);
        }
        sIceWriteRequest copy;
        std::memcpy(&copy, request, sizeof copy);
        const std::string line = "Modify " + Hex(static_cast<uint32_t>(copy.id)) + " " +
                                 Hex(static_cast<uint32_t>(copy.address)) + " " +
                                 Hex(static_cast<uint32_t>(copy.value)) + " " + std::to_string(copy.width);
        if (Fails("Modify", line) || copy.width == 0 || copy.width > 8) {
            return E_FAIL;
        }
        // The value is laid out with its low byte first: 0x12345678 becomes 78 56 34 12. A
        // narrower write thus takes the low bytes.
        uint8_t bytes[4];
        const uint32_t value = static_cast<uint32_t>(copy.value);
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        }
        // Widths 1 to 8 become 1 to 4 bytes, rounded up: width 3 writes 2 bytes and width 8 writes
        // 4.
        const uint32_t count = (copy.width + 1u) / 2u;
        // Only the low 16 bits of the address count, so 0x20000010 lands at 0x10. A write that
        // would pass the end of the region is cut there and does not wrap: at 0xFFFE a width of 8
        // stores 2 bytes.
        const uint32_t address = static_cast<uint32_t>(copy.address) & (kRamSize - 1);
        return m_memory.Write(Memory::kRam, address, bytes, std::min(count, kRamSize - address)) ? S_OK
                                                                                                 : E_FAIL;
    }
    HRESULT OpenIce(const char* port, const char* chipName, char* text, int32_t* drive) override {
        // The name is taken over before the script's failure is looked at, so even a failed open
        // changes which [Probe.<chip>] section ProbeICP reads afterwards. A null name keeps the
        // earlier one.
        if (chipName != nullptr) {
            m_chipName = chipName;
        }
        if (Fails("OpenIce", std::string("OpenIce ") + (port != nullptr ? port : "null") + " " +
                                 (chipName != nullptr ? chipName : "null"))) {
            return E_FAIL;
        }
        // Questions are asked after the failure check, so an open that the script fails asks none.
        // Their answers go to the log and do not change the result.
        AskQuestions();
        // The caller's buffer needs room for four characters, the terminator included; both
        // outputs may be null.
        if (text != nullptr) {
            std::strcpy(text, "ICE");
        }
        if (drive != nullptr) {
            *drive = 0;
        }
        return S_OK;
    }
    HRESULT PureDownloadFile(HWND, const char*, uint32_t) override { return Unused("PureDownloadFile"); }
    HRESULT QueryDriverId(int32_t, int32_t* out) override {
        // Uses Record directly, so the script's Fail list has no influence on this call.
        Record("QueryDriverId");
        if (out == nullptr) {
            return E_FAIL;
        }
        *out = 74236;
        return S_OK;
    }
    HRESULT Reset() override { return Unused("Reset"); }
    HRESULT Restart() override { return Unused("Restart"); }
    HRESULT Run(uint16_t kind, int32_t option) override {
        return Fails("Run", "Run " + std::to_string(kind) + " " + std::to_string(option)) ? E_FAIL : S_OK;
    }
    HRESULT SetMainWnd(HWND window) override {
        Record(std::string("SetMainWnd ") + (window != nullptr ? "set" : "null"));
        // The handle is kept for AskQuestions, which runs inside OpenIce and OpenICP, so it has to
        // be set before either of them.
        m_mainWindow = window;
        return S_OK;
    }
    HRESULT SetMappingTableList(IIceTableList*) override { return Unused("SetMappingTableList"); }
    HRESULT SetNotifyWnd(HWND) override { return Unused("SetNotifyWnd"); }
    HRESULT SetPC(uint16_t, int32_t) override { return Unused("SetPC"); }
    HRESULT StepInto() override { return Unused("StepInto"); }
    HRESULT Stop() override { return Unused("Stop"); }
    HRESULT Terminate() override { return Unused("Terminate"); }
    HRESULT WriteCode(int32_t) override { return Unused("WriteCode"); }
    HRESULT Release() override {
        // The name is logged while the object still exists; after the delete no member may be
        // touched, and the constant result needs none. All interface pointers to this driver are
        // dead from here on.
        Record("Release " + m_chipName);
        delete this;
        return S_OK;
    }
    HRESULT SetIceFlag(int32_t) override { return Unused("SetIceFlag"); }
    HRESULT CloseIce() override { return Fails("CloseIce", "CloseIce") ? E_FAIL : S_OK; }
    HRESULT ModifyLineSrc(int32_t, int32_t, int32_t, int32_t) override { return Unused("ModifyLineSrc"); }
    HRESULT NoOperation(int32_t) override { return Unused("NoOperation"); }
    HRESULT ProbeIce() override { return Unused("ProbeIce"); }

    // I_WIce2: nothing a programming host needs.
    HRESULT DelBreakPoint(int32_t, int32_t, uint8_t*, int32_t*, int32_t) override {
        return Unused("DelBreakPoint");
    }
    HRESULT GetBreakInfo(int32_t*) override { return Unused("GetBreakInfo"); }
    HRESULT GetICEChipMode(int32_t*) override { return Unused("GetICEChipMode"); }
    HRESULT GetIceInfo(void**) override { return Unused("GetIceInfo"); }
    HRESULT InterMemUpdate() override { return Unused("InterMemUpdate"); }
    HRESULT LoadBreakConfig(const char*) override { return Unused("LoadBreakConfig"); }
    HRESULT RunDiagnostic(int32_t, int32_t) override { return Unused("RunDiagnostic"); }
    HRESULT SaveBreakConfig(const char*) override { return Unused("SaveBreakConfig"); }
    HRESULT SetBreakPoint(int32_t, int32_t, uint8_t*, int32_t*, int32_t) override {
        return Unused("SetBreakPoint");
    }
    HRESULT SetDisAsm(void*) override { return Unused("SetDisAsm"); }
    HRESULT StopDiagnostic() override { return Unused("StopDiagnostic"); }
    HRESULT StepIntoT() override { return Unused("StepIntoT"); }
    HRESULT StopWrite() override { return Unused("StopWrite"); }
    HRESULT DownloadToDemoBoardFlash(int32_t, int32_t, int32_t, int32_t) override {
        return Unused("DownloadToDemoBoardFlash");
    }
    HRESULT MemoryBlockFill(int32_t, int32_t, int32_t*, const char*, int32_t) override {
        // The overloads that take one more argument are logged with a 2 at the end, so the log and
        // the Hold rule can tell them from those of the first interface.
        return Unused("MemoryBlockFill2");
    }
    HRESULT MemoryBlockRead(int32_t, int32_t, int32_t*, uint8_t*, int32_t) override {
        return Unused("MemoryBlockRead2");
    }
    HRESULT MemoryBlockWrite(int32_t, int32_t, int32_t*, const uint8_t*, int32_t) override {
        return Unused("MemoryBlockWrite2");
    }
    HRESULT MemoryRead(int32_t, int32_t, uint8_t*, int32_t) override { return Unused("MemoryRead2"); }
    HRESULT MemoryWrite(int32_t, int32_t, const uint8_t*, int32_t) override { return Unused("MemoryWrite2"); }
    HRESULT MemUpdate(int32_t, int32_t, int32_t, uint32_t, int32_t) override { return Unused("MemUpdate2"); }
    HRESULT GetIceDebuggerInfo(int32_t*) override { return Unused("GetIceDebuggerInfo"); }
    HRESULT MakeAddress(int32_t, int32_t, int32_t*) override { return Unused("MakeAddress"); }
    HRESULT SplitAddress(int32_t, int32_t*, int32_t*) override { return Unused("SplitAddress"); }
    HRESULT AddressDistance(int32_t, int32_t, int32_t, int32_t, int32_t*) override {
        return Unused("AddressDistance");
    }
    HRESULT LinearDistance(int32_t, int32_t, int32_t*) override { return Unused("LinearDistance"); }
    HRESULT AddressAdd(int32_t, int32_t, int32_t, int32_t*, int32_t*) override {
        return Unused("AddressAdd");
    }
    HRESULT LinearAdd(int32_t, int32_t, int32_t*) override { return Unused("LinearAdd"); }

    // I_WIce_ICP
    HRESULT SetProgressSink(I_MsgHandler* sink) override {
        Record(std::string("SetProgressSink ") + (sink != nullptr ? "set" : "null"));
        // A null sink is refused and the earlier one stays in use. The driver does not own the
        // sink, which must live as long as transfers can report to it.
        if (sink == nullptr) {
            return E_FAIL;
        }
        m_sink = sink;
        return S_OK;
    }
    HRESULT EraseFlash(uint32_t address, uint32_t length) override {
        if (Fails("EraseFlash", "EraseFlash " + Hex(address) + " " + Hex(length))) {
            return E_FAIL;
        }
        // Works to the byte, with no rounding to pages or sectors. A range that leaves the APROM
        // fails as a whole and changes nothing.
        return m_memory.Fill(m_memory.APROM(), address, length, 0xFF) ? S_OK : E_FAIL;
    }
    HRESULT EraseWholeChip() override {
        if (Fails("EraseWholeChip", "EraseWholeChip")) {
            return E_FAIL;
        }
        Progress("Start Whole Chip Erase...", 0.0);
        // Clears the APROM and the configuration; SPI flash, RAM and the mode byte keep their
        // contents. The configuration becomes all 0xFF and does not return to the script's Config
        // bytes. If the APROM step fails, the configuration is left alone, and the end message is
        // sent in either case, so the result is what tells the outcome.
        const bool done = m_memory.Fill(m_memory.APROM(), 0, m_memory.APROM().size, 0xFF) &&
                          m_memory.Fill(Memory::kConfig, 0, kConfigSize, 0xFF);
        Progress("End Whole Chip Erase...", 1.0);
        return done ? S_OK : E_FAIL;
    }
    HRESULT WriteAPROM(const uint8_t* data, uint32_t offset, uint32_t length) override {
        // The const_cast lets reads and writes share Chunked; with `write` true it only reads from
        // this pointer.
        return Chunked("WriteAPROM", m_memory.APROM(), const_cast<uint8_t*>(data), offset, length,
                       kAPROMChunk, true, "Writing APROM");
    }
    HRESULT ReadAPROM(uint8_t* destination, uint32_t offset, uint32_t length) override {
        return Chunked("ReadAPROM", m_memory.APROM(), destination, offset, length, kAPROMChunk, false,
                       "Reading APROM");
    }
    HRESULT LoadCodeFile(const char*, uint8_t**, uint32_t*) override { return Unused("LoadCodeFile"); }
    HRESULT CheckObjFile(const char*, uint8_t**, uint32_t*) override { return Unused("CheckObjFile"); }
    HRESULT ReadConfigWord(uint8_t* destination) override {
        if (Fails("ReadConfigWord", "ReadConfigWord") || destination == nullptr) {
            return E_FAIL;
        }
        // Copies the first four stored bytes as they lie, low byte first, which matches the order
        // WriteConfigWord stores them in. The block methods below work on the same region from the
        // same offset.
        return m_memory.Read(Memory::kConfig, 0, destination, 4) ? S_OK : E_FAIL;
    }
    HRESULT WriteConfigWord(uint32_t value) override {
        if (Fails("WriteConfigWord", "WriteConfigWord " + Hex(value))) {
            return E_FAIL;
        }
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        return m_memory.Write(Memory::kConfig, 0, bytes, 4) ? S_OK : E_FAIL;
    }
    HRESULT TransferRamBlock(uint8_t* destination) override {
        if (Fails("TransferRamBlock", "TransferRamBlock") || destination == nullptr) {
            return E_FAIL;
        }
        // The answer comes from the script's PDID and not from the RAM region that Modify writes.
        // 0x00AB210F arrives as 0F 21 AB 00, and a script without the key gives zeros.
        const uint32_t pdid = m_script.Value("Driver", "PDID", 0);
        for (int i = 0; i < 4; ++i) {
            destination[i] = static_cast<uint8_t>(pdid >> (8 * i));
        }
        return S_OK;
    }
    HRESULT ReadChipId(int32_t* id) override {
        if (Fails("ReadChipId", "ReadChipId") || id == nullptr) {
            return E_FAIL;
        }
        *id = static_cast<int32_t>(m_script.Value("Driver", "ChipId", 0));
        return S_OK;
    }
    HRESULT GetIceState(int32_t* spiId) override {
        if (Fails("GetIceState", "GetIceState") || spiId == nullptr) {
            return E_FAIL;
        }
        *spiId = static_cast<int32_t>(m_script.Value("Driver", "SpiId", 0));
        return S_OK;
    }
    HRESULT NotImplemented12() override { return Unused("NotImplemented12"); }
    HRESULT NotImplemented13() override { return Unused("NotImplemented13"); }
    HRESULT WriteSPIFlash(const uint8_t* data, uint32_t address, uint32_t length) override {
        return Chunked("WriteSPIFlash", m_memory.SPIFlash(), const_cast<uint8_t*>(data), address, length,
                       kSPIChunk, true, "Writing SPI Flash");
    }
    HRESULT ReadSPIFlash(uint8_t* destination, uint32_t address, uint32_t length) override {
        return Chunked("ReadSPIFlash", m_memory.SPIFlash(), destination, address, length, kSPIChunk, false,
                       "Reading SPI Flash");
    }
    // The mode is kept in the shared state folder, where it outlives the process. The driver's
    // other methods do not look at it, so reads and writes work in either mode.
    HRESULT EnterICPMode() override { return SetMode("EnterICPMode", 1); }
    HRESULT LeaveICPMode() override { return SetMode("LeaveICPMode", 0); }
    HRESULT OpenICP(const char* port) override {
        if (Fails("OpenICP", std::string("OpenICP ") + (port != nullptr ? port : "null"))) {
            return E_FAIL;
        }
        AskQuestions();
        return S_OK;
    }
    HRESULT GetICPInfo(int32_t*) override { return Unused("GetICPInfo"); }
    HRESULT ProbeICP(int32_t* boxFound, int32_t* boardFound, uint32_t* firmwareVersion, uint32_t* chipId,
                     int32_t* requestFlag) override {
        // The reset mark is logged before the flag is cleared further down; a flag other than 1 is
        // neither logged nor changed.
        Record("ProbeICP " + m_chipName + (requestFlag != nullptr && *requestFlag == 1 ? " reset" : ""));
        if (boxFound == nullptr || boardFound == nullptr || firmwareVersion == nullptr || chipId == nullptr) {
            return E_FAIL;
        }
        // For a chip named K210L the section is [Probe.K210L], so one script can describe several
        // chips and a host that tries names in turn finds the right one. A missing section gives
        // zeros and a result of 0: the probe succeeds but finds neither box nor board.
        const std::string section = "Probe." + m_chipName;
        *boxFound = static_cast<int32_t>(m_script.Value(section.c_str(), "BoxFound", 0));
        *boardFound = static_cast<int32_t>(m_script.Value(section.c_str(), "BoardFound", 0));
        *firmwareVersion = m_script.Value(section.c_str(), "Firmware", 0);
        *chipId = m_script.Value(section.c_str(), "ChipId", 0);
        if (requestFlag != nullptr && *requestFlag == 1) {
            *requestFlag = 0;
        }
        // The outputs are filled even when the scripted result is a failure. Result may be written
        // as unsigned hexadecimal; 0x80004005 turns into the negative HRESULT with the same bits.
        return static_cast<HRESULT>(m_script.Value(section.c_str(), "Result", 0));
    }
    HRESULT ICPSetHWBreakPoint(int32_t, int32_t, int32_t, int32_t) override {
        return Unused("ICPSetHWBreakPoint");
    }
    HRESULT UploadRamAndRegisters(uint8_t*, uint32_t, uint32_t) override {
        return Unused("UploadRamAndRegisters");
    }
    HRESULT WriteBytes(const uint8_t*, uint32_t, uint32_t) override { return Unused("WriteBytes"); }
    HRESULT SetupICPChip(const char* chipName, char* text, int32_t textLength) override {
        Record(std::string("SetupICPChip ") + (chipName != nullptr ? chipName : "null"));
        // This key holds the failure text itself, and any text makes the call fail. The Fail list
        // can fail it as well, and then the host gets an empty string.
        const std::string failure = m_script.Text("Driver", "SetupICPChip");
        if (failure.empty() && !m_script.Fails("SetupICPChip")) {
            return S_OK;
        }
        if (text != nullptr && textLength > 0) {
            // The text is cut to leave room for the terminator: a length of 8 takes at most 7
            // characters.
            const size_t n = std::min(failure.size(), static_cast<size_t>(textLength - 1));
            std::memcpy(text, failure.data(), n);
            text[n] = '\0';
        }
        return E_FAIL;
    }
    HRESULT ReadConfigBlock(uint8_t* destination, int32_t* n) override {
        // The count is read through n and not written back; a null n counts as 0 and fails. Counts
        // from 1 to 256 fit the configuration region, and Memory refuses larger ones.
        const int32_t count = n != nullptr ? *n : 0;
        if (Fails("ReadConfigBlock", "ReadConfigBlock " + std::to_string(count)) || destination == nullptr ||
            count < 1) {
            return E_FAIL;
        }
        return m_memory.Read(Memory::kConfig, 0, destination, static_cast<uint32_t>(count)) ? S_OK : E_FAIL;
    }
    HRESULT WriteConfigBlock(const uint8_t* data, int32_t* n) override {
        const int32_t count = n != nullptr ? *n : 0;
        if (Fails("WriteConfigBlock", "WriteConfigBlock " + std::to_string(count)) || data == nullptr ||
            count < 1) {
            return E_FAIL;
        }
        return m_memory.Write(Memory::kConfig, 0, data, static_cast<uint32_t>(count)) ? S_OK : E_FAIL;
    }

private:
    HRESULT Unused(const char* name) {
        // The fixed "unused" mark lets a reader of the log spot a host that calls something this
        // driver gives no answer to. The Fail list plays no part, since the result is a failure
        // anyway.
        Record(std::string(name) + " unused");
        return E_FAIL;
    }
    // Records the call; true when the script makes the operation fail.
    bool Fails(const char* operation, const std::string& line) {
        const bool fails = m_script.Fails(operation);
        // The decision is made before the line is written so that " fail" can stand in it. Record
        // may also wait here, so a held call already shows its outcome in the log.
        Record(line + (fails ? " fail" : ""));
        return fails;
    }
    HRESULT Done(const std::string& line, bool ok) {
        Record(line);
        return ok ? S_OK : E_FAIL;
    }
    void Progress(const char* text, double fraction) {
        if (m_sink != nullptr) {
            // A null text reports the fraction alone, which Chunked uses between its start and end
            // messages.
            if (text != nullptr) {
                m_sink->OnMessage(text);
            }
            m_sink->OnProgress(fraction);
        }
    }
    HRESULT SetMode(const char* name, uint8_t mode) {
        if (Fails(name, name)) {
            return E_FAIL;
        }
        return m_memory.Write(Memory::kMode, 0, &mode, 1) ? S_OK : E_FAIL;
    }
    // The long transfers: start text and 0.0, progress after each chunk, end text and 1.0; a failed
    // chunk sends the failure text.
    HRESULT Chunked(const char* name, const Memory::Region& region, uint8_t* data, uint32_t address,
                    uint32_t length, uint32_t chunk, bool write, const std::string& what) {
        // A transfer is recorded once, whatever its number of chunks, so a hold stops it before
        // the first. A scripted failure sends the failure text without a start text.
        if (Fails(name, std::string(name) + " " + Hex(address) + " " + Hex(length))) {
            Progress((what + " Fail").c_str(), 0.0);
            return E_FAIL;
        }
        Progress(("Start " + what).c_str(), 0.0);
        // A length of zero skips the loop and succeeds, even with a null pointer or an address
        // outside the region.
        for (uint32_t done = 0; done < length;) {
            const uint32_t piece = std::min(chunk, length - done);
            const bool ok =
                data != nullptr && (write ? m_memory.Write(region, address + done, data + done, piece)
                                          : m_memory.Read(region, address + done, data + done, piece));
            if (!ok) {
                // Chunks moved before the failure stay moved; nothing is rolled back. The fraction
                // tells how far it got: when the third of four equal chunks fails, it is 0.5.
                Progress((what + " Fail").c_str(), static_cast<double>(done) / length);
                return E_FAIL;
            }
            done += piece;
            // For 0xA000 bytes in chunks of 0x4000 the pieces are 0x4000, 0x4000 and 0x2000, and
            // the sink sees 0.4, 0.8 and 1.0.
            Progress(nullptr, 1.0 - static_cast<double>(length - done) / length);
        }
        Progress((what + " OK").c_str(), 1.0);
        return S_OK;
    }
    // Question1, Question2, ...: "<style>|<caption>|<text>", Sent in order; each answer is recorded.
    void AskQuestions() {
        for (int i = 1;; ++i) {
            const std::string question = m_script.Text("Driver", "Question" + std::to_string(i));
            // The first missing or empty number ends the list, so questions after a gap are not
            // asked. A malformed one is logged and passed over, and the next number still gets its
            // turn.
            if (question.empty()) {
                return;
            }
            const size_t first = question.find('|');
            // Only the first two bars separate fields, so the text may hold more of them:
            // "4|Title|a|b" has style 4, caption Title and text a|b.
            const size_t second = first == std::string::npos ? first : question.find('|', first + 1);
            if (second == std::string::npos) {
                Record("Question" + std::to_string(i) + " malformed");
                continue;
            }
            const UINT style = Number(question.substr(0, first), 0);
            // The call takes the text before the caption, the reverse of their order in the
            // script.
            const LRESULT answer = SendIceQuestion(m_mainWindow, question.substr(second + 1),
                                                   question.substr(first + 1, second - first - 1), style);
            Record("Question" + std::to_string(i) + " answer " + std::to_string(answer));
        }
    }

    std::string m_chipName;
    // Must stay above m_memory, whose constructor takes its sizes and first configuration bytes
    // from here.
    Script m_script;
    Memory m_memory;
    HWND m_mainWindow = nullptr;
    I_MsgHandler* m_sink = nullptr;
};

} // namespace

// The caller owns the returned driver and ends it with Release. On failure *out is null whenever
// out itself is not.
extern "C" __attribute__((visibility("default"))) int32_t LoadWIce(I_WIce** out, const char* chipName) {
    const std::string name = chipName != nullptr ? chipName : "";
    Record("LoadWIce " + name);
    if (out == nullptr) {
        return E_FAIL;
    }
    *out = nullptr;
    // No driver exists yet, so a temporary Script is asked. The line above has been logged by
    // then, so this failure carries no " fail" mark.
    if (Script().Fails("LoadWIce")) {
        return E_FAIL;
    }
    *out = static_cast<I_WIce*>(new StandInDriver(name));
    return S_OK;
}
