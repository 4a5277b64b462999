/*
 * Turns one object file into a set of numbered files. The chip record picks one of three readers
 * and with it the file name pattern; each reader fills the same list of byte views, and one shared
 * loop writes them out. The audio reader's views point into the code held by `file`, so that
 * object must stay alive and unchanged until the loop ends.
 */
#include "App/Console/ExtractEncodedResources.h"

#include "App/Console/AudioResourceReader.h"
#include "App/Console/KVD8573ResourceReader.h"
#include "App/Console/QVBResourceReader.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/Strings/StringFormat.h"
#include "Links/WholeFileHelpers.h"
#include "Writers/sObjChipInfo.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string_view>
#include <strings.h>

#include <filesystem>

namespace {

constexpr DWORD kKVD5Series = 0x900012;

// The name may stand anywhere in the chip name in any case, so "xkvd8573a" matches; the main body
// name must match as a whole.
bool IsKVD8573(const sObjChipInfo& chip) {
    const std::string_view name(chip.ChipName);
    const std::string_view wanted = "KVD8573";
    const auto found = std::search(name.begin(), name.end(), wanted.begin(), wanted.end(),
                                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    return found != name.end() ||
           strcasecmp(chip.GeneralMainBodyName.c_str(), "MAINBODY_KVD8573") == 0;
}

} // namespace

bool ExtractEncodedResources(const C_CodeFile& file, const sObjChipInfo& chip, const std::string& folder,
                             std::vector<std::string>& lines, std::string& text) {
    // A null code pointer gives an empty span whatever length is reported, which the audio reader
    // refuses at its first size check.
    const std::span<const BYTE> code(file.GetCode(), file.GetCode() != nullptr ? file.GetCodeLength() : 0);
    std::vector<std::span<const BYTE>> resources;
    const char* nameFormat = "Res%.3d.rbf";
    bool read = false;
    // The series is tested before the name, and the audio reader takes every chip that neither
    // test claims.
    if (chip.SeriesEnum == kKVD5Series) {
        nameFormat = "ResVP%.3d.bin";
        read = QVBResourceReader::Read(code, chip.ApRomSize, resources, lines, text);
    } else if (IsKVD8573(chip)) {
        nameFormat = "Res%.3d.bin";
        read = KVD8573ResourceReader::Read(file, resources, text);
    } else {
        read = AudioResourceReader::Read(code, resources, text);
    }
    if (!read) {
        return false;
    }
    if (resources.empty()) {
        text = "Can't find any encoded resource data.";
        return false;
    }
    // The folder is made (one level) only once there is something to put in it: a refused object
    // leaves nothing behind.
    std::error_code error;
    // The call's own result is not used: it is false for a folder that already exists, so
    // is_directory decides.
    std::filesystem::create_directory(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
        text = FormatString("Create folder \"%s\" fail.", folder.c_str());
        return false;
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        // Three digits are a minimum: index 7 gives "Res007.bin", index 1000 "Res1000.bin". A
        // failed write ends the loop, and the files written before it stay.
        const std::string path = folder + "/" + FormatString(nameFormat, static_cast<int>(i));
        if (!WriteBufferToFile(path, resources[i].data(), resources[i].size(), text)) {
            return false;
        }
    }
    text = FormatString("Export %d encoded resource data successfully.", static_cast<int>(resources.size()));
    return true;
}
