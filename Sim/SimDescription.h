// The simulation description: boxes.ini in the simulation folder (FLASHPRESS_SIM), read with the
// INI rules of the rest of the system. [Simulation] holds the run's own keys; every other section
// is one attached box. The keys and their forms are in FORMAT.md.
#pragma once

#include "Sim/BoxDescription.h"
#include "Sim/BoxState.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct SimDescription {
    static constexpr const char* kFileName = "boxes.ini";
    static constexpr const char* kRunSection = "Simulation";
    // Largest flash a description may give (the state file is mapped whole).
    static constexpr uint64_t kMaxFlashSize = uint64_t{1} << 30;

    static constexpr std::chrono::milliseconds kMaxStateWait{3600000};

    bool keepPauses = false; // [Simulation] KeepPauses: pauses wait for real
    // [Simulation] StateWait: the longest a command waits for a box's state another process holds
    std::chrono::milliseconds stateWait = BoxState::kDefaultWait;
    std::vector<BoxDescription> boxes;

    // False, with the first problem (section, key and value named) in `error`, when the text is
    // not a valid description; `description` is then left empty.
    static bool Parse(std::string_view text, SimDescription& description, std::string& error);
    // Reads <folder>/boxes.ini; a missing or unreadable file is an error too.
    static bool Load(const std::string& folder, SimDescription& description, std::string& error);
};

// A box id becomes a folder name: letters, digits, "_", "-" and "." only, not starting with ".".
bool IsValidBoxId(std::string_view id);

} // namespace sim
