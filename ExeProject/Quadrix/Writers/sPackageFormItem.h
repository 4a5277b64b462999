// One row of the package-form table: a package section of "ChipProperty.cfg" and the packet
// type code its packet name stands for.
#pragma once

#include <cstdint>
#include <string>

struct sPackageFormItem {
    std::string ItemName; // the package section's name
    std::string PackageForm;
    std::string PackageSymbol;
    std::string GeneralPacketName;
    std::string PacketName;
    // "_" followed by PacketName: how the packet shows in an object's body name.
    std::string PrefixedPacketName;
    int32_t PacketType = 13;
};
