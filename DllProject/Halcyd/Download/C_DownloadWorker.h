// The transfer behind the download progress dialog: the internal object's code into the emulated
// program memory in 0x20000-byte pieces, or the external object's code into the SPI flash in
// 0x4000-byte pieces, each read back and compared. After each piece the dialog hears
// WM_USER+564 (wParam total, lParam remaining), and WM_CLOSE at the end unless it was cancelled.
#pragma once

#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"
#include "Session/C_IceEvent.h"

#include <cstdint>
#include <string>

class C_PcToIce;

struct sDownloadJob {
    static constexpr int kExternal = 1;
    static constexpr DWORD kInternalPiece = 0x20000;
    static constexpr DWORD kExternalPiece = 0x4000;

    C_PcToIce* session = nullptr;
    std::string path;
    // The file's bytes when the caller holds them already (read once, not twice); else the
    // worker reads the file.
    const uint8_t* fileImage = nullptr;
    size_t fileSize = 0;
    int kind = 0;
    // External: bytes to send, 0 for the object's code length.
    DWORD length = 0;
    // Internal: the first program address (the chip's code-flash base).
    DWORD programBase = 0x1000;
    // External: the host's memory image, where the data space starts in it, and whether the chip
    // wants its SPI flash reached in bypass mode.
    uint8_t* image = nullptr;
    size_t imageSize = 0;
    DWORD dataBase = 0;
    bool bypass = false;
};

class C_DownloadWorker {
public:
    // S_OK, or E_FAIL for a file, transfer or compare failure or a cancel.
    static HRESULT Run(const sDownloadJob& job, const C_IceEvent& cancel, HWND dialog);

    // Where the bytes come from: the whole file, as the caller or the worker read it.
    struct Source {
        const uint8_t* image = nullptr;
        // `length` bytes at `offset` into `destination`, or (when `destination` is null) a pointer
        // to them.
        const uint8_t* Read(uint64_t offset, uint8_t* destination, size_t length) const;
    };

private:
    static HRESULT Internal(const sDownloadJob& job, const C_IceEvent& cancel, HWND dialog,
                            const Source& source, DWORD codeOffset, DWORD codeLength);
    static HRESULT External(const sDownloadJob& job, const C_IceEvent& cancel, HWND dialog,
                            const Source& source, DWORD codeOffset, DWORD total);
};
