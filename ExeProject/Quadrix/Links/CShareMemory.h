// The named block of shared memory through which another process asks a running operation to
// stop: the program creates it, an outside process opens it and sets data byte 0 to 1, and the
// program's poller copies that byte into its interruption flag.
//
// The block is "Global\FlashpressSharedMemory" (the shared-memory object
// "/FlashpressSharedMemory"). Whoever creates the name removes it on Close, so a block left by a
// program that has ended is never taken for a live one; an opener leaves the name alone.
//
// Results: 0 success; 1 no name given; 2 creating the block failed; 3 opening it failed (also:
// no such block); 5 mapping it failed (also: an object too small to be the block); 6 the block
// has no signature; 7 a negative retry count. A failed Create or Open leaves nothing mapped.
#pragma once

#include "Platform/SharedMemory.h"
#include "Platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr const char* kFlashpressSharedMemoryName = "Global\\FlashpressSharedMemory";

class CShareMemory {
public:
    // The block as every process maps it: 273 bytes, no padding, the size word unaligned.
    struct Block {
        char Signature[12]; // "sharedmemory", no terminator
        BYTE Zero;
        BYTE DataSize[4]; // 256, least significant byte first
        BYTE Data[256];   // byte 0: 1 asks the running operation to stop
    };
    static constexpr size_t kBlockSize = 273;
    static constexpr size_t kDataSize = 256;
    static constexpr char kSignature[] = "sharedmemory";

    enum State : int32_t { Created = 0, Opened = 1, Closed = 2 };

    CShareMemory() = default;
    virtual ~CShareMemory();
    CShareMemory(const CShareMemory&) = delete;
    CShareMemory& operator=(const CShareMemory&) = delete;

    // Create (or Open) up to retryCount + 1 times until it succeeds, pausing 100 ms after each
    // failure. The last result; 7 for a negative count.
    virtual int CreateWithRetry(const char* name, std::string& errorText, int retryCount);
    virtual int OpenWithRetry(const char* name, std::string& errorText, int retryCount);
    // Creates the block, or takes the one another process made, and clears it: signature, size
    // 256, all data bytes 0.
    virtual int Create(const char* name, std::string& errorText);
    // Maps the block another process created; it must carry the signature.
    virtual int Open(const char* name, std::string& errorText);
    // Unmaps (removing the name when this object created it). Always 0.
    virtual int Close();
    // The 256 data bytes; null while nothing is mapped.
    virtual BYTE* GetData();
    // The block's size word (256); 0 while nothing is mapped.
    virtual int32_t GetDataSize();
    // True while the block is created or opened.
    virtual bool IsReady();
    // What the last failure was, with the block's name and the system's reason.
    virtual const char* GetErrorText();

    State GetState() const { return m_nState; }

private:
    int Fail(int code, std::string text, std::string& errorText);

    std::string m_strError;
    std::string m_strName;
    State m_nState = Closed;
    platform::SharedMemory m_memory;
};

static_assert(sizeof(CShareMemory::Block) == CShareMemory::kBlockSize);
static_assert(offsetof(CShareMemory::Block, Zero) == 12);
static_assert(offsetof(CShareMemory::Block, DataSize) == 13);
static_assert(offsetof(CShareMemory::Block, Data) == 17);
static_assert(sizeof(CShareMemory::kSignature) - 1 == sizeof(CShareMemory::Block::Signature));
