/*
 * Binds an emulator driver library at run time and runs in-circuit operations through it, and
 * separately loads .obj and .bin files into member buffers. The constructor finds the library's
 * entry function, LoadInterfaces uses it to make a driver object and its ICP interface, and the
 * operations call these under the named lock taken by Locked. Without the entry function nothing
 * is ever bound, so the driver operations return 0 while the file loaders still work. LoadFile and
 * LoadDownloadFile go through LoadCode; the part and configuration loaders accept object files
 * only. Some loaders share buffers, so one load can end pointers that another gave out.
 */
#include "Links/CK210OnlineICECmd.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/Strings/C_CUString.h"
#include "Links/WholeFileHelpers.h"
#include "Platform/InputFile.h"
#include "Platform/PathBasics.h"
#include "Platform/Prompt.h"
#include "Settings/sGlobalSetting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

enum class FileKind { Other, Object, Binary };

// Goes by the name alone and needs a non-null path. The dot must come after the last slash of
// either sort, so "a.b/file" (dot at 1, slash at 3) is Other, while "a.b/file.OBJ" is Object.
FileKind KindOf(const char* path) {
    const std::string_view name(path);
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return FileKind::Other;
    }
    const std::string extension(name.substr(dot));
    if (strcasecmp(extension.c_str(), ".obj") == 0) {
        return FileKind::Object;
    }
    if (strcasecmp(extension.c_str(), ".bin") == 0) {
        return FileKind::Binary;
    }
    return FileKind::Other;
}

// Opens an object file; false for one that cannot be opened or is of no known format.
bool OpenObject(const char* path, C_CodeFile& file) {
    const int type = file.Open(path);
    return type != C_CodeFile::kTypeNone && type != C_CodeFile::kTypeUnknownObject;
}

// With length 0 the data pointer is not touched and the buffer ends up empty.
void CopyInto(std::vector<BYTE>& buffer, const BYTE* data, size_t length) {
    buffer.assign(length, 0xFF);
    if (length != 0) {
        std::memcpy(buffer.data(), data, length);
    }
}

// An empty buffer goes out as a null pointer with length 0, so callers can test either one.
void Hand(const std::vector<BYTE>& buffer, const BYTE** data, DWORD* length) {
    *data = buffer.empty() ? nullptr : buffer.data();
    *length = static_cast<DWORD>(buffer.size());
}

// The "SS:" number of the header's 22-byte tail, 0 without one.
int32_t HeaderNumber(const C_CodeFileHeader& header) {
    // The tail may fill its array with no terminating zero, so strnlen bounds the copy to the
    // array's size.
    C_CUString tail(std::string(header.tail, strnlen(header.tail, sizeof header.tail)).c_str());
    tail.TrimLeft();
    tail.TrimRight();
    if (tail.str().find("SS:") == std::string::npos) {
        return 0;
    }
    // With the mark removed, a tail of "SS:12" becomes "12" and gives 12. Text that does not start
    // with a number gives 0 from atoi.
    tail.Replace("SS:", "");
    return std::atoi(tail.c_str());
}

// One file into `buffer` (emptied first): an object's code, with its header number when asked, or
// a binary file whole. False for a missing file, another kind or one that cannot be read.
bool LoadCode(const char* path, std::vector<BYTE>& buffer, int32_t* headerNumber, const char* caller) {
    buffer.clear();
    if (path == nullptr || !FileExists(path)) {
        return false;
    }
    switch (KindOf(path)) {
    case FileKind::Object: {
        C_CodeFile file;
        if (!OpenObject(path, file)) {
            return false;
        }
        // The code is copied because the C_CodeFile ends with this block, while the caller's
        // pointers must outlive it. An object without code still counts as loaded and leaves the
        // buffer empty.
        CopyInto(buffer, file.GetCode(), file.GetCodeLength());
        if (headerNumber != nullptr) {
            *headerNumber = HeaderNumber(file.GetHeader());
        }
        return true;
    }
    case FileKind::Binary: {
        std::string text;
        if (!ReadFileToBuffer(path, buffer, text)) {
            GetAppLogger()->LogAt("%s, %s: %s", 1, __FILE__, __LINE__, caller, path, text.c_str());
            return false;
        }
        return true;
    }
    case FileKind::Other:
        break;
    }
    return false;
}

} // namespace

CK210OnlineICECmd::CK210OnlineICECmd() {
    // In other modes the entry function stays null, which LoadInterfaces and OpenICE take as the
    // sign to do nothing.
    if (g_GlobalSetting.Mode != 1 && g_GlobalSetting.Mode != 2) {
        return;
    }
    m_strLibraryPath = g_GlobalSetting.ExeFolder + "/" + kLibraryName;
    if (!FileExists(platform::LibraryFileName(m_strLibraryPath).c_str())) {
        MessageBoxA(nullptr, "Can't find K210 ICE Library", nullptr, MB_OK);
        return;
    }
    m_hLibrary = LoadLibraryA(m_strLibraryPath.c_str());
    if (m_hLibrary == nullptr) {
        GetAppLogger()->LogAt("CK210OnlineICECmd::CK210OnlineICECmd, %s", 1, __FILE__, __LINE__,
                              platform::LastLibraryError().c_str());
        return;
    }
    // If the function is not found the library stays loaded, and the destructor frees it; only the
    // null entry function marks the object as unusable.
    m_pfnLoadWIce = reinterpret_cast<LoadWIceFunc>(GetProcAddress(m_hLibrary, kLoadWIceName));
    if (m_pfnLoadWIce == nullptr) {
        GetAppLogger()->LogAt("CK210OnlineICECmd::CK210OnlineICECmd, %s", 1, __FILE__, __LINE__,
                              platform::LastLibraryError().c_str());
    }
}

CK210OnlineICECmd::~CK210OnlineICECmd() {
    // The driver object must go before FreeLibrary, because its Release runs code that lives in
    // the library.
    ReleaseWIce();
    m_pfnLoadWIce = nullptr;
    if (m_hLibrary != nullptr) {
        FreeLibrary(m_hLibrary);
    }
}

void CK210OnlineICECmd::ReleaseWIce() {
    if (m_pWIce != nullptr) {
        m_pWIce->Release();
        m_pWIce = nullptr;
    }
    // The ICP interface belongs to the driver object just released, so both the raw pointer and
    // the gate that the pages use must drop it here.
    m_pWIceICP = nullptr;
    m_GatedICP.Bind(nullptr);
}

// Waits without limit, and holds the lock until `call` has returned. A lock that fails gives 0,
// the same result the operations use for a missing driver object, so callers cannot tell the two
// apart except by the log.
template <class Call> int CK210OnlineICECmd::Locked(Call&& call) {
    std::string error;
    platform::NamedMutex::ScopedLock lock(m_mutex, platform::NamedMutex::kForever, &error);
    if (!lock) {
        GetAppLogger()->LogAt("CK210OnlineICECmd, cannot take the lock \"%s\": %s", 1, __FILE__, __LINE__,
                              kMutexName, error.c_str());
        return 0;
    }
    return call();
}

void CK210OnlineICECmd::LoadInterfaces(const std::string& chipName) {
    if (g_GlobalSetting.IsEnforceHIDConnection == 1 || m_pfnLoadWIce == nullptr) {
        return;
    }
    // A driver object is made for one chip name, so another name ends it. The same name with both
    // interfaces present returns below and keeps the open connection.
    if (chipName != m_strChipName) {
        ReleaseWIce();
    }
    if (m_pWIce != nullptr && m_pWIceICP != nullptr) {
        return;
    }
    // A driver object whose ICP interface could not be had is ended before the next is made.
    ReleaseWIce();
    // Storing the name before the attempt does not block a retry: after a failure m_pWIce is null,
    // so the next call with the same name gets past the early return.
    m_strChipName = chipName;
    if (m_pfnLoadWIce(&m_pWIce, chipName.c_str()) < 0 || m_pWIce == nullptr) {
        m_pWIce = nullptr;
        MessageBoxA(nullptr, "Fail to get I_WIce interface", nullptr, MB_OK);
        return;
    }
    m_pWIce->SetMainWnd(&m_HostWindow);
    void* icp = nullptr;
    // On failure here the driver object stays bound without its ICP interface: OpenICE can still
    // use it, the ICP operations return 0, and the next LoadInterfaces makes a new one.
    if (m_pWIce->QueryInterface(kWIceICPInterface, &icp) < 0 || icp == nullptr) {
        MessageBoxA(nullptr, "Fail to get I_WIce_ICP interface", nullptr, MB_OK);
        return;
    }
    m_pWIceICP = static_cast<I_WIce_ICP*>(icp);
    m_GatedICP.Bind(m_pWIceICP);
}

int CK210OnlineICECmd::OpenICE(const std::string& chipName) {
    if (m_pfnLoadWIce == nullptr) {
        return 0;
    }
    // Closes whatever the present driver object has open before it may be replaced. The lock is
    // given up between this step and the next, so another process can get in between.
    Locked([&] {
        if (m_pWIce != nullptr) {
            m_pWIce->CloseIce();
        }
        return 1;
    });
    return Locked([&] {
        LoadInterfaces(chipName);
        // LoadInterfaces reports nothing itself; the pointer has to be tested after it, since the
        // call may have released the old object and failed to make a new one.
        if (m_pWIce == nullptr) {
            return 0;
        }
        char text[256] = {};
        int32_t drive = 0;
        return m_pWIce->OpenIce("USB", chipName.c_str(), text, &drive) < 0 ? kOpenIceFailed : 1;
    });
}

int CK210OnlineICECmd::EnterICP() {
    return Locked([&] {
        if (m_pWIceICP == nullptr) {
            return 0;
        }
        return m_pWIceICP->EnterICPMode() < 0 ? kEnterICPFailed : 1;
    });
}

int CK210OnlineICECmd::LeaveICP() {
    return Locked([&] {
        if (m_pWIceICP == nullptr) {
            return 0;
        }
        return m_pWIceICP->LeaveICPMode() < 0 ? kLeaveICPFailed : 1;
    });
}

// No length goes to the driver, so the caller's buffer must have room for all that the driver
// writes.
int CK210OnlineICECmd::ReadConfigWord(BYTE* buffer) {
    return Locked([&] {
        if (m_pWIceICP == nullptr) {
            return 0;
        }
        m_pWIceICP->SetProgressSink(m_pMsgHandler);
        return m_pWIceICP->ReadConfigWord(buffer) < 0 ? kReadConfigFailed : 1;
    });
}

int CK210OnlineICECmd::ReadConfigBlock(BYTE* buffer, int32_t* length) {
    return Locked([&] {
        if (m_pWIceICP == nullptr) {
            return 0;
        }
        m_pWIceICP->SetProgressSink(m_pMsgHandler);
        return m_pWIceICP->ReadConfigBlock(buffer, length) < 0 ? kReadConfigFailed : 1;
    });
}

int CK210OnlineICECmd::GetChipPDID(DWORD* pdid) {
    return Locked([&] {
        if (m_pWIceICP == nullptr) {
            return 0;
        }
        m_pWIceICP->SetProgressSink(m_pMsgHandler);
        BYTE bytes[4] = {};
        if (m_pWIceICP->TransferRamBlock(bytes) < 0) {
            return kReadPDIDFailed;
        }
        if (pdid != nullptr) {
            // The bytes are copied in memory order, so on a little-endian machine the first one
            // becomes the lowest byte of the value. A null pdid is allowed and just drops the
            // result.
            std::memcpy(pdid, bytes, sizeof bytes);
        }
        return 1;
    });
}

int CK210OnlineICECmd::OpenICP(const std::string& chipName) {
    // chipName counts only when no ICP interface is bound; one that is already there is used as it
    // is. GetFirmwareVersion, in contrast, calls LoadInterfaces each time and so follows a change
    // of name.
    if (m_pWIceICP == nullptr && g_GlobalSetting.IsEnforceHIDConnection != 1) {
        Locked([&] {
            LoadInterfaces(chipName);
            return 1;
        });
    }
    return Locked([&] {
        if (m_pWIceICP == nullptr) {
            return 0;
        }
        return m_pWIceICP->OpenICP("USB") < 0 ? kOpenICPFailed : 1;
    });
}

int CK210OnlineICECmd::GetFirmwareVersion(const std::string& chipName, int32_t* boxFound, int32_t* boardFound,
                                          DWORD* version, DWORD* chipId, std::string& versionText,
                                          int32_t* requestFlag) {
    *boxFound = 0;
    *boardFound = 0;
    *version = 0;
    *chipId = 0;
    versionText.clear();
    return Locked([&] {
        LoadInterfaces(chipName);
        if (m_pWIceICP == nullptr) {
            return 0;
        }
        // Here any non-zero result is a failure, where the other driver calls fail only on a
        // negative one.
        if (m_pWIceICP->ProbeICP(boxFound, boardFound, version, chipId, requestFlag) != 0) {
            return kProbeFailed;
        }
        // 0x01020A00 becomes "01.02.0A.00", 11 characters and the final zero. A version of 0
        // leaves the text empty, yet the call still returns 1.
        if (*version != 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%.2X.%.2X.%.2X.%.2X", (*version >> 24) & 0xFF,
                          (*version >> 16) & 0xFF, (*version >> 8) & 0xFF, *version & 0xFF);
            versionText = text;
        }
        return 1;
    });
}

int CK210OnlineICECmd::LoadFile(const char* path, const BYTE** data, DWORD* length) {
    *data = nullptr;
    *length = 0;
    // A result of 1 can still come with null data and length 0, when an object file holds no code,
    // so callers must look at the length too.
    if (!LoadCode(path, m_Buffer1, nullptr, "CK210OnlineICECmd::LoadFile")) {
        return kLoadFailed;
    }
    Hand(m_Buffer1, data, length);
    return 1;
}

int CK210OnlineICECmd::LoadDownloadFile(const char* path, const BYTE** data, DWORD* length,
                                        int32_t* headerNumber) {
    *data = nullptr;
    *length = 0;
    *headerNumber = 0;
    // Uses a different buffer from LoadFile, so the results of both can be held at the same time.
    if (!LoadCode(path, m_Buffer2, headerNumber, "CK210OnlineICECmd::LoadDownloadFile")) {
        return kLoadFailed;
    }
    Hand(m_Buffer2, data, length);
    return 1;
}

// Looks at the file anew and gives the first reason that fits, from no name down to a failed read,
// so the answer reflects the file as it is now and not as it was at the load.
std::string CK210OnlineICECmd::NoDataText(const std::string& path) {
    if (path.empty()) {
        return "no file is given";
    }
    platform::InputFile file;
    if (!file.Open(platform::ToSlashPath(path))) {
        return file.Error();
    }
    if (file.Size() == 0) {
        return path + " is empty";
    }
    switch (KindOf(path.c_str())) {
    case FileKind::Other:
        return path + ": only .obj and .bin files are loaded";
    case FileKind::Object:
        return path + " holds no object code that can be loaded";
    case FileKind::Binary:
        break;
    }
    return path + " could not be read";
}

int CK210OnlineICECmd::LoadObjFileParts(const char* path, const BYTE** data1, DWORD* length1,
                                        const BYTE** data2, DWORD* length2, const BYTE** data3,
                                        DWORD* length3) {
    *data1 = *data2 = *data3 = nullptr;
    *length1 = *length2 = *length3 = 0;
    // Cleared before any check, so even a failed call ends the pointers that LoadFile and
    // LoadDownloadFile gave out from the first two buffers.
    m_Buffer1.clear();
    m_Buffer2.clear();
    m_Buffer3.clear();
    if (path == nullptr || !FileExists(path) || KindOf(path) != FileKind::Object) {
        return kLoadFailed;
    }
    C_CodeFile file;
    if (!OpenObject(path, file)) {
        return kLoadFailed;
    }
    if (!file.IsMerged()) {
        CopyInto(m_Buffer1, file.GetCode(), file.GetCodeLength());
        Hand(m_Buffer1, data1, length1);
        // An unmerged file fills the first part only. No code at all is a failure here, unlike in
        // LoadFile.
        return *length1 != 0 ? 1 : kLoadFailed;
    }
    // Entry 0 is the first part, entry 1 the second, entry 2 the third; later entries are not ours.
    std::vector<BYTE>* const targets[3] = {&m_Buffer1, &m_Buffer3, &m_Buffer2};
    // Entry 1 goes to m_Buffer3 and entry 2 to m_Buffer2; the Hand calls below cross them the same
    // way, so data2 still gets entry 1. Change both places together.
    for (int i = 0; i < std::min(file.GetMergeCount(), 3); ++i) {
        const sMergePair* pair = file.GetMergePair(i);
        // A skipped entry keeps its place: with entry 0 empty and entry 1 of 256 bytes, length1 is
        // 0 and length2 is 256.
        if (pair != nullptr && pair->length != 0) {
            CopyInto(*targets[i], file.GetCode() + pair->offset, pair->length);
        }
    }
    Hand(m_Buffer1, data1, length1);
    Hand(m_Buffer3, data2, length2);
    Hand(m_Buffer2, data3, length3);
    return (*length1 | *length2 | *length3) != 0 ? 1 : kLoadFailed;
}

int CK210OnlineICECmd::LoadObjConfig(const char* path, const BYTE** data, DWORD* length) {
    *data = nullptr;
    *length = 0;
    m_ConfigBuffer.clear();
    if (path == nullptr || !FileExists(path) || KindOf(path) != FileKind::Object) {
        return kConfigLoadFailed;
    }
    C_CodeFile file;
    if (!OpenObject(path, file)) {
        return kConfigLoadFailed;
    }
    // An empty information block also returns 1, with null data; GetObjConfigWord tests the length
    // for this reason.
    CopyInto(m_ConfigBuffer, file.GetInfoBlock(), file.GetInfoBlockLength());
    Hand(m_ConfigBuffer, data, length);
    return 1;
}

int CK210OnlineICECmd::ReadObjConfigWord(const char* path, DWORD* word) {
    if (path == nullptr || !FileExists(path) || KindOf(path) != FileKind::Object) {
        return kConfigLoadFailed;
    }
    C_CodeFile file;
    if (!OpenObject(path, file) || file.GetInfoBlock() == nullptr || file.GetInfoBlockLength() < 4) {
        return kConfigLoadFailed;
    }
    // Lowest byte first: 78 56 34 12 gives 0x12345678. On every failure above, *word is left as it
    // was.
    const BYTE* data = file.GetInfoBlock();
    *word = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
            static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
    return 1;
}

int CK210OnlineICECmd::GetObjConfigWord(const char* path, DWORD* word) {
    const BYTE* data = nullptr;
    DWORD length = 0;
    // Going through LoadObjConfig refills m_ConfigBuffer, so pointers from an earlier
    // LoadObjConfig end here; ReadObjConfigWord leaves that buffer alone.
    const int result = LoadObjConfig(path, &data, &length);
    if (result != 1) {
        return result;
    }
    if (length < 4) {
        return kConfigLoadFailed;
    }
    *word = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
            static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
    return 1;
}
