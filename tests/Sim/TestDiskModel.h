// A RAM-disk box for the framework's own tests ("testdisk"), a small protocol of our own in the
// gang boxes' command form (0x06, sub-command, 32-bit argument):
//   0x22 in    identity: 0x06 0x22, the firmware version bytes, zeros (16 bytes at most)
//   0x27 none  erase Flash1 (0xFF)
//   0x30 in    read Flash1 at the argument
//   0x32 out   program Flash1 at the argument (bits only cleared)
//   0x33 out   write Flash1 at the argument (bytes as given)
//   0x50 out   store the data as the blob "stored"; 0x51 in: read it back
//   0x52 out   set the value "Greeting" to the data; 0x53 in: read it back
//   0x38 none  reset: the box drops until the next enumeration
//   0x39 none  the box unplugs itself for the argument's number of enumerations
//   0x5E none  a note "hello" in the command log
//   0x5F none  throws, as a model that fails
// anything else: CHECK CONDITION, ILLEGAL REQUEST. With a "model invert" fault the 0x30 reply is
// inverted.
#pragma once

#include "Sim/BoxDescription.h"
#include "Sim/IBoxModel.h"

namespace simtest {

class TestDiskModel : public sim::IBoxModel {
public:
    explicit TestDiskModel(const sim::BoxDescription& description);
    sim::DiskAnswer OnDiskCommand(sim::SimBox& box, const sim::DiskCommand& command) override;

private:
    std::vector<uint8_t> m_firmware;
};

} // namespace simtest
