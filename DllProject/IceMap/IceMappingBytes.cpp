/*
 * Builds a chip's table list and hands it out as bytes, by way of a temporary file. Only a failed
 * write or read leads on to the second builder; a description that throws ends the call before it.
 */
#include "IceMap/IceMappingBytes.h"

#include "Common/Log/GetAppLogger.h"
#include "IceMap/C_IceMapFileK210.h"
#include "Platform/Prompt.h"
#include "Platform/UniqueTempFile.h"
#include "Platform/WholeFile.h"
#include "Platform/WinTypes.h"

#include <stdexcept>
#include <string>

int BuildIceMappingBytes(const char* chipName, std::vector<uint8_t>& bytes) {
    bytes.clear();
    C_IceMapFileK210 builder(chipName);
    try {
        builder.Build();
    } catch (const std::runtime_error& error) {
        MessageBoxA(nullptr, error.what(), nullptr, MB_OK | MB_ICONERROR);
        GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, error.what());
        return E_FAIL;
    }
    if (auto file = platform::UniqueTempFile::Create({}, "sfr", ".dat")) {
        // Closed first, as Save is given the path and not this handle.
        file->Close();
        std::string content;
        if (builder.Save(file->Path().c_str()) == 0 &&
            platform::ReadWholeFile(file->Path(), content, nullptr, platform::kImageInputLimit) ==
                platform::ReadStatus::Ok) {
            bytes.assign(content.begin(), content.end());
            return 0;
        }
    }
    MessageBoxA(nullptr, "Load SFR information fail!", nullptr, MB_OK | MB_ICONERROR);
    // With a null description there are no SFRs to read, so this second list does not depend on
    // the chip's file.
    C_IceMapFileK210 fallback(chipName, nullptr, "");
    fallback.Build();
    bytes = fallback.SaveToBytes();
    return 0;
}
