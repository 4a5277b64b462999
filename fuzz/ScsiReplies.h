// A disk box's side of the conversation taken from the fuzzer's input: one record per request (an
// outcome byte, a length byte, that many reply bytes). A reply moves its bytes over and over until
// it has filled what the box says it moved, so a few input bytes answer a whole piece; once the
// input runs out, every request moves its bytes as zeros, as a box that stopped answering with
// data. What each request moved is kept, so a target can hold a command's result against the
// bytes the box really sent.
#pragma once

#include "GangFakeScsi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzzsupport {

class ScsiReplies {
public:
    struct Served {
        platform::ScsiDirection direction = platform::ScsiDirection::None;
        uint32_t asked = 0;
        bool requestOk = false;
        std::vector<uint8_t> moved; // of an In request: the bytes the box moved
    };

    ScsiReplies(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    platform::ScsiResult Answer(const gangtest::Request& request, std::span<uint8_t> data) {
        const uint8_t outcome = Next();
        const size_t length = Next();
        std::vector<uint8_t> reply;
        for (size_t i = 0; i < length && m_at < m_size; ++i) {
            reply.push_back(Next());
        }
        platform::ScsiResult result;
        switch (outcome % 4) {
        case 1: // fewer bytes moved than asked for
            result = gangtest::Moved(std::min<uint32_t>(request.length, static_cast<uint32_t>(length)));
            break;
        case 2:
            result = gangtest::RequestFailed("the fuzzed box failed the request");
            break;
        case 3:
            result = gangtest::Moved(request.length, 2); // check condition
            break;
        default:
            result = gangtest::Moved(request.length);
            break;
        }
        Served served{request.direction, request.length, result.requestOk, {}};
        if (request.direction == platform::ScsiDirection::In && result.requestOk) {
            const size_t moved = std::min<size_t>(result.bytesMoved, data.size());
            for (size_t i = 0; i < moved; ++i) {
                data[i] = reply.empty() ? 0 : reply[i % reply.size()];
            }
            served.moved.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moved));
        }
        m_served.push_back(std::move(served));
        return result;
    }

    // Where the requests of the next command begin.
    size_t Mark() const { return m_served.size(); }
    std::span<const Served> Since(size_t mark) const {
        return std::span<const Served>(m_served).subspan(std::min(mark, m_served.size()));
    }
    // The bytes the In requests since `mark` moved, in order: what a read put together from them.
    std::vector<uint8_t> MovedIn(size_t mark) const {
        std::vector<uint8_t> bytes;
        for (const Served& served : Since(mark)) {
            bytes.insert(bytes.end(), served.moved.begin(), served.moved.end());
        }
        return bytes;
    }
    // The last request since `mark`, when it was one In request that moved all it asked for.
    const Served* WholeReply(size_t mark) const {
        const auto since = Since(mark);
        if (since.size() != 1 || since[0].direction != platform::ScsiDirection::In || !since[0].requestOk ||
            since[0].moved.size() != since[0].asked) {
            return nullptr;
        }
        return &since[0];
    }

private:
    uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    std::vector<Served> m_served;
};

} // namespace fuzzsupport
