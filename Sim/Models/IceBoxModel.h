// The emulator box: the in-circuit programming box with the emulator's commands on its disk face
// (run control and status, RAM and SFR, code flash on the target chip memory, the firmware buffer
// and Read Echo). Rows of its own keep their own reserved bytes (a row's parameter bytes may run
// past byte 5); the few commands both boxes share go to the in-circuit programming box, and every
// other code (the in-circuit programming box's own commands included) is refused as unknown.
#pragma once

#include "Sim/Models/IceCpu.h"
#include "Sim/Models/IcpBoxModel.h"

#include <map>
#include <optional>
#include <vector>

namespace sim {

class IceBoxModel : public IcpBoxModel {
public:
    explicit IceBoxModel(const BoxDescription& description);

    DiskAnswer OnDiskCommand(SimBox& box, const DiskCommand& command) override;

private:
    struct Row {
        platform::ScsiDirection direction = platform::ScsiDirection::In;
        int length = 2;       // the data length of a control row; 0 for any length above 0 (data rows)
        size_t reserved = 6;  // the first reserved block byte
        bool argument = true; // bytes 2-5 may be set
        std::function<DiskAnswer(SimBox&, const DiskCommand&)> answer;
    };
    void AddRows();
    DiskAnswer Status(SimBox& box, const DiskCommand& command);
    std::optional<uint8_t> FetchByte(SimBox& box, uint32_t linear) const;

    std::map<uint8_t, Row> m_rows;
    uint16_t m_chipId = 0;
    uint32_t m_boardId = 0;
    std::vector<uint8_t> m_statusScript;
    bool m_rawStatus = false;
    // Without a status script the target CPU decides the statuses.
    std::optional<IceCpu> m_cpu;
    uint32_t m_dataBase = 0;
};

} // namespace sim
