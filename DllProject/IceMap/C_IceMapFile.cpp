#include "IceMap/C_IceMapFile.h"

#include "IceTable/C_IceTableList.h"
#include "IceTable/C_ItemTab.h"
#include "Platform/ProtectedLinks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

C_IceMapFile::~C_IceMapFile() = default;

int C_IceMapFile::Build() {
    m_list = std::make_unique<C_IceTableList>();
    const sPhyBlockSet blocks = BuildPhysicalBlocks(*m_list);
    BuildMemoryTables(*m_list, blocks);
    BuildSfrTables(*m_list, blocks);
    m_list->Append(new C_ItemTab(kIceTableWatch, "Watch1", 0x70000000));
    m_list->Append(new C_ItemTab(kIceTableWatch, "Watch2", 0x70010000));
    m_list->Append(new C_ItemTab(kIceTableWatch, "Watch3", 0x70020000));
    OnTablesBuilt();
    OnBuilt();
    return 1;
}

std::vector<uint8_t> C_IceMapFile::SaveToBytes() {
    return m_list != nullptr ? m_list->Save() : std::vector<uint8_t>{};
}

int C_IceMapFile::Save(const char* path) {
    if (m_list == nullptr) {
        return 0;
    }
    if (path == nullptr) {
        return 1;
    }
    const std::vector<uint8_t> bytes = m_list->Save();
    std::string refusal;
    const int fd = platform::OpenOutput(path, O_WRONLY | O_CREAT | O_TRUNC, 0600, refusal);
    if (fd < 0) {
        return 1;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    // A cut list handed on would read as a broken one.
    const bool closed = ::close(fd) == 0;
    return done == bytes.size() && closed ? 0 : 1;
}
