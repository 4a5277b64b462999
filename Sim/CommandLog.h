// The simulation's command log, <simulation folder>/commands.log: one line per command block a
// simulated box received, in the order the boxes received them (all processes append to the one
// file), so a test asserts the exact bytes a command class sent. Models may add notes. The line
// forms are in FORMAT.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class ProcessMutex;

struct LoggedCommand {
    std::string box;
    std::string face;           // "disk", "hid" or "bulk"
    std::string direction;      // disk and bulk: "in", "out" or "none"; hid: the report kind
    uint64_t length = 0;        // data bytes the host offered or asked for (hid: the report's)
    std::vector<uint8_t> block; // the command block (hid: the report's first bytes; bulk: the first 16 sent)
    std::string fault;          // the injected fault's kind, empty when none
};

class CommandLog {
public:
    static constexpr const char* kFileName = "commands.log";
    // A log past this size keeps only its latest lines, about half of it, so a run that never
    // ends cannot fill the disk.
    static constexpr uint64_t kMaxBytes = 16u << 20;
    // The size is looked at when this writer's own lines would pass the cap, and at least after
    // every sixteenth of the cap (at most 1 MiB) it appended, so other writers' lines count too.
    static constexpr uint64_t kMostBetweenLooks = 1u << 20;
    // The longest a line waits for another writer's (a stopped process's) hold of the log.
    static constexpr std::chrono::milliseconds kLockWait{10000};

    // Appends to <folder>/commands.log, made when missing. An unusable log throws SimError on
    // the first Write, never here.
    explicit CommandLog(std::string folder, uint64_t maxBytes = kMaxBytes);
    ~CommandLog();
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    // One line, written whole by a single append. Throws SimError when it cannot be written.
    void Write(std::string_view line);

    // "<box> disk <direction> <length> <block bytes>[ fault <kind>]"
    static std::string DiskLine(std::string_view box, std::string_view direction, uint64_t length,
                                std::span<const uint8_t> block, std::string_view fault);
    // "<box> hid <report kind> <length> <the report's first bytes>[ fault <kind>]"
    static std::string HidLine(std::string_view box, std::string_view kind, uint64_t length,
                               std::span<const uint8_t> bytes, std::string_view fault);
    // "<box> bulk <in|out> <length>[ <first 16 bytes sent>][ fault <kind>]"
    static std::string BulkLine(std::string_view box, std::string_view direction, uint64_t length,
                                std::span<const uint8_t> head, std::string_view fault);
    static std::string NoteLine(std::string_view box, std::string_view text);

    // The command lines of a log file (notes and unreadable lines left out); empty when there is
    // no log yet.
    static std::vector<LoggedCommand> Read(const std::string& folder);

private:
    class LineLock;
    // Opens the log and its lock (<folder>/commands.lock, shared by every writer) when not yet
    // open; throws SimError.
    void Open();
    void KeepLatest();
    // Looks at the log's size and cuts it when it is past the cap; under the log's lock.
    void LookAtSize();

    std::string m_path;
    std::string m_lockPath;
    uint64_t m_maxBytes;
    uint64_t m_betweenLooks;
    uint64_t m_size = 0;        // the size last seen plus this writer's lines since
    uint64_t m_sinceLook = 0;   // bytes this writer appended since it looked
    std::mutex m_mutex; // the boxes of a host share one log
    int m_fd = -1;
    int m_lockFd = -1;
    void* m_lockArea = nullptr;
    std::unique_ptr<ProcessMutex> m_lock;
};

} // namespace sim
