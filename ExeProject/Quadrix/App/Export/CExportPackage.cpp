#include "App/Export/CExportPackage.h"

#include "App/Export/GetFileByteSum16.h"
#include "App/Export/RegularInputFile.h"
#include "App/Export/sExportInfo.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/PathBasics.h"
#include "Platform/PrivateProfile.h"
#include "Platform/SafeFileWriter.h"
#include "Settings/ProgramHelpers.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFieldLimit = uint64_t{1} << 32;

struct sPartName {
    const char* Name;
    const char* Section; // null: the part is not a file row of the project
    const char* TempFile;
    const char* ObjectTempFile; // the name when the part holds an object file
};

// Setting first, then the four rows in CExportPackage::Row order.
constexpr std::array<sPartName, sExportInfo::kPartCount> kParts{{
    {"Setting", nullptr, "TempSetting.ini", "TempSetting.ini"},
    {"APROM", "APROM_FILE", "TempAPROM.bin", "TempAPROM.obj"},
    {"LDROM", "LDROM_FILE", "TempLDROM.bin", "TempLDROM.obj"},
    {"SPIFlash", "SPIFLASH_FILE", "TempSPIFlash.bin", "TempSPIFlash.obj"},
    {"DataFlash", "DATAFLASH_FILE", "TempDataFlash.bin", "TempDataFlash.obj"},
}};

// What the export says, with a final ".", when a part cannot be written.
constexpr std::array<const char*, sExportInfo::kPartCount> kWriteFailure{
    "Write setting fail", "Write APROM data fail", "Write LDROM data fail", "Write SPIFlash data fail",
    "Write DataFlash data fail"};

std::string Format(const char* format, const char* value) {
    const int length = std::snprintf(nullptr, 0, format, value);
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, value);
    return text;
}

std::string InFolder(const std::string& folder, std::string_view name) {
    std::string path = platform::ToSlashPath(folder);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path.append(name);
}

bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::path(path), error);
}

void LogFailure(const char* what, const std::string& detail) {
    GetAppLogger()->LogAt("CExportPackage::%s, %s", 1, __FILE__, __LINE__, what, detail.c_str());
}

// Deletes the files of the folder; subfolders and the folder itself stay, links are deleted
// as links.
void CleanFolder(const std::string& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        const fs::file_type type = it->symlink_status(kindError).type();
        if (!kindError && type != fs::file_type::directory) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

bool BeginsWithObjectHeader(std::string_view data) {
    if (data.size() < C_CodeFileHeader::kHeaderLength) {
        return false;
    }
    C_CodeFileHeader header{C_CodeFileHeader::Blank{}};
    std::memcpy(static_cast<void*>(&header), data.data(), C_CodeFileHeader::kHeaderLength);
    return header.IsValid();
}

} // namespace

CExportPackage::CExportPackage(IProjectStore& store, std::string storeDataFolder, std::string importFolder)
    : m_store(store), m_strStoreDataFolder(std::move(storeDataFolder)),
      m_strImportFolder(std::move(importFolder)) {}

std::string CExportPackage::TempSettingPath() const {
    return InFolder(m_strImportFolder, kParts[0].TempFile);
}

BOOL CExportPackage::ExportPackage(std::string_view path, const std::array<sExportRow, RowCount>& rows,
                                   std::string& message) {
    message.clear();
    sExportInfo info;
    info.Signature = sExportInfo::kSignature;
    std::array<std::string, sExportInfo::kPartCount> parts;

    // A stale file from an earlier export must never stand in for a set-up that failed to save.
    const std::string settingPath = InFolder(m_strStoreDataFolder, "temp.ini");
    std::error_code error;
    fs::create_directories(fs::path(platform::ToSlashPath(m_strStoreDataFolder)), error);
    fs::remove(fs::path(settingPath), error);
    m_store.SaveProject(settingPath);
    {
        RegularInputFile setting;
        if (!setting.Open(settingPath) || !setting.ReadAll(parts[0])) {
            message = "Can't open temp setting file";
            return 0;
        }
    }

    // Every row is opened and measured before anything is read: the header keeps 32-bit
    // fields, and a part that would wrap one is refused before gigabytes are read for it.
    std::array<RegularInputFile, RowCount> files;
    uint64_t offset = sExportInfo::kSize + parts[0].size();
    for (size_t row = 0; row < RowCount; ++row) {
        const char* name = kParts[row + 1].Name;
        if (offset >= kFieldLimit) {
            message = Format("%s data doesn't fit an export package (4 GiB at most).", name);
            return 0;
        }
        if (rows[row].Enabled == 0) {
            continue;
        }
        const std::string rowPath = platform::ToSlashPath(rows[row].Path);
        if (rowPath.empty() || !Exists(rowPath)) {
            message = Format("%s File is not exist.", name);
            return 0;
        }
        if (!files[row].Open(rowPath)) {
            message = Format("Can't open %s file", name);
            PrintLastError();
            return 0;
        }
        if (files[row].Length() >= kFieldLimit) {
            message = Format("%s data doesn't fit an export package (4 GiB at most).", name);
            return 0;
        }
        offset += files[row].Length();
    }
    for (size_t row = 0; row < RowCount; ++row) {
        if (files[row].IsOpen() && !files[row].ReadAll(parts[row + 1])) {
            message = Format("Can't open %s file", kParts[row + 1].Name);
            PrintLastError();
            return 0;
        }
    }

    offset = sExportInfo::kSize;
    for (size_t part = 0; part < sExportInfo::kPartCount; ++part) {
        const uint64_t size = parts[part].size();
        // The file may have grown since it was measured.
        if (size >= kFieldLimit || offset >= kFieldLimit) {
            message = Format("%s data doesn't fit an export package (4 GiB at most).", kParts[part].Name);
            return 0;
        }
        info.Sizes[part] = static_cast<DWORD>(size);
        info.Offsets[part] = static_cast<DWORD>(offset);
        info.Checksums[part] = size == 0 ? 0 : GetByteSum16(parts[part].data(), static_cast<int64_t>(size));
        offset += size;
    }

    platform::SafeFileWriter writer(path);
    if (!writer.Open()) {
        // The system's text names neither the file nor why: the writer's reason does both.
        message = "Can't create export file: " + writer.Error();
        LogFailure("ExportPackage", writer.Error());
        return 0;
    }
    const auto header = info.Encode();
    if (!writer.Write(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()))) {
        message = "Write sExportInfo fail.";
        LogFailure("ExportPackage", writer.Error());
        return 0;
    }
    for (size_t part = 0; part < sExportInfo::kPartCount; ++part) {
        if (!parts[part].empty() && !writer.Write(parts[part])) {
            message = std::string(kWriteFailure[part]) + ".";
            LogFailure("ExportPackage", writer.Error());
            return 0;
        }
    }
    if (!writer.Commit()) {
        // The system's text names neither the file nor why: the writer's reason does both.
        message = "Can't create export file: " + writer.Error();
        LogFailure("ExportPackage", writer.Error());
        return 0;
    }
    return 1;
}

BOOL CExportPackage::ImportPackage(std::string_view path, std::string& message) {
    message.clear();
    const std::string packagePath = platform::ToSlashPath(path);
    if (packagePath.empty() || !Exists(packagePath)) {
        message = "Import file is not exist.";
        return 0;
    }
    // Opened before the import folder is emptied: a package kept in that folder stays readable.
    RegularInputFile package;
    if (!package.Open(packagePath)) {
        message = "Can't open import file.";
        PrintLastError();
        return 0;
    }
    const std::string folder = platform::ToSlashPath(m_strImportFolder);
    std::error_code error;
    if (fs::is_directory(fs::path(folder), error)) {
        CleanFolder(folder);
    } else {
        fs::create_directories(fs::path(folder), error);
    }
    std::array<BYTE, sExportInfo::kSize> header{};
    const int64_t got = package.ReadAt(0, header.data(), header.size());
    if (got < 0) {
        message = "sExportInfo Read Fail!!!";
        return 0;
    }
    if (static_cast<size_t>(got) < header.size()) {
        message = "sExportInfo Read Fail, size no match!!!";
        return 0;
    }
    const sExportInfo info = sExportInfo::Decode(header);
    if (::strcasecmp(info.Signature.c_str(), sExportInfo::kSignature) != 0) {
        message = "Signature is no match!!!";
        return 0;
    }

    const std::string settingPath = TempSettingPath();
    fs::remove(fs::path(settingPath), error);

    std::string data;
    for (size_t part = 0; part < sExportInfo::kPartCount; ++part) {
        const DWORD size = info.Sizes[part];
        if (size == 0) {
            continue;
        }
        const char* name = kParts[part].Name;
        // A header that claims more than the package holds gets nothing read or allocated for it.
        if (uint64_t{info.Offsets[part]} + size > package.Length()) {
            message = Format("%s read fail, size no match.", name);
            return 0;
        }
        data.resize(size);
        const int64_t read = package.ReadAt(info.Offsets[part], data.data(), size);
        if (read < 0) {
            message = Format("%s read fail.", name);
            return 0;
        }
        if (static_cast<uint64_t>(read) < size) {
            message = Format("%s read fail, size no match.", name);
            return 0;
        }

        // An object file keeps its extension, so it is loaded as an object and not programmed raw.
        const bool isObject = kParts[part].Section != nullptr && BeginsWithObjectHeader(data);
        const std::string tempPath =
            InFolder(folder, isObject ? kParts[part].ObjectTempFile : kParts[part].TempFile);
        platform::SafeFileWriter writer(tempPath);
        if (!writer.Open()) {
            message = "Can't create file.";
            LogFailure("ImportPackage", writer.Error());
            return 0;
        }
        if (!writer.Write(data) || !writer.Commit()) {
            message = "Write file fail.";
            LogFailure("ImportPackage", writer.Error());
            return 0;
        }
        if (GetFileByteSum16(tempPath) != info.Checksums[part]) {
            message = Format("%s checksum is no match.", name);
            return 0;
        }
        // Entry 9 is the last of its row, so the loaded project selects the unpacked file.
        if (kParts[part].Section != nullptr && Exists(settingPath) && Exists(tempPath)) {
            WritePrivateProfileStringA(kParts[part].Section, "FILE9", tempPath.c_str(), settingPath.c_str());
        }
    }
    package.Close();

    if (!m_store.LoadProject(settingPath)) {
        message = "Can't load import setting file.";
        return 0;
    }
    return 1;
}
