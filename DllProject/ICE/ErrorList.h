// The last errors of the process: one record per thread (thread id, error id, own copy of the text),
// shared by every thread and guarded by one lock.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tindle {

class ErrorList {
public:
    // Gives the thread error `errorId` with a copy of `text`, replacing its earlier record. False when
    // memory ran out; the thread's record is then unchanged.
    bool Set(uint32_t threadId, uint32_t errorId, std::string_view text);

    // The thread's error id; 0 without a record.
    uint32_t ErrorId(uint32_t threadId) const;

    // The thread's error id, with its text copied into `text` (cut to fit, terminated); nothing and
    // `text` untouched without a record.
    std::optional<uint32_t> Read(uint32_t threadId, std::span<char> text) const;

    void Remove(uint32_t threadId);
    void Clear();

private:
    struct Node {
        uint32_t threadId;
        uint32_t errorId;
        std::string text;
    };

    mutable std::mutex m_lock;
    std::list<Node> m_nodes;
};

} // namespace tindle
