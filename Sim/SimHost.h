// The simulation of one folder in this process: its description, one SimBox per described box
// with its model, and the command log they share. Transports (SimScsiBus, later HID and bulk)
// are views on a host.
#pragma once

#include "Sim/SimBox.h"
#include "Sim/SimDescription.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class SimHost {
public:
    // Reads <folder>/boxes.ini and makes each box's model. A description that cannot be read or
    // names an unknown kind leaves the host without boxes and the reason in Error(): a broken
    // simulation must show, not pass for "no box plugged in". A folder that belongs to another
    // user or that group or others may write is refused (Refused()) before anything in it is
    // read: whoever can plant files there could steer the run or turn its writes on our files.
    explicit SimHost(std::string folder);

    const std::string& Folder() const { return m_folder; }
    const std::string& Error() const { return m_error; }
    bool Refused() const { return m_refused; }
    bool KeepPauses() const { return m_description.keepPauses; }
    const std::vector<std::shared_ptr<SimBox>>& Boxes() const { return m_boxes; }
    // The box of that id (case-blind), or null.
    std::shared_ptr<SimBox> Find(std::string_view id) const;

private:
    std::string m_folder;
    std::string m_error;
    bool m_refused = false;
    SimDescription m_description;
    std::vector<std::shared_ptr<SimBox>> m_boxes;
};

} // namespace sim
