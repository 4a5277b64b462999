/*
 * Hands out integer ids from the m_freeIds stack first and by counting m_nextId up when it is
 * empty. An id from 1 up to m_nextId is either in use or waiting on the stack exactly once.
 */
#include "Common/Lists/C_UniqueIDGenerator.h"

#include <algorithm>
#include <limits>

int32_t C_UniqueIDGenerator::GetID() {
    if (!m_freeIds.empty()) {
        const auto id = static_cast<int32_t>(m_freeIds.back());
        m_freeIds.pop_back();
        return id;
    }
    return m_nextId++;
}

void C_UniqueIDGenerator::ReleaseID(int32_t id) {
    if (id < 1 || id >= m_nextId) {
        return;
    }
    const auto value = static_cast<uint32_t>(id);
    // Stacking an id twice would let two later GetID calls return the same one.
    if (std::find(m_freeIds.begin(), m_freeIds.end(), value) == m_freeIds.end()) {
        m_freeIds.push_back(value);
    }
}

int C_UniqueIDGenerator::ReserveID(int32_t id) {
    if (id < m_nextId) {
        const auto it = std::find(m_freeIds.begin(), m_freeIds.end(), static_cast<uint32_t>(id));
        if (id < 1 || it == m_freeIds.end()) {
            return 0;
        }
        m_freeIds.erase(it);
        return 1;
    }
    if (id == std::numeric_limits<int32_t>::max()) {
        return 0; // the next id would not fit
    }
    // On a fresh generator ReserveID(4) makes 1, 2 and 3 wait; GetID then gives 3, 2, 1 and 5.
    for (int32_t skipped = m_nextId; skipped < id; ++skipped) {
        m_freeIds.push_back(static_cast<uint32_t>(skipped));
    }
    m_nextId = id + 1;
    return 1;
}

void C_UniqueIDGenerator::Reset() {
    m_nextId = 1;
    m_freeIds.clear();
}
