/*
 * Builds a simulation from its folder in a fixed order: check the folder's type, owner and mode,
 * load the description, then make a model and a SimBox for each described box. A step that fails
 * leaves its reason in the error text and the box list empty. Find then looks up the finished
 * boxes by id.
 */
#include "Sim/SimHost.h"

#include "Platform/IniDocument.h"
#include "Sim/CommandLog.h"
#include "Sim/ModelRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

// The folder itself may be reached through a link its user made; what counts is the folder the
// link leads to.
bool CheckFolder(const std::string& folder, std::string& error) {
    struct stat info {};
    // It is stat that follows the link; lstat would report the link itself, and a linked folder
    // would fail the next test.
    if (::stat(folder.c_str(), &info) != 0) {
        error = "cannot read simulation folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "simulation folder " + folder + " is not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = "simulation folder " + folder + " belongs to uid " + std::to_string(info.st_uid) +
                ", not to uid " + std::to_string(::geteuid()) + "; refusing it";
        return false;
    }
    // Either write bit is enough to refuse: 0775 fails on the group's bit, 0755 passes.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        error = "simulation folder " + folder + " is writable by group or others (mode " + mode +
                "); refusing it";
        return false;
    }
    return true;
}

} // namespace

SimHost::SimHost(std::string folder) : m_folder(std::move(folder)) {
    // "/tmp/sim//" becomes "/tmp/sim", while a lone "/" is kept because the size must stay above
    // one.
    while (m_folder.size() > 1 && m_folder.back() == '/') {
        m_folder.pop_back();
    }
    if (!CheckFolder(m_folder, m_error)) {
        m_refused = true;
        return;
    }
    if (!SimDescription::Load(m_folder, m_description, m_error)) {
        return;
    }
    auto log = std::make_shared<CommandLog>(m_folder);
    // Boxes gather in a local list first, so if the third model cannot be made, the two before it
    // are dropped and no partial simulation shows.
    std::vector<std::shared_ptr<SimBox>> boxes;
    for (const auto& box : m_description.boxes) {
        auto model = ModelRegistry::Instance().Create(box, m_error);
        if (!model) {
            return;
        }
        // The list's size before the push serves as the box's index, starting at 0 in description
        // order.
        boxes.push_back(std::make_shared<SimBox>(m_folder, box, std::move(model), log, boxes.size(),
                                                 m_description.stateWait));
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
