// The program data a page prepares before a run, with the checksum of each part.
#pragma once

#include "Platform/WinTypes.h"

#include <span>
#include <string>
#include <vector>

struct sPrepareData {
    std::vector<BYTE> ApromData;
    std::vector<BYTE> LdromData;
    std::vector<BYTE> SpiFlashData;
    std::vector<BYTE> ConfigData;
    DWORD ApromChecksum = 0;
    DWORD LdromChecksum = 0;
    DWORD SpiFlashChecksum = 0;
    DWORD ConfigChecksum = 0;
    DWORD SpiFlashSSNumber = 0;
    // What the flash file is, told once from its name when the plan is made: none given, a
    // binary image (".bin": the flash whole, no configuration), an object (".obj"), or another
    // file read as an object or a package. The flows take it from here, not from the name.
    enum class FileKind { None, Binary, Object, Other };
    FileKind FlashFileKind = FileKind::None;

    // The kind of the file at `path` by its extension (any case).
    static FileKind KindOf(const std::string& path);

    // Empties every buffer (keeping its memory for the next run) and zeroes every value.
    void Reset();

    // Each part's checksum from its data.
    void UpdateChecksums();

    // A copy of every part that has data into `folder`, named by its checksum; a failed copy is
    // logged for `method` and does not stop the run.
    void StoreCopies(const std::string& folder, const char* method) const;

    // The checksum the boxes expect for a part: the two's complement of its 16-bit byte sum, in
    // 16 bits (0 for no data).
    static DWORD Checksum(std::span<const BYTE> data);
};
