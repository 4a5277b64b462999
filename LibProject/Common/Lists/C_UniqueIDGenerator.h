// Integer ids from 1; released ids are handed out again, the last released first.
#pragma once

#include <cstdint>
#include <vector>

class C_UniqueIDGenerator {
public:
    C_UniqueIDGenerator() = default;
    virtual ~C_UniqueIDGenerator() = default;

    int32_t GetID();
    // Ids never handed out (at or above the next id, or below 1) and ids already waiting are
    // ignored.
    void ReleaseID(int32_t id);
    // Marks `id` as used: 1, or 0 when it is below the next id and not waiting (already in use).
    // Ids skipped on the way up become free, so they are handed out next, highest first.
    int ReserveID(int32_t id);
    // Back to the first id with nothing waiting.
    void Reset();

private:
    int32_t m_nextId = 1;
    std::vector<uint32_t> m_freeIds; // a stack: back() is handed out first
};
