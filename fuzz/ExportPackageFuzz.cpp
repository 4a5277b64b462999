// The import of an export package: whatever the header claims, the import reads only what the
// file holds and never crashes; it fails with a message, or succeeds without one and with the
// settings file unpacked.
#include "App/Export/CExportPackage.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using fuzzsupport::Check;

class NullStore final : public IProjectStore {
public:
    bool SaveProject(const std::string&) override { return false; }
    bool LoadProject(const std::string& path) override { return std::filesystem::exists(path); }
};

// A private folder under TMPDIR for the whole run, removed with what the imports left in it.
const std::string& WorkFolder() {
    return fuzzsupport::PrivateFolder("fuzz-export");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = WorkFolder();
    const std::string packagePath = folder + "/input.exp";
    {
        std::ofstream out(packagePath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    NullStore store;
    CExportPackage package(store, folder + "/store/", folder + "/import/");
    std::string message;
    const BOOL result = package.ImportPackage(packagePath, message);
    Check(result == 1 ? message.empty() : !message.empty());
    if (result == 1) {
        Check(std::filesystem::exists(package.TempSettingPath()));
    }
    return 0;
}
