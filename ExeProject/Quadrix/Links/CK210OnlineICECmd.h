// The program's side of the emulator road: binds the driver library at run time, keeps one driver
// object per chip name, and forwards the in-circuit operations the pages need, each under the named
// lock that every process driving the emulator shares. Also loads object and binary files into
// buffers of its own for the download paths of the pages.
//
// The library is looked for only in writer modes 1 and 2. Results: 1 success; 0 the lock was not
// taken or no driver object is bound; else the operation's failure code (kProbeFailed ...).
#pragma once

#include "I_WIce.h"
#include "Links/CGatedIceICP.h"
#include "Links/CIceHostWindow.h"
#include "Platform/DynamicLibrary.h"
#include "Platform/NamedMutex.h"
#include "Platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class CK210OnlineICECmd {
public:
    static constexpr int kProbeFailed = 3;
    static constexpr int kOpenIceFailed = 4;
    static constexpr int kLoadFailed = 14;
    static constexpr int kConfigLoadFailed = 15;
    static constexpr int kReadConfigFailed = 16;
    static constexpr int kReadPDIDFailed = 17;
    static constexpr int kOpenICPFailed = 22;
    static constexpr int kEnterICPFailed = 64;
    static constexpr int kLeaveICPFailed = 65;

    static constexpr const char* kMutexName = "K210TessaronICE";
    static constexpr const char* kLibraryName = "Halcyd.dll";

    CK210OnlineICECmd();
    ~CK210OnlineICECmd();
    CK210OnlineICECmd(const CK210OnlineICECmd&) = delete;
    CK210OnlineICECmd& operator=(const CK210OnlineICECmd&) = delete;

    int OpenICE(const std::string& chipName);
    int EnterICP();
    int LeaveICP();
    int ReadConfigWord(BYTE* buffer);
    int ReadConfigBlock(BYTE* buffer, int32_t* length);
    int GetChipPDID(DWORD* pdid);
    int OpenICP(const std::string& chipName);
    // On 1 with a non-zero version the text is the version's bytes, most significant first.
    int GetFirmwareVersion(const std::string& chipName, int32_t* boxFound, int32_t* boardFound,
                           DWORD* version, DWORD* chipId, std::string& versionText, int32_t* requestFlag);
    // Makes the driver object for the chip unless the bound one serves it already. Takes no lock:
    // callers hold Mutex().
    void LoadInterfaces(const std::string& chipName);

    // The loaders: out-pointers point into this object's buffers until the next load into the
    // same buffer. ".obj" and ".bin" (either case) only.
    int LoadFile(const char* path, const BYTE** data, DWORD* length);
    // headerNumber: the "SS:" number of an object file's header tail, else 0.
    int LoadDownloadFile(const char* path, const BYTE** data, DWORD* length, int32_t* headerNumber);
    // The first three entries of a "MergeInfoV1" code area (or the whole area of an unmerged file).
    int LoadObjFileParts(const char* path, const BYTE** data1, DWORD* length1, const BYTE** data2,
                         DWORD* length2, const BYTE** data3, DWORD* length3);
    // Why LoadFile or LoadDownloadFile gives no data for the file (a failure, or nothing at all):
    // the file and the reason, for the line after a page's own failure text.
    static std::string NoDataText(const std::string& path);
    int LoadObjConfig(const char* path, const BYTE** data, DWORD* length);
    int GetObjConfigWord(const char* path, DWORD* word);
    // The same word without a driver object: the main window reads it for its chip pages.
    static int ReadObjConfigWord(const char* path, DWORD* word);

    // The page hands its sink in once; it goes to the driver before every reading operation.
    void SetProgressSink(I_MsgHandler* sink) { m_pMsgHandler = sink; }
    // For the pages' own I_WIce_ICP calls, made while they hold Mutex(). The in-circuit interface
    // they get asks the change gate for every call that changes the chip.
    I_WIce* WIce() const { return m_pWIce; }
    I_WIce_ICP* WIceICP() { return m_pWIceICP != nullptr ? &m_GatedICP : nullptr; }
    platform::NamedMutex& Mutex() { return m_mutex; }
    bool IsLibraryBound() const { return m_pfnLoadWIce != nullptr; }
    const std::string& LibraryPath() const { return m_strLibraryPath; }

private:
    void ReleaseWIce();
    // Runs `call` with the lock held; 0 when the lock was not taken.
    template <class Call> int Locked(Call&& call);

    std::vector<BYTE> m_Buffer1;
    std::vector<BYTE> m_Buffer2;
    std::vector<BYTE> m_Buffer3;
    std::vector<BYTE> m_ConfigBuffer;
    I_WIce* m_pWIce = nullptr;
    I_WIce_ICP* m_pWIceICP = nullptr;
    // The pages' face of m_pWIceICP.
    CGatedIceICP m_GatedICP;
    HLIBRARY m_hLibrary = nullptr;
    LoadWIceFunc m_pfnLoadWIce = nullptr;
    std::string m_strLibraryPath;
    I_MsgHandler* m_pMsgHandler = nullptr;
    platform::NamedMutex m_mutex{kMutexName};
    std::string m_strChipName;
    // Outlives every driver object made here (released before this member goes).
    CIceHostWindow m_HostWindow;
};
