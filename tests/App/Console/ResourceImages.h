// Small resource images in the layouts the extractors read, built byte by byte so a test can
// break any one field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace resourcetest {

inline void Put(std::string& bytes, size_t offset, uint32_t value, size_t width) {
    if (bytes.size() < offset + width) {
        bytes.resize(offset + width, '\0');
    }
    for (size_t i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
    }
}

// The audio header, the equation header with one entry a resource, then the resources.
inline std::string AudioArea(const std::vector<std::string>& resources) {
    std::string area;
    Put(area, 0, 32, 4);
    area.resize(32, '\0');
    Put(area, 32, static_cast<uint32_t>(resources.size()), 4);
    area.resize(64, '\0');
    for (const std::string& resource : resources) {
        // The coding byte above the length is the encoder's.
        Put(area, area.size(), static_cast<uint32_t>(resource.size()) | 0x5Au << 24, 4);
        Put(area, area.size(), 0, 4);
    }
    for (const std::string& resource : resources) {
        area += resource;
    }
    return area;
}

struct QVBLayout {
    uint32_t headerBlock = 2;      // k: the header is block k - 1
    uint32_t tableAddress = 0x2000;
    uint32_t vpEndPointer = 4;     // x 4096
    bool endMark = true;
    std::string signature = "KVD5336_V1";
};

// A flash image of vpEndPointer x 4096 bytes: block 0, the header in block k - 1, the table at
// its address, then the prompts back to back, then the end mark.
inline std::string QVBImage(const std::vector<std::string>& prompts, const QVBLayout& layout = {}) {
    std::string image(std::max<uint32_t>(layout.vpEndPointer, 3) * 4096, '\xFF');
    Put(image, 0, 0, 1);
    Put(image, 1, layout.headerBlock, 2);
    const char config[] = {1, 0, 1, 0, 1};
    image.replace(3, 5, config, 5);
    Put(image, 8, layout.vpEndPointer, 2);
    Put(image, 10, 2, 2);
    const size_t header = (layout.headerBlock - 1) * 4096u;
    if (header + 4096 <= image.size()) {
        image.replace(header, layout.signature.size(), layout.signature);
        Put(image, header + 14, static_cast<uint32_t>(prompts.size()), 4);
        Put(image, header + 22, layout.tableAddress, 4);
    }
    size_t next = layout.tableAddress + prompts.size() * 6;
    for (size_t i = 0; i < prompts.size(); ++i) {
        Put(image, layout.tableAddress + i * 6, static_cast<uint32_t>(next), 3);
        Put(image, layout.tableAddress + i * 6 + 3, static_cast<uint32_t>(prompts[i].size()), 3);
        image.replace(next, prompts[i].size(), prompts[i]);
        next += prompts[i].size();
    }
    if (layout.endMark) {
        image.replace(next, 4, "\xA5\x5A\xC3\x3C", 4);
    }
    return image;
}

// A "MergeInfoV1" block of the parts in order.
inline std::string Merged(const std::vector<std::string>& parts) {
    std::string block("MergeInfoV1\0", 12);
    Put(block, 12, static_cast<uint32_t>(parts.size()), 4);
    uint32_t offset = 16 + 8 * static_cast<uint32_t>(parts.size());
    for (const std::string& part : parts) {
        Put(block, block.size(), offset, 4);
        Put(block, block.size(), static_cast<uint32_t>(part.size()), 4);
        offset += static_cast<uint32_t>(part.size());
    }
    for (const std::string& part : parts) {
        block += part;
    }
    return block;
}

// The KVD8573 parts: the resource table over `resources` laid back to back after the chip ID of
// the flash data, the initial table and the flash data.
inline std::string KVD8573Code(const std::vector<std::string>& resources, uint32_t flashId = 0x8573A001,
                               uint32_t initialId = 0x8573A001) {
    std::string table;
    Put(table, 0, static_cast<uint32_t>(resources.size()), 4);
    std::string flash;
    Put(flash, 0, flashId, 4);
    for (const std::string& resource : resources) {
        Put(table, table.size(), static_cast<uint32_t>(flash.size()), 4);
        Put(table, table.size(), static_cast<uint32_t>(resource.size()), 4);
        flash += resource;
    }
    std::string initial;
    Put(initial, 0, initialId, 4);
    return Merged({table, initial, flash});
}

} // namespace resourcetest
