// The settings export package: File > Export writes the project and the enabled rows' files
// into one ".exp" file, File > Import unpacks one into the import folder and loads it.
#pragma once

#include "App/Export/IProjectStore.h"
#include "Platform/WinTypes.h"

#include <array>
#include <string>
#include <string_view>

// One file row of the main dialog as the export sees it: its enable box and its current path.
struct sExportRow {
    BYTE Enabled = 0;
    std::string Path;
};

class CExportPackage {
public:
    // The rows in package order.
    enum Row { APROM, LDROM, SPIFlash, DataFlash, RowCount };

    // `storeDataFolder` receives "temp.ini" while exporting, `importFolder` the unpacked parts
    // ("/" at their end or not).
    CExportPackage(IProjectStore& store, std::string storeDataFolder, std::string importFolder);

    // 1 when the package was written; 0 with the message set. The package is written into a
    // temporary file beside it and renamed over it at the end, so a failure leaves an older
    // package as it was.
    BOOL ExportPackage(std::string_view path, const std::array<sExportRow, RowCount>& rows,
                       std::string& message);
    // 1 when the package was unpacked and its project loaded; 0 with the message set. The parts
    // are checked against the package's length before anything is read or allocated for them.
    BOOL ImportPackage(std::string_view path, std::string& message);

    // The unpacked set-up, in the import folder.
    std::string TempSettingPath() const;

private:
    IProjectStore& m_store;
    std::string m_strStoreDataFolder;
    std::string m_strImportFolder;
};
