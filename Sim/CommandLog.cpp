#include "Sim/CommandLog.h"

#include "Platform/WholeFile.h"
#include "Sim/SimError.h"
#include "Sim/SimValueText.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace sim {

CommandLog::CommandLog(std::string folder) : m_path(std::move(folder) + "/" + kFileName) {}

CommandLog::~CommandLog() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void CommandLog::Write(std::string_view line) {
    std::lock_guard guard(m_mutex);
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_fd < 0) {
            throw SimError("cannot open the command log " + m_path + ": " + std::strerror(errno));
        }
    }
    std::string text(line);
    text.push_back('\n');
    ssize_t written;
    while ((written = ::write(m_fd, text.data(), text.size())) < 0 && errno == EINTR) {
    }
    if (written != static_cast<ssize_t>(text.size())) {
        throw SimError("cannot write the command log " + m_path + ": " +
                       (written < 0 ? std::strerror(errno) : "short write"));
    }
}

std::string CommandLog::DiskLine(std::string_view box, std::string_view direction, uint64_t length,
                                 std::span<const uint8_t> block, std::string_view fault) {
    std::string line;
    line.reserve(box.size() + 80);
    line.append(box).append(" disk ").append(direction).append(" ").append(std::to_string(length));
    line.append(" ").append(HexBytes(block));
    if (!fault.empty()) {
        line.append(" fault ").append(fault);
    }
    return line;
}

std::string CommandLog::HidLine(std::string_view box, std::string_view kind, uint64_t length,
                                std::span<const uint8_t> bytes, std::string_view fault) {
    std::string line;
    line.reserve(box.size() + 80);
    line.append(box).append(" hid ").append(kind).append(" ").append(std::to_string(length));
    if (!bytes.empty()) {
        line.append(" ").append(HexBytes(bytes));
    }
    if (!fault.empty()) {
        line.append(" fault ").append(fault);
    }
    return line;
}

std::string CommandLog::BulkLine(std::string_view box, std::string_view direction, uint64_t length,
                                 std::span<const uint8_t> head, std::string_view fault) {
    std::string line;
    line.reserve(box.size() + 80);
    line.append(box).append(" bulk ").append(direction).append(" ").append(std::to_string(length));
    if (!head.empty()) {
        line.append(" ").append(HexBytes(head));
    }
    if (!fault.empty()) {
        line.append(" fault ").append(fault);
    }
    return line;
}

std::string CommandLog::NoteLine(std::string_view box, std::string_view text) {
    std::string line(box);
    line.append(" note ");
    for (char c : text) {
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    return line;
}

std::vector<LoggedCommand> CommandLog::Read(const std::string& folder) {
    std::string text;
    std::vector<LoggedCommand> commands;
    if (platform::ReadWholeFile(folder + "/" + kFileName, text) != platform::ReadStatus::Ok) {
        return commands;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        LoggedCommand command;
        std::string length;
        if (!(words >> command.box >> command.face) ||
            (command.face != "disk" && command.face != "hid" && command.face != "bulk") ||
            !(words >> command.direction >> length) || !ParseNumber(length, command.length)) {
            continue;
        }
        std::string word;
        while (words >> word && word != "fault") {
            std::vector<uint8_t> byte;
            if (!ParseHexBytes(word, byte) || byte.size() != 1) {
                break;
            }
            command.block.push_back(byte[0]);
        }
        if (word == "fault") {
            words >> command.fault;
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

} // namespace sim
