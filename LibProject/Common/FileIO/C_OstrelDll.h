// Binding of the optional outside file-attribute library Ostrel ("Ostrel.dll", the file
// "Ostrel.so" beside the module) for a file's length and times. Without the library the same
// answers come from the file itself.
#pragma once

#include "Platform/DynamicLibrary.h"
#include "Platform/FileTime.h"

#include <cstdint>

class C_OstrelDll {
public:
    // Loads the library from the folder of the module held in g_hInstance when the system
    // allows it. A missing library, or one that cannot be loaded, is not reported.
    C_OstrelDll();
    ~C_OstrelDll() { Free(); }
    C_OstrelDll(const C_OstrelDll&) = delete;
    C_OstrelDll& operator=(const C_OstrelDll&) = delete;

    // Unloads the library; the binding then uses the fallback.
    void Free();
    bool IsLoaded() const { return m_hModule != nullptr; }

    // The file's length in bytes, or -1 (a file that cannot be opened, a folder, a length past
    // 31 bits, or a library without "GetFileLen").
    int32_t GetFileLen(const char* path);
    // The file's three times: 1 when they were fetched, else 0. A library without
    // "GetFileTimes" shows a box per call ("File Attributes") and gives 0.
    int GetFileTimes(const char* path, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);

private:
    HLIBRARY m_hModule = nullptr;
};

// The module's binding, built on first use (by then the module handle is set, so the library is
// looked for beside the right module) and freed at exit.
C_OstrelDll& GetOstrelDll();
