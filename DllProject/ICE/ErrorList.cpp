/*
 * Keeps one error record per thread id in a list that each method searches or edits under the same
 * lock. A thread without a record is a normal case for lookups and removal alike.
 */
#include "ErrorList.h"

#include <algorithm>
#include <new>

namespace tindle {

bool ErrorList::Set(uint32_t threadId, uint32_t errorId, std::string_view text) {
    try {
        // Copied before the lock is taken and before a record is touched, so a failed allocation
        // leaves the list as it was.
        std::string copy(text);
        std::lock_guard guard(m_lock);
        auto node = std::ranges::find(m_nodes, threadId, &Node::threadId);
        if (node != m_nodes.end()) {
            node->errorId = errorId;
            node->text = std::move(copy);
        } else {
            m_nodes.push_back(Node{threadId, errorId, std::move(copy)});
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint32_t ErrorList::ErrorId(uint32_t threadId) const {
    std::lock_guard guard(m_lock);
    const auto node = std::ranges::find(m_nodes, threadId, &Node::threadId);
    return node != m_nodes.end() ? node->errorId : 0;
}

std::optional<uint32_t> ErrorList::Read(uint32_t threadId, std::span<char> text) const {
    std::lock_guard guard(m_lock);
    const auto node = std::ranges::find(m_nodes, threadId, &Node::threadId);
    if (node == m_nodes.end()) {
        return std::nullopt;
    }
    // The test also keeps size() - 1 from wrapping. A 5-character text read into 4 bytes gives 3
    // characters and the terminator.
    if (!text.empty()) {
        const size_t length = std::min(node->text.size(), text.size() - 1);
        std::copy_n(node->text.data(), length, text.data());
        text[length] = '\0';
    }
    return node->errorId;
}

void ErrorList::Remove(uint32_t threadId) {
    std::lock_guard guard(m_lock);
    m_nodes.remove_if([threadId](const Node& node) { return node.threadId == threadId; });
}

void ErrorList::Clear() {
    std::lock_guard guard(m_lock);
    m_nodes.clear();
}

} // namespace tindle
