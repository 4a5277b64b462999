/* A host of the emulator driver written in C, as a debugger maker would write one: it knows the
 * driver only by its slot tables, declared here as structs of function pointers in slot order,
 * makes a module folder and a simulated emulator box, loads Halcyd.so by path and calls every
 * slot of the three interfaces and the object's own slots 38-40, checking each result and what
 * the box was sent. A second process first downloads through a module folder made of the files
 * the install ships, as they are. Exit status 0 only when every check held. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <ftw.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

typedef int32_t HRESULT;
#define S_OK 0
#define E_FAIL ((HRESULT)0x80004005)

typedef struct WIce WIce;
typedef struct WIce2 WIce2;
typedef struct WIceIcp WIceIcp;
typedef struct MsgHandler MsgHandler;

/* I_WIce (0-37) and the object's own slots (38-40). */
typedef struct {
    HRESULT (*QueryInterface)(WIce*, int32_t type, void** out);
    HRESULT (*DownloadFile)
    (WIce*, void* window, const char* fileList, const char* unused, uint32_t flags, int32_t unused2,
     int32_t markOnly);
    HRESULT (*GetExtFlags)(WIce*, uint16_t* flags);
    HRESULT (*GetExtInfo)(WIce*, int32_t, void*);
    HRESULT (*GetICEMapping)(WIce*, uint8_t** data, int32_t* size);
    HRESULT (*GetOption)(WIce*, int32_t* option);
    HRESULT (*GetPC)(WIce*, int32_t* bank, int32_t* offset);
    HRESULT (*GetVersionString)(WIce*, char* text);
    HRESULT (*IceConfig)(WIce*, void* parent);
    HRESULT (*LogOffHistory)(WIce*);
    HRESULT (*LogOnHistory)(WIce*);
    HRESULT (*MemoryBlockFill)(WIce*, int32_t bank, int32_t offset, int32_t* count, const char* pattern);
    HRESULT (*MemoryBlockRead)(WIce*, int32_t bank, int32_t offset, int32_t* count, uint8_t* buffer);
    HRESULT (*MemoryBlockWrite)(WIce*, int32_t bank, int32_t offset, int32_t* count, const uint8_t* data);
    HRESULT (*MemoryRead)(WIce*, int32_t bank, int32_t offset, uint8_t* value);
    HRESULT (*MemoryWrite)(WIce*, int32_t bank, int32_t offset, const uint8_t* value);
    HRESULT (*MemUpdate)(WIce*, int32_t bank, int32_t offset, int32_t length, uint32_t tableId);
    HRESULT (*Modify)(WIce*, const void* request);
    HRESULT (*OpenIce)(WIce*, const char* port, const char* chipName, char* text, int32_t* drive);
    HRESULT (*PureDownloadFile)(WIce*, void* window, const char* fileList, uint32_t flags);
    HRESULT (*QueryDriverId)(WIce*, int32_t, int32_t* out);
    HRESULT (*Reset)(WIce*);
    HRESULT (*Restart)(WIce*);
    HRESULT (*Run)(WIce*, uint16_t kind, int32_t option);
    HRESULT (*SetMainWnd)(WIce*, void* window);
    HRESULT (*SetMappingTableList)(WIce*, void* list);
    HRESULT (*SetNotifyWnd)(WIce*, void* window);
    HRESULT (*SetPC)(WIce*, uint16_t address, int32_t mode);
    HRESULT (*StepInto)(WIce*);
    HRESULT (*Stop)(WIce*);
    HRESULT (*Terminate)(WIce*);
    HRESULT (*WriteCode)(WIce*, int32_t);
    HRESULT (*Release)(WIce*);
    HRESULT (*SetIceFlag)(WIce*, int32_t value);
    HRESULT (*CloseIce)(WIce*);
    HRESULT (*ModifyLineSrc)(WIce*, int32_t, int32_t, int32_t, int32_t);
    HRESULT (*NoOperation)(WIce*, int32_t);
    HRESULT (*ProbeIce)(WIce*);
    void (*DeletingDestructor)(WIce*);
    HRESULT (*ReadSpecialSpace)
    (WIce*, int32_t address, int32_t countAddress, int32_t* count, int32_t elementSize, int32_t* length,
     uint8_t* buffer);
    HRESULT (*SetHWBreakPointEx)
    (WIce*, int32_t index, int32_t enable, int32_t bank, int32_t offset, int32_t, int32_t clear);
} WIceTable;

typedef struct {
    HRESULT (*DelBreakPoint)
    (WIce2*, int32_t bank, int32_t offset, uint8_t* saved, int32_t* software, int32_t kind);
    HRESULT (*GetBreakInfo)(WIce2*, int32_t* info);
    HRESULT (*GetICEChipMode)(WIce2*, int32_t* mode);
    HRESULT (*GetIceInfo)(WIce2*, void** info);
    HRESULT (*InterMemUpdate)(WIce2*);
    HRESULT (*LoadBreakConfig)(WIce2*, const char* path);
    HRESULT (*RunDiagnostic)(WIce2*, int32_t, int32_t);
    HRESULT (*SaveBreakConfig)(WIce2*, const char* path);
    HRESULT (*SetBreakPoint)
    (WIce2*, int32_t bank, int32_t offset, uint8_t* saved, int32_t* software, int32_t kind);
    HRESULT (*SetDisAsm)(WIce2*, void* disassembler);
    HRESULT (*StopDiagnostic)(WIce2*);
    HRESULT (*StepIntoT)(WIce2*);
    HRESULT (*StopWrite)(WIce2*);
    HRESULT (*DownloadToDemoBoardFlash)(WIce2*, int32_t, int32_t, int32_t, int32_t);
    HRESULT (*MemoryBlockFill)
    (WIce2*, int32_t bank, int32_t offset, int32_t* count, const char* pattern, int32_t);
    HRESULT (*MemoryBlockRead)
    (WIce2*, int32_t bank, int32_t offset, int32_t* count, uint8_t* buffer, int32_t);
    HRESULT (*MemoryBlockWrite)
    (WIce2*, int32_t bank, int32_t offset, int32_t* count, const uint8_t* data, int32_t);
    HRESULT (*MemoryRead)(WIce2*, int32_t bank, int32_t offset, uint8_t* value, int32_t);
    HRESULT (*MemoryWrite)(WIce2*, int32_t bank, int32_t offset, const uint8_t* value, int32_t);
    HRESULT (*MemUpdate)(WIce2*, int32_t bank, int32_t offset, int32_t length, uint32_t tableId, int32_t);
    HRESULT (*GetIceDebuggerInfo)(WIce2*, int32_t* info);
    HRESULT (*MakeAddress)(WIce2*, int32_t bank, int32_t offset, int32_t* out);
    HRESULT (*SplitAddress)(WIce2*, int32_t linear, int32_t* bank, int32_t* offset);
    HRESULT (*AddressDistance)
    (WIce2*, int32_t bankA, int32_t offsetA, int32_t bankB, int32_t offsetB, int32_t* out);
    HRESULT (*LinearDistance)(WIce2*, int32_t a, int32_t b, int32_t* out);
    HRESULT (*AddressAdd)
    (WIce2*, int32_t bank, int32_t offset, int32_t length, int32_t* outBank, int32_t* outOffset);
    HRESULT (*LinearAdd)(WIce2*, int32_t linear, int32_t length, int32_t* out);
} WIce2Table;

typedef struct {
    HRESULT (*SetProgressSink)(WIceIcp*, MsgHandler* sink);
    HRESULT (*EraseFlash)(WIceIcp*, uint32_t address, uint32_t length);
    HRESULT (*EraseWholeChip)(WIceIcp*);
    HRESULT (*WriteAPROM)(WIceIcp*, const uint8_t* data, uint32_t offset, uint32_t length);
    HRESULT (*ReadAPROM)(WIceIcp*, uint8_t* destination, uint32_t offset, uint32_t length);
    HRESULT (*LoadCodeFile)(WIceIcp*, const char* path, uint8_t** data, uint32_t* length);
    HRESULT (*CheckObjFile)(WIceIcp*, const char* path, uint8_t** data, uint32_t* length);
    HRESULT (*ReadConfigWord)(WIceIcp*, uint8_t* destination);
    HRESULT (*WriteConfigWord)(WIceIcp*, uint32_t value);
    HRESULT (*TransferRamBlock)(WIceIcp*, uint8_t* destination);
    HRESULT (*ReadChipId)(WIceIcp*, int32_t* id);
    HRESULT (*GetIceState)(WIceIcp*, int32_t* spiId);
    HRESULT (*NotImplemented12)(WIceIcp*);
    HRESULT (*NotImplemented13)(WIceIcp*);
    HRESULT (*WriteSPIFlash)(WIceIcp*, const uint8_t* data, uint32_t address, uint32_t length);
    HRESULT (*ReadSPIFlash)(WIceIcp*, uint8_t* destination, uint32_t address, uint32_t length);
    HRESULT (*EnterICPMode)(WIceIcp*);
    HRESULT (*LeaveICPMode)(WIceIcp*);
    HRESULT (*OpenICP)(WIceIcp*, const char* port);
    HRESULT (*GetICPInfo)(WIceIcp*, int32_t* version);
    HRESULT (*ProbeICP)
    (WIceIcp*, int32_t* boxFound, int32_t* boardFound, uint32_t* version, uint32_t* chipId,
     int32_t* requestFlag);
    HRESULT (*ICPSetHWBreakPoint)(WIceIcp*, int32_t index, int32_t enable, int32_t bank, int32_t offset);
    HRESULT (*UploadRamAndRegisters)(WIceIcp*, uint8_t* destination, uint32_t address, uint32_t length);
    HRESULT (*WriteBytes)(WIceIcp*, const uint8_t* data, uint32_t address, uint32_t length);
    HRESULT (*SetupICPChip)(WIceIcp*, const char* chipName, char* text, int32_t textLength);
    HRESULT (*ReadConfigBlock)(WIceIcp*, uint8_t* destination, int32_t* n);
    HRESULT (*WriteConfigBlock)(WIceIcp*, const uint8_t* data, int32_t* n);
} WIceIcpTable;

/* The progress sink this host hands in: three slots, the last its deleting destructor. */
typedef struct {
    int32_t (*OnMessage)(MsgHandler*, const char* text);
    int32_t (*OnProgress)(MsgHandler*, double fraction);
    void (*DeletingDestructor)(MsgHandler*);
} MsgHandlerTable;

struct WIce {
    const WIceTable* table;
};
struct WIce2 {
    const WIce2Table* table;
};
struct WIceIcp {
    const WIceIcpTable* table;
};
struct MsgHandler {
    const MsgHandlerTable* table;
    int texts;
    int progress;
    double last;
    char lastText[128];
};

/* A host window as the driver sees one, a message target: two destructor slots, Post (which takes
 * its message by address), Send. A message starts with its id, wParam and lParam; what follows is
 * the driver's own. A report (WM_USER+100) is Sent with lParam pointing at its record. */
typedef struct {
    uint32_t id;
    uintptr_t wParam;
    intptr_t lParam;
} HostMessage;
typedef struct HostWindow HostWindow;
typedef struct {
    void (*Destructor)(HostWindow*);
    void (*DeletingDestructor)(HostWindow*);
    _Bool (*Post)(HostWindow*, const HostMessage* message);
    intptr_t (*Send)(HostWindow*, const HostMessage* message);
} HostWindowTable;

#define WM_MSGREPORT (0x0400 + 100)
#define WM_ICEQUESTION (0x0400 + 0x280)
#define IDYES 6
typedef struct {
    int32_t type;
    char caption[256];
    int32_t value;
    char text[256];
} Report;
_Static_assert(sizeof(Report) == 520, "the report record is 520 bytes");

struct HostWindow {
    const HostWindowTable* table;
    int reports;
    Report last;
    /* What the window answers the driver's questions (WM_ICEQUESTION); 0 for none. */
    intptr_t answer;
};

_Static_assert(offsetof(WIceTable, ProbeIce) == 37 * sizeof(void*), "I_WIce has 38 slots");
_Static_assert(offsetof(WIceTable, DeletingDestructor) == 38 * sizeof(void*), "slot 38");
_Static_assert(offsetof(WIceTable, SetHWBreakPointEx) == 40 * sizeof(void*), "slot 40");
_Static_assert(sizeof(WIce2Table) == 27 * sizeof(void*), "I_WIce2 has 27 slots");
_Static_assert(sizeof(WIceIcpTable) == 27 * sizeof(void*), "I_WIce_ICP has 27 slots");

/* The write request of Modify: 13 bytes, packed. */
#pragma pack(push, 1)
typedef struct {
    int32_t id;
    int32_t address;
    int32_t value;
    uint8_t width;
} WriteRequest;
#pragma pack(pop)
_Static_assert(sizeof(WriteRequest) == 13, "the write request is 13 bytes");

static int32_t SinkText(MsgHandler* sink, const char* text) {
    ++sink->texts;
    snprintf(sink->lastText, sizeof(sink->lastText), "%s", text);
    return 0;
}
static int32_t SinkProgress(MsgHandler* sink, double fraction) {
    ++sink->progress;
    sink->last = fraction;
    return 0;
}
static void SinkDelete(MsgHandler* sink) {
    (void)sink;
}
static const MsgHandlerTable kSinkTable = {SinkText, SinkProgress, SinkDelete};

static void WindowGone(HostWindow* window) {
    (void)window;
}
static _Bool WindowPost(HostWindow* window, const HostMessage* message) {
    (void)window;
    (void)message;
    return 1;
}
static intptr_t WindowSend(HostWindow* window, const HostMessage* message) {
    if (message->id == WM_MSGREPORT && message->lParam != 0) {
        ++window->reports;
        memcpy(&window->last, (const void*)message->lParam, sizeof(window->last));
    }
    if (message->id == WM_ICEQUESTION) {
        return window->answer;
    }
    return 0;
}
static const HostWindowTable kWindowTable = {WindowGone, WindowGone, WindowPost, WindowSend};

static int g_failures;
static char g_module[256];
static char g_simulation[256];

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);                          \
            ++g_failures;                                                                                    \
        }                                                                                                    \
    } while (0)
#define CHECK_RESULT(call, expected)                                                                         \
    do {                                                                                                     \
        const HRESULT result_ = (call);                                                                      \
        if (result_ != (HRESULT)(expected)) {                                                                \
            fprintf(stderr, "%s:%d: %s gave 0x%08X, not 0x%08X\n", __FILE__, __LINE__, #call,                \
                    (unsigned)result_, (unsigned)(expected));                                                \
            ++g_failures;                                                                                    \
        }                                                                                                    \
    } while (0)

static void WriteFile(const char* folder, const char* name, const void* bytes, size_t size) {
    char path[512];
    snprintf(path, sizeof(path), "%s/%s", folder, name);
    FILE* file = fopen(path, "wb");
    if (file == NULL || fwrite(bytes, 1, size, file) != size) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(2);
    }
    fclose(file);
}

static void WriteText(const char* folder, const char* name, const char* text) {
    WriteFile(folder, name, text, strlen(text));
}

static void CopyFile(const char* from, const char* folder, const char* name) {
    FILE* in = fopen(from, "rb");
    if (in == NULL) {
        fprintf(stderr, "cannot read %s\n", from);
        exit(2);
    }
    char path[512];
    snprintf(path, sizeof(path), "%s/%s", folder, name);
    FILE* out = fopen(path, "wb");
    if (out == NULL) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(2);
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0) {
        fwrite(buffer, 1, n, out);
    }
    fclose(in);
    fclose(out);
}

static int RemoveEntry(const char* path, const struct stat* status, int flag, struct FTW* walk) {
    (void)status;
    (void)flag;
    (void)walk;
    return remove(path);
}

static void RemoveFolder(const char* folder) {
    nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

/* How many command blocks of this code the box received since the log was last cleared. */
static int Count(int code) {
    char path[512];
    snprintf(path, sizeof(path), "%s/commands.log", g_simulation);
    FILE* log = fopen(path, "r");
    if (log == NULL) {
        return 0;
    }
    int count = 0;
    char line[1024];
    while (fgets(line, sizeof(line), log) != NULL) {
        char box[80], face[16], direction[16];
        unsigned long long length;
        unsigned first, second;
        if (sscanf(line, "%79s %15s %15s %llu %x %x", box, face, direction, &length, &first, &second) == 6 &&
            strcmp(face, "disk") == 0 && (int)second == code && strstr(line, " fault ") == NULL) {
            ++count;
        }
    }
    fclose(log);
    return count;
}

/* Whether the box got a comparator entry (code 0xC4) of this index and linear address. */
static int SentComparator(int index, unsigned address) {
    char path[512];
    snprintf(path, sizeof(path), "%s/commands.log", g_simulation);
    FILE* log = fopen(path, "r");
    if (log == NULL) {
        return 0;
    }
    int found = 0;
    char line[1024];
    while (fgets(line, sizeof(line), log) != NULL) {
        char box[80], face[16], direction[16];
        unsigned long long length;
        unsigned b[7];
        if (sscanf(line, "%79s %15s %15s %llu %x %x %x %x %x %x %x", box, face, direction, &length, &b[0],
                   &b[1], &b[2], &b[3], &b[4], &b[5], &b[6]) == 11 &&
            b[1] == 0xC4 && (int)b[2] == index && (b[3] << 24 | b[4] << 16 | b[5] << 8 | b[6]) == address) {
            found = 1;
        }
    }
    fclose(log);
    return found;
}

/* The box appends to the log it keeps open, so the log is emptied, not removed. */
static void ClearLog(void) {
    char path[512];
    snprintf(path, sizeof(path), "%s/commands.log", g_simulation);
    if (truncate(path, 0) != 0 && access(path, F_OK) == 0) {
        perror(path);
    }
}

static void MakeFolders(void) {
    const char* base = getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp";
    snprintf(g_module, sizeof(g_module), "%s/halcyd-c-module.XXXXXX", base);
    snprintf(g_simulation, sizeof(g_simulation), "%s/halcyd-c-sim.XXXXXX", base);
    if (mkdtemp(g_module) == NULL || mkdtemp(g_simulation) == NULL) {
        perror("mkdtemp");
        exit(2);
    }
    char diag[512];
    snprintf(diag, sizeof(diag), "%s/Diag", g_module);
    mkdir(diag, 0700);
    CopyFile(FLASHPRESS_HALCYD, g_module, "Halcyd.so");
    CopyFile(FLASHPRESS_VANTRY_STANDIN, g_module, "Vantry.so");
    WriteText(
        g_module, "ChipProperty.cfg",
        "[SpeechSupportedMainBody]\nAvailableMainBodys = {MAINBODY_OTHER, K210L}\n[K210L]\nICE_ID=2101\n"
        "GeneralMainBodyName=Body\nAliasPortName={BP0, BP1, BP2, BP3}\n"
        /* The box's board ID names no series: downloads go unchecked. */
        "SkipDownloadSeriesCheck=1\nSkipDownloadSizeCheck=1\n[MAINBODY_OTHER]\nName=other\n"
        /* Two more with the same pins: one whose register information lacks the VSS port's data
         * register, one with no register information at all. */
        "[K210N]\nICE_ID=2101\nGeneralMainBodyName=NoData\nSkipDownloadSeriesCheck=1\nSkipDownloadSizeCheck=1\n"
        "[K210S]\nICE_ID=2101\nGeneralMainBodyName=Nothing\nSkipDownloadSeriesCheck=1\nSkipDownloadSizeCheck=1\n");
    /* The chip's code size (0x40000 bytes of program after the code-flash base) and its VSS
     * control pin, BP2.3. */
    WriteText(g_module, "ChipHw.ini",
              "[K210L]\nGpio=0.0-7|1.0-7|2.0-7\nGroup37=2.3\nItem6=0x41000\n"
              "[K210N]\nGpio=0.0-7|1.0-7|2.0-7\nGroup37=2.3\nItem6=0x41000\n"
              "[K210S]\nGpio=0.0-7|1.0-7|2.0-7\nGroup37=2.3\nItem6=0x41000\n");
    WriteText(g_module, "ChipSFR.cfg", "[Body]\nBP2R=F88h\nBP2D=F89h\n[NoData]\nBP2R=F88h\n");
    WriteText(g_module, "Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\nUpgradeFWFlag=2\r\n");
    unsigned char firmware[0x400];
    memset(firmware, 0x11, sizeof(firmware));
    WriteFile(g_module, "IceFw.bin", firmware, sizeof(firmware));
    WriteText(g_simulation, "boxes.ini",
              "[ICE]\nKind=icebox\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nFirmware=01.02.03.04\n"
              "Pdid=0x2101\nChipId=0x2101\nApromSize=256K\nCfgStartAddress=0x200000\nCfgSize=512\n"
              /* The serial flash's id tells the 1 MiB it has. */
              "Flash3Id=EF 40 14 00\nFlash3Size=1M\nMaxTransfer=64K\n");
    setenv("FLASHPRESS_SIM", g_simulation, 1);
}

static void PutWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = (uint8_t)(value >> (8 * i));
    }
}

/* A K210 object: the 256-byte header (its main body `body`, and the code length it gives,
 * `declared`), the code, the 30-byte trailer (its configuration word, a program-size code and, with
 * `vss`, the flag that asks for the VSS control port) and the two sums. Its size. */
static size_t MakeObject(uint8_t* bytes, const char* body, const uint8_t* code, uint32_t length, uint32_t declared,
                         int vss) {
    memset(bytes, 0, 256 + length + 34);
    memcpy(bytes, "NF  ", 4);
    PutWord(bytes + 4, 256);
    PutWord(bytes + 168, 0x1100);
    PutWord(bytes + 172, 0x5880000);
    PutWord(bytes + 176, 0x3000);
    PutWord(bytes + 188, 256);
    PutWord(bytes + 192, declared + 30);
    memset(bytes + 196, ' ', 16);
    memcpy(bytes + 196, body, strlen(body));
    memcpy(bytes + 256, code, length);
    const uint8_t trailer[4] = {0x40, 0x12, 0x13, 0x44};
    memcpy(bytes + 256 + length, trailer, sizeof(trailer));
    bytes[256 + length + 18] = vss ? 1 : 0;
    return 256 + length + 34;
}

/* The same object in the module folder. */
static void WriteObjectOf(const char* name, const char* body, const uint8_t* code, uint32_t length,
                          uint32_t declared) {
    static uint8_t bytes[256 + 0x1000 + 34];
    WriteFile(g_module, name, bytes, MakeObject(bytes, body, code, length, declared, 0));
}

static void WriteObject(const char* name, const uint8_t* code, uint32_t length) {
    WriteObjectOf(name, "Body", code, length, length);
}

/* Whether the box got any command that changes the chip: an erase or a program of its flash,
 * configuration or SPI flash, a RAM or register write, or one of the in-circuit programming box's
 * erases and writes (which an emulator refuses, but which must not be sent to it either). */
static int ChipChanged(void) {
    static const int codes[] = {0xCF, 0xCE, 0xCC, 0x32, 0xA0, 0xA3, 0xE9, 0xE8, 0xEA, 0x42, 0x45};
    int count = 0;
    for (size_t i = 0; i < sizeof(codes) / sizeof(codes[0]); ++i) {
        count += Count(codes[i]);
    }
    return count != 0;
}

/* An object whose header gives more code than its file holds passes the type check; it is refused
 * before anything touches the chip, and the host's window is told why. */
static void JudgeBeforeErase(WIce* ice) {
    const WIceTable* t = ice->table;
    static uint8_t code[0x200];
    memset(code, 0x5A, sizeof(code));
    WriteObjectOf("short.obj", "Body", code, sizeof(code), 0x600);
    char list[600] = {0};
    snprintf(list, sizeof(list) - 1, "%s/short.obj", g_module);
    HostWindow window = {&kWindowTable, 0, {0}, 0};
    ClearLog();
    CHECK_RESULT(t->DownloadFile(ice, &window, list, "", 1, 0, 0), E_FAIL);
    CHECK(!ChipChanged());
    CHECK(window.reports == 1 && window.last.type == 3);
    CHECK(strstr(window.last.text, "0x600 code bytes") != NULL &&
          strstr(window.last.text, "short.obj") != NULL);
    CHECK(strcmp(window.last.caption, list) == 0);
}

/* A firmware file the settings name but that is not there stops every download, mark-only
 * included, with the file and the reason in the host's window. */
static void MissingFirmwareFile(WIce* ice, const char* objectList) {
    const WIceTable* t = ice->table;
    WriteText(g_module, "Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=Gone.bin\r\nUpgradeFWFlag=2\r\n");
    char text[256];
    int32_t drive = 0;
    /* The settings are read when the box is opened. */
    CHECK_RESULT(t->OpenIce(ice, "USB", "K210L", text, &drive), S_OK);
    for (int markOnly = 0; markOnly < 2; ++markOnly) {
        HostWindow window = {&kWindowTable, 0, {0}, 0};
        ClearLog();
        CHECK_RESULT(t->DownloadFile(ice, &window, objectList, "", 1, 0, markOnly), E_FAIL);
        CHECK(!ChipChanged());
        CHECK(window.reports == 1 && window.last.type == 3);
        CHECK(strstr(window.last.text, "/Gone.bin") != NULL &&
              strstr(window.last.text, "No such file") != NULL);
    }
    WriteText(g_module, "Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\nUpgradeFWFlag=2\r\n");
    CHECK_RESULT(t->OpenIce(ice, "USB", "K210L", text, &drive), S_OK);
}

static void CopyShipped(const char* folder, const char* name) {
    char from[512];
    snprintf(from, sizeof(from), "%s/%s", folder, name);
    CopyFile(from, g_module, name);
}

/* A module folder of the files the install puts there, as they are (no firmware file is named in
 * Diag/mUsbIce.ini), over a box whose board names a K210L: the probe knows the box for an
 * emulator, an object goes down and reads back, a cut copy of it is refused before the chip is
 * touched, and a mark-only call is taken. The files come from the source tree, or from the
 * folder an install made (`installed`). Runs in a process of its own; its exit status is the
 * count of failed checks. */
static int ShippedModule(const char* installed) {
    const char* base = getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp";
    snprintf(g_module, sizeof(g_module), "%s/halcyd-c-shipped.XXXXXX", base);
    snprintf(g_simulation, sizeof(g_simulation), "%s/halcyd-c-shipped-sim.XXXXXX", base);
    if (mkdtemp(g_module) == NULL || mkdtemp(g_simulation) == NULL) {
        perror("mkdtemp");
        return 2;
    }
    char diag[512];
    snprintf(diag, sizeof(diag), "%s/Diag", g_module);
    mkdir(diag, 0700);
    const char* data[] = {"ChipProperty.cfg", "Flashpress.ini", "ZoLog.ini", "Diag/mUsbIce.ini",
                          "Diag/ErrCodeStr.ini"};
    const char* vantry[] = {"ChipSFR.cfg", "ChipHw.cfg", "Vantry.cfg"};
    if (installed != NULL) {
        /* Everything from the installed module folder, the driver and the component included. */
        CopyShipped(installed, "Halcyd.so");
        CopyShipped(installed, "Vantry.so");
        for (size_t i = 0; i < sizeof(data) / sizeof(data[0]); ++i) {
            CopyShipped(installed, data[i]);
        }
        for (size_t i = 0; i < sizeof(vantry) / sizeof(vantry[0]); ++i) {
            CopyShipped(installed, vantry[i]);
        }
    } else {
        CopyFile(FLASHPRESS_HALCYD, g_module, "Halcyd.so");
        CopyFile(FLASHPRESS_VANTRY_PRODUCT, g_module, "Vantry.so");
        for (size_t i = 0; i < sizeof(data) / sizeof(data[0]); ++i) {
            CopyShipped(FLASHPRESS_MODULE_DATA_DIR, data[i]);
        }
        for (size_t i = 0; i < sizeof(vantry) / sizeof(vantry[0]); ++i) {
            CopyShipped(FLASHPRESS_VANTRY_DATA_DIR, vantry[i]);
        }
    }
    WriteText(g_simulation, "boxes.ini",
              "[ICE]\nKind=icebox\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nFirmware=01.02.03.04\n"
              "Pdid=0x00AB210F\nChipId=0x2101\nApromSize=256K\nCfgStartAddress=0x200000\nCfgSize=512\n"
              "Flash3Id=EF 40 18 00\nFlash3Size=1M\nMaxTransfer=64K\n");
    setenv("FLASHPRESS_SIM", g_simulation, 1);

    char driver[512];
    snprintf(driver, sizeof(driver), "%s/Halcyd.so", g_module);
    void* library = dlopen(driver, RTLD_NOW | RTLD_LOCAL);
    HRESULT (*load)(WIce**, const char*) = NULL;
    if (library != NULL) {
        *(void**)&load = dlsym(library, "LoadWIce");
    }
    WIce* ice = NULL;
    CHECK(load != NULL);
    if (load != NULL) {
        CHECK_RESULT(load(&ice, "K210L"), S_OK);
    }
    if (ice != NULL) {
        const WIceTable* t = ice->table;
        /* The chip database names the box's chip among the emulator's main bodies. */
        WIceIcp* icp = NULL;
        CHECK_RESULT(t->QueryInterface(ice, 3, (void**)&icp), S_OK);
        if (icp != NULL) {
            int32_t found = 0;
            int32_t known = 0;
            uint32_t version = 0;
            uint32_t chipId = 0;
            int32_t first = 0;
            CHECK_RESULT(icp->table->ProbeICP(icp, &found, &known, &version, &chipId, &first), S_OK);
            CHECK(found == 1 && known == 1 && chipId == 0x2101);
        }
        char text[256];
        int32_t drive = 0;
        CHECK_RESULT(t->OpenIce(ice, "USB", "K210L", text, &drive), S_OK);
        static uint8_t code[0x300];
        for (size_t i = 0; i < sizeof(code); ++i) {
            code[i] = (uint8_t)(i * 3 + 7);
        }
        static uint8_t bytes[256 + sizeof(code) + 34];
        const size_t size = MakeObject(bytes, "MAINBODY_K210L", code, sizeof(code), sizeof(code), 0);
        WriteFile(g_module, "shipped.obj", bytes, size);
        WriteFile(g_module, "cut.obj", bytes, size - 4);
        char list[600] = {0};
        snprintf(list, sizeof(list) - 1, "%s/cut.obj", g_module);
        HostWindow window = {&kWindowTable, 0, {0}, 0};
        ClearLog();
        CHECK_RESULT(t->DownloadFile(ice, &window, list, "", 1, 0, 0), E_FAIL);
        CHECK(!ChipChanged() && window.reports == 1 && window.last.type == 3);
        window.reports = 0;
        snprintf(list, sizeof(list) - 1, "%s/shipped.obj", g_module);
        CHECK_RESULT(t->DownloadFile(ice, &window, list, "", 1, 0, 1), S_OK);
        CHECK(window.reports == 0);
        ClearLog();
        CHECK_RESULT(t->DownloadFile(ice, &window, list, "", 1, 0, 0), S_OK);
        CHECK(Count(0xCF) >= 1);
        CHECK(window.reports == 1 && window.last.type == 1 && strcmp(window.last.caption, list) == 0);
        if (window.reports != 0 && window.last.type != 1) {
            fprintf(stderr, "the host's window was told: %s\n", window.last.text);
        }
        static uint8_t back[sizeof(code)];
        int32_t count = sizeof(back);
        CHECK_RESULT(t->MemoryBlockRead(ice, 0, 0x1000, &count, back), S_OK);
        CHECK(count == (int32_t)sizeof(code) && memcmp(back, code, sizeof(code)) == 0);
        CHECK_RESULT(t->CloseIce(ice), S_OK);
        CHECK_RESULT(t->Release(ice), S_OK);
    }
    RemoveFolder(g_module);
    RemoveFolder(g_simulation);
    return g_failures;
}

/* A second download of the same object, as a host sends it (flags 1: the first name is the main
 * object), puts the object back over what the host changed since. */
static void DownloadTwice(WIce* ice) {
    const WIceTable* t = ice->table;
    static uint8_t code[0x400];
    for (size_t i = 0; i < sizeof(code); ++i) {
        code[i] = (uint8_t)(i * 5 + 3);
    }
    WriteObject("twice.obj", code, sizeof(code));
    char list[600] = {0};
    snprintf(list, sizeof(list) - 1, "%s/twice.obj", g_module);
    uint8_t back[sizeof(code)];
    int32_t count = 0;
    const uint8_t changed[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    for (int round = 0; round < 2; ++round) {
        ClearLog();
        CHECK_RESULT(t->DownloadFile(ice, NULL, list, "", 1, 0, 0), S_OK);
        CHECK(Count(0xCF) >= 1);
        count = sizeof(back);
        memset(back, 0, sizeof(back));
        CHECK_RESULT(t->MemoryBlockRead(ice, 0, 0x1000, &count, back), S_OK);
        CHECK(count == (int32_t)sizeof(code) && memcmp(back, code, sizeof(code)) == 0);
        count = sizeof(changed);
        CHECK_RESULT(t->MemoryBlockWrite(ice, 0, 0x1100, &count, changed), S_OK);
        count = sizeof(changed);
        CHECK_RESULT(t->MemoryBlockRead(ice, 0, 0x1100, &count, back), S_OK);
        CHECK(memcmp(back, changed, sizeof(changed)) == 0);
    }
}

/* The memory slots of both address forms, breakpoints and run control. */
static void Debugging(WIce* ice, WIce2* second) {
    const WIceTable* t = ice->table;
    const WIce2Table* t2 = second->table;

    /* A loop at 0x1000: eight no-operations and a jump back. */
    const uint8_t code[11] = {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x4C, 0x00, 0x10};
    int32_t count = sizeof(code);
    CHECK_RESULT(t->MemoryBlockWrite(ice, 0, 0x1000, &count, code), S_OK);
    uint8_t back[16] = {0};
    count = sizeof(code);
    CHECK_RESULT(t->MemoryBlockRead(ice, 0, 0x1000, &count, back), S_OK);
    CHECK(count == (int32_t)sizeof(code) && memcmp(back, code, sizeof(code)) == 0);
    count = sizeof(code);
    memset(back, 0, sizeof(back));
    CHECK_RESULT(t2->MemoryBlockRead(second, 0, 0x1000, &count, back, 0), S_OK);
    CHECK(memcmp(back, code, sizeof(code)) == 0);
    count = 5;
    CHECK_RESULT(t->MemoryBlockFill(ice, 0, 0x3000, &count, "AB"), S_OK);
    count = 5;
    CHECK_RESULT(t2->MemoryBlockFill(second, 0, 0x3010, &count, "CD", 0), S_OK);
    count = 6;
    CHECK_RESULT(t2->MemoryBlockRead(second, 0, 0x3000, &count, back, 0), S_OK);
    CHECK(memcmp(back, "ABABA\xFF", 6) == 0);
    uint8_t byte = 0;
    CHECK_RESULT(t2->MemoryRead(second, 0, 0x3012, &byte, 0), S_OK);
    CHECK(byte == 'C');
    count = 2;
    CHECK_RESULT(t2->MemoryBlockWrite(second, 0, 0x3020, &count, (const uint8_t*)"xy", 0), S_OK);
    CHECK_RESULT(t->MemoryRead(ice, 0, 0x3021, &byte), S_OK);
    CHECK(byte == 'y');

    /* RAM: bank 0 below the code-flash base. */
    const uint8_t ram[3] = {2, 0xA1, 0xA2};
    CHECK_RESULT(t->MemoryWrite(ice, 0, 0x40, &ram[0]), S_OK);
    CHECK_RESULT(t2->MemoryWrite(second, 0, 0x50, &ram[1], 0), S_OK);
    CHECK_RESULT(t->MemoryWrite(ice, 0, 0x51, &ram[2]), S_OK);
    CHECK_RESULT(t->MemoryRead(ice, 0, 0x50, &byte), S_OK);
    CHECK(byte == 0xA1);
    /* 39: the counted array at 0x50 with its count at 0x40. */
    int32_t elements = 0;
    int32_t length = sizeof(back);
    memset(back, 0, sizeof(back));
    CHECK_RESULT(t->ReadSpecialSpace(ice, 0x50, 0x40, &elements, 1, &length, back), S_OK);
    CHECK(elements == 2 && length == 2 && back[0] == 0xA1 && back[1] == 0xA2);
    /* A RAM byte through the table of RAM: two nibbles are one byte. */
    const WriteRequest request = {0x10000000, 0x60, 0x3C, 2};
    ClearLog();
    CHECK_RESULT(t->Modify(ice, &request), S_OK);
    CHECK(Count(0xA0) == 1);
    CHECK_RESULT(t->MemoryRead(ice, 0, 0x60, &byte), S_OK);
    CHECK(byte == 0x3C);
    /* Updates need the host's memory image, which this host never gave; the flag of 33 skips them. */
    CHECK_RESULT(t->MemUpdate(ice, 0, 0x40, 4, 0x10000000), S_OK);
    CHECK_RESULT(t->SetIceFlag(ice, 0), S_OK);
    CHECK_RESULT(t->MemUpdate(ice, 0, 0x40, 4, 0x10000000), E_FAIL);
    CHECK_RESULT(t2->MemUpdate(second, 0, 0x40, 4, 0x10000000, 0), E_FAIL);
    CHECK_RESULT(t2->InterMemUpdate(second), E_FAIL);
    CHECK_RESULT(t->SetMappingTableList(ice, NULL), E_FAIL);

    /* 40: a data breakpoint entry, sent with the whole table. */
    ClearLog();
    CHECK_RESULT(t->SetHWBreakPointEx(ice, 1, 1, 2, 0x9234, 0, 0), S_OK);
    CHECK(SentComparator(1, 0x11234));
    CHECK(Count(0xC5) == 1);
    char breaks[600];
    snprintf(breaks, sizeof(breaks), "%s/breaks.cfg", g_module);
    CHECK_RESULT(t2->SaveBreakConfig(second, breaks), S_OK);
    struct stat status;
    CHECK(stat(breaks, &status) == 0 && status.st_size == 72);
    ClearLog();
    CHECK_RESULT(t2->LoadBreakConfig(second, breaks), S_OK);
    CHECK(SentComparator(1, 0x11234));
    ClearLog();
    CHECK_RESULT(t2->LoadBreakConfig(second, NULL), S_OK);
    CHECK(SentComparator(1, 0) && Count(0xC5) == 1);
    CHECK_RESULT(t2->SaveBreakConfig(second, NULL), E_FAIL);

    /* A software breakpoint at 0x1005 and the runs to it. */
    uint8_t saved = 0;
    int32_t software = 0;
    CHECK_RESULT(t2->SetBreakPoint(second, 0, 0x1005, &saved, &software, 0), S_OK);
    CHECK(software == 1 && saved == 0xEA);
    CHECK_RESULT(t->Restart(ice), S_OK);
    /* Without the host's memory image no register upload told the program counter: the stopped
     * chip tells it. */
    int32_t bank = -1;
    int32_t offset = -1;
    CHECK_RESULT(t->GetPC(ice, &bank, &offset), S_OK);
    CHECK(bank == 0 && offset == 0x1000);
    ClearLog();
    CHECK_RESULT(t->Run(ice, 6, 0), S_OK);
    CHECK(Count(0xA5) == 1);
    int32_t info = 0;
    for (int i = 0; i < 2000 && info != 0xE4; ++i) {
        usleep(10000);
        CHECK_RESULT(t2->GetBreakInfo(second, &info), S_OK);
    }
    CHECK(info == 0xE4);
    CHECK_RESULT(t2->DelBreakPoint(second, 0, 0x1005, &saved, &software, 0), S_OK);
    CHECK_RESULT(t->MemoryRead(ice, 0, 0x1005, &byte), S_OK);
    CHECK(byte == 0xEA);
    CHECK_RESULT(t->Stop(ice), S_OK);
    CHECK(Count(0xA8) == 1);
    ClearLog();
    CHECK_RESULT(t->StepInto(ice), S_OK);
    CHECK(Count(0xA6) == 1);
    CHECK_RESULT(t->SetPC(ice, 0x1002, 0x1002), S_OK);
    ClearLog();
    CHECK_RESULT(t2->StepIntoT(second), S_OK);
    CHECK(Count(0xA6) == 1);
    CHECK_RESULT(t->Stop(ice), S_OK);
    CHECK_RESULT(t->Run(ice, 6, 0), S_OK);
    CHECK_RESULT(t->Run(ice, 6, 0), E_FAIL);
    CHECK_RESULT(t->Stop(ice), S_OK);
    ClearLog();
    CHECK_RESULT(t->Reset(ice), S_OK);
    CHECK(Count(0xA7) >= 1);
    CHECK_RESULT(t->Terminate(ice), S_OK);
}

static void Arithmetic(WIce2* second) {
    const WIce2Table* t2 = second->table;
    int32_t out = 0;
    int32_t bank = 0;
    int32_t offset = 0;
    CHECK_RESULT(t2->MakeAddress(second, 4095, 0xFFFF, &out), S_OK);
    CHECK(out == 0xFFFFFFF);
    CHECK_RESULT(t2->MakeAddress(second, 4096, 0, &out), E_FAIL);
    CHECK(out == -1);
    CHECK_RESULT(t2->SplitAddress(second, 0x18010, &bank, &offset), S_OK);
    CHECK(bank == 1 && offset == 0x8010);
    CHECK_RESULT(t2->AddressDistance(second, 1, 0x10, 0, 0x20, &out), S_OK);
    CHECK(out == 0xFFF0);
    CHECK_RESULT(t2->LinearDistance(second, 0x100, 0x180, &out), S_OK);
    CHECK(out == 0x80);
    CHECK_RESULT(t2->AddressAdd(second, 0xFF, 0xFFFF, 1, &bank, &offset), E_FAIL);
    CHECK(bank == -1 && offset == -1);
    CHECK_RESULT(t2->AddressAdd(second, 1, 0xFFFF, 1, &bank, &offset), S_OK);
    CHECK(bank == 2 && offset == 0);
    CHECK_RESULT(t2->LinearAdd(second, 0x100, 0x10, &out), S_OK);
    CHECK(out == 0x110);
    CHECK_RESULT(t2->LinearAdd(second, 0xFFFFFF, 1, &out), E_FAIL);
    int32_t values[8] = {0};
    CHECK_RESULT(t2->GetIceDebuggerInfo(second, values), S_OK);
    CHECK(values[0] == 1 && values[3] == 256 && values[7] == 0x10030000);
    int32_t mode = -1;
    CHECK_RESULT(t2->GetICEChipMode(second, &mode), S_OK);
    CHECK(mode == 0);
    CHECK_RESULT(t2->RunDiagnostic(second, 0, 0), S_OK);
    CHECK_RESULT(t2->StopDiagnostic(second), S_OK);
    CHECK_RESULT(t2->StopWrite(second), S_OK);
    CHECK_RESULT(t2->SetDisAsm(second, NULL), E_FAIL);
    CHECK_RESULT(t2->DownloadToDemoBoardFlash(second, 0, 0, 0, 0), E_FAIL);
}

/* The in-circuit programming slots over the open box. */
static void Programming(WIceIcp* icp, MsgHandler* sink) {
    const WIceIcpTable* t = icp->table;
    CHECK_RESULT(t->SetProgressSink(icp, NULL), E_FAIL);
    CHECK_RESULT(t->SetProgressSink(icp, sink), S_OK);

    static uint8_t data[0x800];
    for (size_t i = 0; i < sizeof(data); ++i) {
        data[i] = (uint8_t)(i * 7 + 1);
    }
    static uint8_t back[0x800];
    CHECK_RESULT(t->EraseFlash(icp, 0x1000, 0x800), S_OK);
    CHECK_RESULT(t->WriteAPROM(icp, data, 0x1000, sizeof(data)), S_OK);
    CHECK(sink->progress > 0 && sink->last == 1.0);
    CHECK_RESULT(t->ReadAPROM(icp, back, 0x1000, sizeof(back)), S_OK);
    CHECK(memcmp(data, back, sizeof(data)) == 0);
    ClearLog();
    CHECK_RESULT(t->EraseWholeChip(icp), S_OK);
    CHECK(Count(0xCF) >= 1);
    CHECK_RESULT(t->ReadAPROM(icp, back, 0x1000, 16), S_OK);
    CHECK(back[0] == 0xFF && back[15] == 0xFF);

    uint8_t config[4] = {0};
    CHECK_RESULT(t->WriteConfigWord(icp, 0xFFFFFF5Au), S_OK);
    CHECK_RESULT(t->ReadConfigWord(icp, config), S_OK);
    CHECK(config[0] == 0x5A);
    uint8_t block[8] = {0};
    int32_t n = 4;
    CHECK_RESULT(t->ReadConfigBlock(icp, block, &n), S_OK);
    CHECK(block[0] == 0x5A);
    n = 0;
    CHECK_RESULT(t->ReadConfigBlock(icp, block, &n), E_FAIL);
    n = 4;
    CHECK_RESULT(t->WriteConfigBlock(icp, block, &n), S_OK);

    int32_t id = 0;
    CHECK_RESULT(t->ReadChipId(icp, &id), S_OK);
    CHECK(id == 0x2101);
    CHECK_RESULT(t->GetIceState(icp, &id), S_OK);
    CHECK(id == 0x1440EF);
    CHECK_RESULT(t->GetICPInfo(icp, &id), S_OK);
    CHECK((uint32_t)id == 0x01020304u);
    uint8_t pdid[4] = {0};
    CHECK_RESULT(t->TransferRamBlock(icp, pdid), S_OK);
    CHECK_RESULT(t->NotImplemented12(icp), E_FAIL);
    CHECK_RESULT(t->NotImplemented13(icp), E_FAIL);

    CHECK_RESULT(t->WriteSPIFlash(icp, data, 0x10000, 0x100), S_OK);
    memset(back, 0, sizeof(back));
    CHECK_RESULT(t->ReadSPIFlash(icp, back, 0x10000, 0x100), S_OK);
    CHECK(memcmp(data, back, 0x100) == 0);

    ClearLog();
    CHECK_RESULT(t->EnterICPMode(icp), S_OK);
    CHECK(Count(0xC7) == 1);
    CHECK_RESULT(t->LeaveICPMode(icp), S_OK);
    CHECK(Count(0xC7) == 2);

    const uint8_t bytes[3] = {1, 2, 3};
    CHECK_RESULT(t->WriteBytes(icp, bytes, 0x10030, 3), S_OK);
    uint8_t upload[4] = {0};
    CHECK_RESULT(t->UploadRamAndRegisters(icp, upload, 0x30, 3), S_OK);
    CHECK(upload[0] == 1 && upload[2] == 3);
    ClearLog();
    CHECK_RESULT(t->ICPSetHWBreakPoint(icp, 0, 1, 1, 0x8010), S_OK);
    CHECK(Count(0xC5) == 1);

    /* The VSS control pin: its port's mode and data registers. */
    char text[256] = {0};
    ClearLog();
    CHECK_RESULT(t->SetupICPChip(icp, "K210L", text, sizeof(text)), S_OK);
    CHECK(Count(0xA3) == 2 && text[0] == '\0');

    /* Code files: a plain image is read whole; a missing file is refused. */
    char path[600];
    snprintf(path, sizeof(path), "%s/code.bin", g_module);
    WriteFile(g_module, "code.bin", data, 0x100);
    uint8_t* loaded = NULL;
    uint32_t loadedLength = 0;
    CHECK_RESULT(t->LoadCodeFile(icp, path, &loaded, &loadedLength), S_OK);
    CHECK(loaded != NULL && loadedLength >= 0x100 && memcmp(loaded, data, 0x100) == 0);
    snprintf(path, sizeof(path), "%s/missing.obj", g_module);
    CHECK_RESULT(t->LoadCodeFile(icp, path, &loaded, &loadedLength), E_FAIL);
    CHECK_RESULT(t->CheckObjFile(icp, path, &loaded, &loadedLength), E_FAIL);

    int32_t found = 0;
    int32_t known = 0;
    uint32_t version = 0;
    uint32_t chipId = 0;
    int32_t first = 1;
    CHECK_RESULT(t->ProbeICP(icp, &found, &known, &version, &chipId, &first), S_OK);
    CHECK(found == 1 && known == 1 && version == 0x01020304u && chipId == 0x2101 && first == 0);
    /* The programming open checks the firmware and closes the box again. */
    CHECK_RESULT(t->OpenICP(icp, "USB"), S_OK);
    CHECK_RESULT(t->GetICPInfo(icp, &id), E_FAIL);
}

/* A call that hangs (a FIFO's open, a device read to its end) ends the test with its name. */
static const char* g_call = "";
static void CallHung(int signal) {
    (void)signal;
    static const char text[] = "a slot did not return: ";
    if (write(2, text, sizeof(text) - 1) < 0 || write(2, g_call, strlen(g_call)) < 0 || write(2, "\n", 1) < 0) {
        _exit(3);
    }
    _exit(3);
}

static double Now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* The bad objects, each a file in the module folder: cut inside every field of the header, inside
 * the code, before, inside and after the trailer and inside the sums; lengths that lie; nothing at
 * all; and a FIFO, a device and a folder under an object's name. */
typedef struct {
    const char* name;
    size_t cut;        /* bytes of the whole object kept (with `declared` 0) */
    int32_t declared;  /* a code length the header gives instead of the true one (0: the true one) */
    uint32_t lengthAt; /* header offset of another length made to lie (0: none) */
} BadObject;

#define GOOD_CODE 0x200
#define GOOD_SIZE (256 + GOOD_CODE + 34)
static const BadObject kBadObjects[] = {
    {"empty", 0, 0, 0},
    {"magic", 2, 0, 0},
    {"header-length", 6, 0, 0},
    {"maker", 20, 0, 0},
    {"format", 170, 0, 0},
    {"chip", 174, 0, 0},
    {"variant", 178, 0, 0},
    {"code-length", 194, 0, 0},
    {"body", 200, 0, 0},
    {"header-tail", 255, 0, 0},
    {"header-only", 256, 0, 0},
    {"code", 256 + GOOD_CODE / 2, 0, 0},
    {"before-trailer", 256 + GOOD_CODE, 0, 0},
    {"trailer", 256 + GOOD_CODE + 4, 0, 0},
    {"trailer-end", 256 + GOOD_CODE + 29, 0, 0},
    {"before-sums", 256 + GOOD_CODE + 30, 0, 0},
    {"code-sum", 256 + GOOD_CODE + 31, 0, 0},
    {"file-sum", 256 + GOOD_CODE + 33, 0, 0},
    {"longer-by-1", GOOD_SIZE, GOOD_CODE + 1, 0},
    {"into-trailer", GOOD_SIZE, GOOD_CODE + 30, 0},
    {"into-sums", GOOD_SIZE, GOOD_CODE + 33, 0},
    {"shorter-by-1", GOOD_SIZE, GOOD_CODE - 1, 0},
    {"below-trailer", GOOD_SIZE, -20, 0},
    {"huge", GOOD_SIZE, 0x7FFFFFF0, 0},
    {"header-length-lies", GOOD_SIZE, 0, 4},
    {"fifo", 0, 0, 0},
    {"device", 0, 0, 0},
    {"folder", 0, 0, 0},
};

/* Puts the bad object `bad` at `path`. */
static void MakeBadObject(const BadObject* bad, const uint8_t* whole, char* path, size_t room) {
    snprintf(path, room, "%s/bad-%s.obj", g_module, bad->name);
    if (strcmp(bad->name, "fifo") == 0) {
        CHECK(mkfifo(path, 0600) == 0);
        return;
    }
    if (strcmp(bad->name, "device") == 0) {
        CHECK(symlink("/dev/zero", path) == 0);
        return;
    }
    if (strcmp(bad->name, "folder") == 0) {
        CHECK(mkdir(path, 0700) == 0);
        return;
    }
    static uint8_t bytes[GOOD_SIZE];
    memcpy(bytes, whole, GOOD_SIZE);
    if (bad->declared != 0) {
        PutWord(bytes + 192, (uint32_t)bad->declared + 30u);
    }
    if (bad->lengthAt != 0) {
        PutWord(bytes + bad->lengthAt, 0x200);
    }
    char name[64];
    snprintf(name, sizeof(name), "bad-%s.obj", bad->name);
    WriteFile(g_module, name, bytes, bad->cut);
}

/* One slot on one file: its result, within a second, and whether the chip was left alone. */
typedef enum { SlotDownload, SlotExternal, SlotLoadCode, SlotCheckObj } Slot;
static const char* const kSlotNames[] = {"DownloadFile", "external DownloadFile", "LoadCodeFile", "CheckObjFile"};

static HRESULT CallSlot(WIce* ice, WIceIcp* icp, Slot slot, const char* path, const char* goodPath,
                        HostWindow* window) {
    char list[1300] = {0};
    uint8_t* data = NULL;
    uint32_t length = 0;
    switch (slot) {
    case SlotDownload:
        snprintf(list, sizeof(list) - 1, "%s", path);
        return ice->table->DownloadFile(ice, window, list, "", 1, 0, 0);
    case SlotExternal: {
        /* Main object and external object, double-NUL terminated. */
        const size_t first = strlen(goodPath) + 1;
        memcpy(list, goodPath, first);
        snprintf(list + first, sizeof(list) - first - 1, "%s", path);
        return ice->table->DownloadFile(ice, window, list, "", 3, 0, 0);
    }
    case SlotLoadCode:
        return icp->table->LoadCodeFile(icp, path, &data, &length);
    case SlotCheckObj:
        return icp->table->CheckObjFile(icp, path, &data, &length);
    }
    return E_FAIL;
}

/* Every bad object through every slot that takes an object: each is refused within a second and
 * nothing that changes the chip reaches the box; the whole object is taken by each, and only then
 * does the chip hold it. */
static void BadObjectTable(WIce* ice, WIceIcp* icp) {
    static uint8_t code[GOOD_CODE];
    for (size_t i = 0; i < sizeof(code); ++i) {
        code[i] = (uint8_t)(i * 11 + 5);
    }
    static uint8_t whole[GOOD_SIZE];
    MakeObject(whole, "Body", code, GOOD_CODE, GOOD_CODE, 0);
    WriteFile(g_module, "good.obj", whole, GOOD_SIZE);
    char good[600];
    snprintf(good, sizeof(good), "%s/good.obj", g_module);
    /* The window answers the external object's question with Yes. */
    HostWindow window = {&kWindowTable, 0, {0}, IDYES};
    CHECK_RESULT(ice->table->SetMainWnd(ice, &window), S_OK);
    signal(SIGALRM, CallHung);

    for (size_t b = 0; b < sizeof(kBadObjects) / sizeof(kBadObjects[0]); ++b) {
        char path[600];
        MakeBadObject(&kBadObjects[b], whole, path, sizeof(path));
        for (int slot = SlotDownload; slot <= SlotCheckObj; ++slot) {
            char call[128];
            snprintf(call, sizeof(call), "%s on %s", kSlotNames[slot], kBadObjects[b].name);
            g_call = call;
            ClearLog();
            alarm(10);
            const double start = Now();
            const HRESULT result = CallSlot(ice, icp, (Slot)slot, path, good, &window);
            const double took = Now() - start;
            alarm(0);
            if (result != E_FAIL || took > 1.0 || ChipChanged()) {
                fprintf(stderr, "%s: 0x%08X after %.2f s, chip %s\n", call, (unsigned)result, took,
                        ChipChanged() ? "changed" : "untouched");
                ++g_failures;
            }
        }
    }

    /* The whole object: taken by every slot, and the chip (and the serial flash) then hold it. */
    for (int slot = SlotDownload; slot <= SlotCheckObj; ++slot) {
        g_call = kSlotNames[slot];
        alarm(30);
        CHECK_RESULT(CallSlot(ice, icp, (Slot)slot, good, good, &window), S_OK);
        alarm(0);
    }
    static uint8_t back[GOOD_CODE];
    int32_t count = GOOD_CODE;
    CHECK_RESULT(ice->table->MemoryBlockRead(ice, 0, 0x1000, &count, back), S_OK);
    CHECK(count == GOOD_CODE && memcmp(back, code, GOOD_CODE) == 0);
    memset(back, 0, sizeof(back));
    CHECK_RESULT(icp->table->ReadSPIFlash(icp, back, 0, GOOD_CODE), S_OK);
    CHECK(memcmp(back, code, GOOD_CODE) == 0);
    uint8_t* data = NULL;
    uint32_t length = 0;
    CHECK_RESULT(icp->table->LoadCodeFile(icp, good, &data, &length), S_OK);
    CHECK(length == GOOD_CODE && data != NULL && memcmp(data, code, GOOD_CODE) == 0);
    CHECK_RESULT(icp->table->CheckObjFile(icp, good, &data, &length), S_OK);
    CHECK(length == 30 && data != NULL && data[0] == 0x40 && data[2] == 0x13);
    CHECK_RESULT(ice->table->SetMainWnd(ice, NULL), S_OK);
}

/* An object whose trailer asks for the VSS control port, downloaded with an external object on a
 * chip whose entry lacks the port's data register or any register information: refused with the
 * missing name before the chip is erased. */
static void VssLookedUpBeforeErase(WIce* ice) {
    static uint8_t code[0x100];
    memset(code, 0x3C, sizeof(code));
    static uint8_t bytes[256 + sizeof(code) + 34];
    WriteFile(g_module, "vss.obj", bytes, MakeObject(bytes, "Body", code, sizeof(code), sizeof(code), 1));
    char list[1300] = {0};
    const int first = snprintf(list, sizeof(list), "%s/vss.obj", g_module) + 1;
    snprintf(list + first, sizeof(list) - (size_t)first - 1, "%s/vss.obj", g_module);
    struct {
        const char* chip;
        const char* text;
    } cases[] = {{"K210N", "Cannot find the VSS control port BP2D."},
                 {"K210S", "Cannot find SFRInfo from chip name K210S."}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        char text[256];
        int32_t drive = 0;
        CHECK_RESULT(ice->table->OpenIce(ice, "USB", cases[i].chip, text, &drive), S_OK);
        HostWindow window = {&kWindowTable, 0, {0}, IDYES};
        CHECK_RESULT(ice->table->SetMainWnd(ice, &window), S_OK);
        ClearLog();
        CHECK_RESULT(ice->table->DownloadFile(ice, &window, list, "", 3, 0, 0), E_FAIL);
        CHECK(!ChipChanged());
        CHECK(window.reports == 1 && strcmp(window.last.text, cases[i].text) == 0);
        if (window.reports != 1 || strcmp(window.last.text, cases[i].text) != 0) {
            fprintf(stderr, "%s: the host's window was told \"%s\"\n", cases[i].chip, window.last.text);
        }
        CHECK_RESULT(ice->table->SetMainWnd(ice, NULL), S_OK);
    }
    char text[256];
    int32_t drive = 0;
    CHECK_RESULT(ice->table->OpenIce(ice, "USB", "K210L", text, &drive), S_OK);
}

/* What the chip holds, read through the box's own command (not through the slots under test). */
static void Flash(WIceIcp* icp, uint8_t* image, uint32_t size) {
    CHECK_RESULT(icp->table->ReadAPROM(icp, image, 0, size), S_OK);
}

/* Host ranges against the chip (256 KiB of code flash, a 1 MiB serial flash): past the end,
 * wrapping past 32 bits, empty and unaligned. A refused range sends no command of its kind and
 * changes nothing; a taken one changes its bytes and no other. */
static void RangeTable(WIceIcp* icp) {
    const WIceIcpTable* t = icp->table;
    enum { kFlash = 0x40000, kSpi = 0x100000 };
    static uint8_t before[kFlash];
    static uint8_t after[kFlash];
    static uint8_t data[0x400];
    for (size_t i = 0; i < sizeof(data); ++i) {
        data[i] = (uint8_t)(i * 13 + 1);
    }
    /* A chip full of a known pattern, so that any erase or write outside a range shows. */
    CHECK_RESULT(t->EraseWholeChip(icp), S_OK);
    for (uint32_t at = 0; at < kFlash; at += sizeof(data)) {
        CHECK_RESULT(t->WriteAPROM(icp, data, at, sizeof(data)), S_OK);
    }
    struct {
        const char* name;
        int kind; /* 0 erase, 1 write, 2 read, 3 serial write, 4 serial read */
        uint32_t address;
        uint32_t length;
        HRESULT result;
        uint32_t changedFrom, changedTo; /* the bytes the call may set to 0xFF (erase) */
    } cases[] = {
        {"erase wrapping", 0, 0x10, 0xFFFFFFFFu, E_FAIL, 0, 0},
        {"erase past the end", 0, kFlash - 0x200, 0x400, E_FAIL, 0, 0},
        {"erase at the end", 0, kFlash, 1, E_FAIL, 0, 0},
        {"erase nothing", 0, 0x10, 0, S_OK, 0, 0},
        {"erase unaligned", 0, 0x210, 0x20, S_OK, 0x210, 0x230},
        {"erase across pages", 0, 0x3F0, 0x220, S_OK, 0x3F0, 0x610},
        {"erase the last page", 0, kFlash - 0x200, 0x200, S_OK, kFlash - 0x200, kFlash},
        {"write past the end", 1, kFlash - 0x10, 0x20, E_FAIL, 0, 0},
        {"write wrapping", 1, 0xFFFFFFF0u, 0x20, E_FAIL, 0, 0},
        {"write nothing", 1, 0x100, 0, S_OK, 0, 0},
        {"read past the end", 2, kFlash - 0x10, 0x20, E_FAIL, 0, 0},
        {"read wrapping", 2, 0xFFFFFFF0u, 0x20, E_FAIL, 0, 0},
        {"read nothing", 2, 0x100, 0, S_OK, 0, 0},
        {"read unaligned", 2, 0x103, 5, S_OK, 0, 0},
        {"serial write past the end", 3, kSpi - 0x10, 0x20, E_FAIL, 0, 0},
        {"serial write wrapping", 3, 0xFFFFFFF0u, 0x20, E_FAIL, 0, 0},
        {"serial write nothing", 3, 0x10, 0, S_OK, 0, 0},
        {"serial read past the end", 4, kSpi - 0x10, 0x20, E_FAIL, 0, 0},
        {"serial read wrapping", 4, 0xFFFFFFF0u, 0x20, E_FAIL, 0, 0},
    };
    static const int kCommands[] = {0xCE, 0xCC, 0xCD, 0x32, 0x30};
    static uint8_t buffer[0x400];
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        Flash(icp, before, kFlash);
        ClearLog();
        HRESULT result = E_FAIL;
        switch (cases[i].kind) {
        case 0:
            result = t->EraseFlash(icp, cases[i].address, cases[i].length);
            break;
        case 1:
            result = t->WriteAPROM(icp, data, cases[i].address, cases[i].length);
            break;
        case 2:
            result = t->ReadAPROM(icp, buffer, cases[i].address, cases[i].length);
            break;
        case 3:
            result = t->WriteSPIFlash(icp, data, cases[i].address, cases[i].length);
            break;
        default:
            result = t->ReadSPIFlash(icp, buffer, cases[i].address, cases[i].length);
            break;
        }
        const int sent = Count(kCommands[cases[i].kind]) + Count(0xCF);
        Flash(icp, after, kFlash);
        int outside = 0;
        int inside = 1;
        for (uint32_t a = 0; a < kFlash; ++a) {
            if (a >= cases[i].changedFrom && a < cases[i].changedTo) {
                inside &= after[a] == 0xFF;
            } else if (after[a] != before[a]) {
                ++outside;
            }
        }
        if (result != cases[i].result || (result == E_FAIL && sent != 0) || outside != 0 || !inside) {
            fprintf(stderr, "%s: 0x%08X, %d commands sent, %d bytes changed outside, range %s\n", cases[i].name,
                    (unsigned)result, sent, outside, inside ? "erased" : "not erased");
            ++g_failures;
        }
        if (cases[i].kind == 2 && result == S_OK && cases[i].length != 0) {
            CHECK(memcmp(buffer, before + cases[i].address, cases[i].length) == 0);
        }
    }
    /* The serial flash's last bytes and an unaligned piece are taken. */
    CHECK_RESULT(t->WriteSPIFlash(icp, data, kSpi - 0x20, 0x20), S_OK);
    CHECK_RESULT(t->ReadSPIFlash(icp, buffer, kSpi - 0x20, 0x20), S_OK);
    CHECK(memcmp(buffer, data, 0x20) == 0);
    /* More configuration bytes than the chip has are refused before any is written. */
    int32_t n = 0x201;
    ClearLog();
    CHECK_RESULT(t->WriteConfigBlock(icp, data, &n), E_FAIL);
    CHECK(!ChipChanged());
}

int main(int argc, char** argv) {
    /* "--installed DIR": the download through a module folder made of what an install put in DIR,
     * alone. */
    if (argc == 3 && strcmp(argv[1], "--installed") == 0) {
        const int failures = ShippedModule(argv[2]);
        if (failures != 0) {
            fprintf(stderr, "%d checks failed\n", failures);
            return 1;
        }
        printf("the download through %s answered as expected\n", argv[2]);
        return 0;
    }
    /* The shipped module folder first, in a child that has loaded nothing yet. */
    const pid_t child = fork();
    if (child == 0) {
        _exit(ShippedModule(NULL) == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "the download through the shipped module folder failed\n");
        ++g_failures;
    }
    MakeFolders();
    char driver[512];
    snprintf(driver, sizeof(driver), "%s/Halcyd.so", g_module);
    void* library = dlopen(driver, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    HRESULT (*load)(WIce**, const char*) = NULL;
    *(void**)&load = dlsym(library, "LoadWIce");
    if (load == NULL) {
        fprintf(stderr, "no LoadWIce: %s\n", dlerror());
        return 1;
    }

    WIce* ice = NULL;
    CHECK_RESULT(load(&ice, "K210L"), S_OK);
    if (ice == NULL) {
        return 1;
    }
    const WIceTable* t = ice->table;
    WIce2* second = NULL;
    WIceIcp* icp = NULL;
    void* self = NULL;
    void* none = (void*)1;
    CHECK_RESULT(t->QueryInterface(ice, 0, &self), S_OK);
    CHECK(self == ice);
    CHECK_RESULT(t->QueryInterface(ice, 1, (void**)&second), S_OK);
    CHECK_RESULT(t->QueryInterface(ice, 3, (void**)&icp), S_OK);
    CHECK_RESULT(t->QueryInterface(ice, 2, &none), E_FAIL);
    CHECK(none == NULL);
    if (second == NULL || icp == NULL) {
        return 1;
    }
    int32_t value = 0;
    CHECK_RESULT(t->QueryDriverId(ice, 0, &value), S_OK);
    CHECK(value == 74236);
    char version[128] = {0};
    CHECK_RESULT(t->GetVersionString(ice, version), S_OK);
    CHECK(strcmp(version, "ICE Driver Ver.1.00.001") == 0);
    uint16_t flags = 7;
    CHECK_RESULT(t->GetExtFlags(ice, &flags), S_OK);
    CHECK(flags == 0);
    CHECK_RESULT(t->GetExtInfo(ice, 0, NULL), E_FAIL);
    CHECK_RESULT(t->GetOption(ice, &value), S_OK);
    CHECK(value == 0);
    CHECK_RESULT(t->SetMainWnd(ice, NULL), S_OK);
    CHECK_RESULT(t->SetNotifyWnd(ice, NULL), S_OK);
    CHECK_RESULT(t->SetIceFlag(ice, 1), S_OK);
    CHECK_RESULT(t->ModifyLineSrc(ice, 0, 0, 0, 0), S_OK);
    CHECK_RESULT(t->NoOperation(ice, 0), S_OK);
    CHECK_RESULT(t->LogOnHistory(ice), E_FAIL);
    CHECK_RESULT(t->LogOffHistory(ice), E_FAIL);
    CHECK_RESULT(t->WriteCode(ice, 0), E_FAIL);
    int32_t bank = 0;
    int32_t offset = 0;
    CHECK_RESULT(t->GetPC(ice, &bank, &offset), E_FAIL);

    /* 37: the probe finds the box, 18: the open checks its identity. */
    ClearLog();
    CHECK_RESULT(t->ProbeIce(ice), 1);
    CHECK(Count(0xAB) == 1);
    char text[256];
    memset(text, 'x', sizeof(text));
    int32_t drive = 0;
    ClearLog();
    CHECK_RESULT(t->OpenIce(ice, "USB", NULL, text, &drive), S_OK);
    CHECK(strcmp(text, "ICE") == 0 && drive > 0);
    CHECK(Count(0xAB) >= 2 && Count(0xC5) == 1);
    void* block = NULL;
    CHECK_RESULT(second->table->GetIceInfo(second, &block), S_OK);
    CHECK(block != NULL && ((const uint8_t*)block)[0] == 0x01 && ((const uint8_t*)block)[1] == 0x21);

    uint8_t* mapping = NULL;
    int32_t mappingSize = 0;
    CHECK_RESULT(t->GetICEMapping(ice, &mapping, &mappingSize), S_OK);
    CHECK(mapping != NULL && mappingSize > 0);
    /* Without a window to show it in, the configuration dialog is cancelled. */
    CHECK_RESULT(t->IceConfig(ice, NULL), S_OK);
    char objectPath[600];
    snprintf(objectPath, sizeof(objectPath), "%s/missing.obj", g_module);
    CHECK_RESULT(t->DownloadFile(ice, NULL, objectPath, "", 0, 0, 0), E_FAIL);
    CHECK_RESULT(t->PureDownloadFile(ice, NULL, objectPath, 0), E_FAIL);

    Debugging(ice, second);
    Arithmetic(second);
    MsgHandler sink = {&kSinkTable, 0, 0, 0.0, {0}};
    Programming(icp, &sink);

    CHECK_RESULT(t->OpenIce(ice, "USB", "K210L", text, &drive), S_OK);
    DownloadTwice(ice);
    JudgeBeforeErase(ice);
    BadObjectTable(ice, icp);
    VssLookedUpBeforeErase(ice);
    RangeTable(icp);
    char twice[600] = {0};
    snprintf(twice, sizeof(twice) - 1, "%s/twice.obj", g_module);
    MissingFirmwareFile(ice, twice);
    CHECK_RESULT(t->CloseIce(ice), S_OK);
    /* 38 deletes the object as Release (32) does. */
    t->DeletingDestructor(ice);
    WIce* other = NULL;
    CHECK_RESULT(load(&other, "K210L"), S_OK);
    if (other != NULL) {
        CHECK_RESULT(other->table->Release(other), S_OK);
    }

    RemoveFolder(g_module);
    RemoveFolder(g_simulation);
    if (g_failures != 0) {
        fprintf(stderr, "%d checks failed\n", g_failures);
        return 1;
    }
    printf("every slot answered as expected\n");
    return 0;
}
