/*
 * Collects model factories by kind and builds a model from a box description on request.
 * Registration and lookup share one list under a mutex, and a failed build comes back as null with
 * an error text.
 */
#include "Sim/ModelRegistry.h"

#include "Platform/IniDocument.h"
#include "Sim/SimError.h"

namespace sim {

ModelRegistry& ModelRegistry::Instance() {
    // Built on first use, so registrations run by static initialisers in other source files find
    // it ready in whatever order they run.
    static ModelRegistry registry;
    return registry;
}

bool ModelRegistry::Register(std::string kind, Factory factory) {
    std::lock_guard guard(m_mutex);
    for (const auto& entry : m_factories) {
        if (platform::EqualsNoCase(entry.first, kind)) {
            return true;
        }
    }
    m_factories.emplace_back(std::move(kind), std::move(factory));
    return true;
}

std::unique_ptr<IBoxModel> ModelRegistry::Create(const BoxDescription& box, std::string& error) const {
    // Copied out under the lock and used after its release: Kinds() below locks the same
    // non-recursive mutex, and a slow factory holds nobody up.
    Factory factory;
    {
        std::lock_guard guard(m_mutex);
        for (const auto& entry : m_factories) {
            if (platform::EqualsNoCase(entry.first, box.kind)) {
                // Needs no break, since Register keeps kinds unique.
                factory = entry.second;
            }
        }
    }
    if (!factory) {
        std::string known;
        for (const auto& kind : Kinds()) {
            known += (known.empty() ? "" : ", ") + kind;
        }
        error = "box [" + box.id + "]: no model of kind \"" + box.kind +
                "\" (known: " + (known.empty() ? "none" : known) + ")";
        return nullptr;
    }
    try {
        auto model = factory(box);
        if (!model) {
            error = "box [" + box.id + "]: the " + box.kind + " model refused the description";
        }
        return model;
    } catch (const std::exception& problem) {
        error = "box [" + box.id + "]: " + problem.what();
        return nullptr;
    }
}

std::vector<std::string> ModelRegistry::Kinds() const {
    std::lock_guard guard(m_mutex);
    std::vector<std::string> kinds;
    for (const auto& entry : m_factories) {
        kinds.push_back(entry.first);
    }
    return kinds;
}

} // namespace sim
