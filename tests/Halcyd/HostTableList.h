// A host's table list in the driver's layout, for tests and benchmarks of the memory updates: RAM
// and registers at their addresses, the internal program from 0x1000, the external one from
// 0x400000, the CPU registers at 0x4400000. A page's place in the image is its linear address.
#pragma once

#include <cstdint>
#include <memory>

class IIceTableList;

namespace icetest {

class HostTableList {
public:
    // The list "RAM1" (page 0 from 0, 0xF00 bytes), "RAM2" (page 1 from 0x100, 0x20 bytes),
    // "Memory1" (page 0 from 0x10A0), "All Memory3" (page 0 from 0xF20), "ExtMemory1" (page 128
    // from 0x8000, when the image reaches it) and the item tables "Internal" and "Bank".
    explicit HostTableList(int imageSize);
    ~HostTableList();
    HostTableList(const HostTableList&) = delete;
    HostTableList& operator=(const HostTableList&) = delete;

    IIceTableList* List();
    uint8_t* Image();
    int ImageSize() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace icetest
