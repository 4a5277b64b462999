#include "Sim/SimHost.h"

#include "Platform/IniDocument.h"
#include "Sim/CommandLog.h"
#include "Sim/ModelRegistry.h"

namespace sim {

SimHost::SimHost(std::string folder) : m_folder(std::move(folder)) {
    while (m_folder.size() > 1 && m_folder.back() == '/') {
        m_folder.pop_back();
    }
    if (!SimDescription::Load(m_folder, m_description, m_error)) {
        return;
    }
    auto log = std::make_shared<CommandLog>(m_folder);
    std::vector<std::shared_ptr<SimBox>> boxes;
    for (const auto& box : m_description.boxes) {
        auto model = ModelRegistry::Instance().Create(box, m_error);
        if (!model) {
            return;
        }
        boxes.push_back(std::make_shared<SimBox>(m_folder, box, std::move(model), log, boxes.size()));
    }
    m_boxes = std::move(boxes);
}

std::shared_ptr<SimBox> SimHost::Find(std::string_view id) const {
    for (const auto& box : m_boxes) {
        if (platform::EqualsNoCase(box->Id(), id)) {
            return box;
        }
    }
    return nullptr;
}

} // namespace sim
