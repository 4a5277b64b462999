// Box models by kind name (case-blind), as the description's Kind key names them. Models
// register themselves with FLASHPRESS_SIM_MODEL in their own source file; the `sim` target links
// its whole archive so those registrations are kept.
#pragma once

#include "Sim/BoxDescription.h"
#include "Sim/IBoxModel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class ModelRegistry {
public:
    // Makes the model for one described box; may throw SimError for a description it cannot serve.
    using Factory = std::function<std::unique_ptr<IBoxModel>(const BoxDescription&)>;

    static ModelRegistry& Instance();

    // Registers a kind; a kind registered again keeps its first factory. Returns true, so a
    // registration can initialise a static.
    bool Register(std::string kind, Factory factory);
    // The model for the box's kind; null with the reason in `error` (an unknown kind lists the
    // known ones).
    std::unique_ptr<IBoxModel> Create(const BoxDescription& box, std::string& error) const;
    std::vector<std::string> Kinds() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Factory>> m_factories;
};

} // namespace sim

#define FLASHPRESS_SIM_CONCAT_INNER(a, b) a##b
#define FLASHPRESS_SIM_CONCAT(a, b) FLASHPRESS_SIM_CONCAT_INNER(a, b)
// FLASHPRESS_SIM_MODEL("gangbox", GangBoxModel); at namespace scope in the model's source file.
// One registration a model class: its flag is named after the class, so that models compiled into
// one translation unit keep theirs apart.
// The model class is built from the box's description: ModelClass(const sim::BoxDescription&).
#define FLASHPRESS_SIM_MODEL(kind, ModelClass)                                                               \
    [[maybe_unused]] static const bool FLASHPRESS_SIM_CONCAT(g_simModelRegistered_, ModelClass) =            \
        ::sim::ModelRegistry::Instance().Register(kind, [](const ::sim::BoxDescription& description) {       \
            return std::unique_ptr<::sim::IBoxModel>(std::make_unique<ModelClass>(description));             \
        })
