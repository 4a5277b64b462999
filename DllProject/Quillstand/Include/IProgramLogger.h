// The outside program-log library "Quillstand.dll" (Quillstand.so in the module folder): its two
// exports and the calls the ICP page makes on the log object it creates. The page resets the log
// and opens the object's log file, adds one entry per run, closes it, and releases the object
// before it unloads the library. The file format is the library's own.
#pragma once

#include <cstdint>

class IProgramLogger {
public:
    // Forgets the entries of the file that is open and of the file opened next.
    virtual void Reset() = 0;
    // Opens (or creates) the log file; 1 or 0.
    virtual int32_t Open(const char* path) = 0;
    // One run's line; 1 or 0.
    virtual int32_t AddEntry(const char* text) = 0;
    virtual void Close() = 0;
    // Destroys the object; nothing may call it afterwards.
    virtual void Release() = 0;
    // What the last failed call failed on.
    virtual const char* GetErrorText() = 0;

protected:
    ~IProgramLogger() = default;
};

// "CreateManageLogger": stores a new log object (or null) through `logger`.
using CreateManageLoggerFunc = void (*)(IProgramLogger** logger);
// "Initialize": prepares the object; 1 ready, 0 failed (the object's error text says why).
using InitializeProgramLoggerFunc = int32_t (*)(IProgramLogger* logger);

inline constexpr const char* kProgramLogLibrary = "Quillstand.dll";
inline constexpr const char* kCreateManageLoggerExport = "CreateManageLogger";
inline constexpr const char* kInitializeExport = "Initialize";
