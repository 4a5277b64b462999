// A disk box's side of the conversation taken from the fuzzer's input: one record per request (an
// outcome byte, a length byte, that many reply bytes). Once the input runs out, every request
// moves its bytes and fills nothing, as a box that stopped answering with data.
#pragma once

#include "GangFakeScsi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzzsupport {

class ScsiReplies {
public:
    ScsiReplies(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    platform::ScsiResult Answer(const gangtest::Request& request, std::span<uint8_t> data) {
        const uint8_t outcome = Next();
        const size_t length = Next();
        for (size_t i = 0; i < length && m_at < m_size; ++i) {
            const uint8_t byte = Next();
            if (request.direction == platform::ScsiDirection::In && i < data.size()) {
                data[i] = byte;
            }
        }
        switch (outcome % 4) {
        case 1: // fewer bytes moved than asked for
            return gangtest::Moved(std::min<uint32_t>(request.length, static_cast<uint32_t>(length)));
        case 2:
            return gangtest::RequestFailed("the fuzzed box failed the request");
        case 3:
            return gangtest::Moved(request.length, 2); // check condition
        default:
            return gangtest::Moved(request.length);
        }
    }

private:
    uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace fuzzsupport
