// Linear-hashing table of caller-owned records: grows one bucket at a time over a directory of
// fixed segments, with the interface of C_StLHashT.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// The table splits one bucket per insert once it is over its threshold, so no insert ever pays for
// rehashing the whole table. The directory holds at most 256 segments of 256 buckets. Records of one
// chain stay in insertion order, also when their bucket is split. There is no removal of single
// records.
template <typename Record> class C_DyLHashT {
public:
    // Called with each stored record when the table is destroyed.
    using FreeCallback = void (*)(Record* record);
    using Callback = void (*)(Record* record);

    // initialSize is rounded up to a power of two (at least 2, at most 65536) and then to whole
    // segments; a load factor of 0 is taken as 1. Without segment memory the table is unusable:
    // inserts return 0 and lookups null.
    C_DyLHashT(uint32_t initialSize, uint16_t loadFactor, FreeCallback freeRecord)
        : m_freeRecord(freeRecord) {
        const uint32_t wanted = std::clamp<uint32_t>(initialSize, 1, kMaxBuckets);
        uint32_t count = 2;
        while (count < wanted)
            count <<= 1;
        const uint32_t segments = (count - 1) / kSegmentSize + 1;
        if (!AllocateSegments(0, segments))
            return;
        m_segmentCount = segments;
        m_capacity = segments * kSegmentSize;
        m_levelCount = m_capacity;
        m_lowMask = m_levelCount - 1;
        m_neededCapacity = m_capacity * 2;
        m_highMask = m_lowMask * 2 + 1;
        const uint32_t factor = loadFactor == 0 ? 1 : loadFactor;
        m_threshold = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{m_levelCount} * factor, UINT32_MAX));
    }

    virtual ~C_DyLHashT() {
        if (m_freeRecord)
            for (const Node& node : m_nodes)
                m_freeRecord(node.record);
    }

    C_DyLHashT(const C_DyLHashT&) = delete;
    C_DyLHashT& operator=(const C_DyLHashT&) = delete;

    virtual uint32_t Hash(const Record* record) const = 0;
    // Nonzero when the stored record matches the probe.
    virtual int Equal(const Record* stored, const Record* probe) const = 0;

    // -1: added at the tail of its chain. 1: a stored record is Equal to it; nothing is added.
    // 0: the table is unusable, cannot grow or has no memory for the record; nothing changes.
    int16_t Insert(Record* record) {
        if (m_segmentCount == 0)
            return 0;
        if (m_threshold < m_levelItems && !SplitNext())
            return 0;
        if (m_levelItems + m_newItems == UINT32_MAX)
            return 0;
        const uint32_t bucket = Index(Hash(record));
        uint32_t tail = 0;
        for (uint32_t node = Head(bucket); node != 0; node = m_nodes[node - 1].next) {
            if (Equal(m_nodes[node - 1].record, record))
                return 1;
            tail = node;
        }
        try {
            m_nodes.push_back(Node{record, 0});
        } catch (const std::bad_alloc&) {
            return 0;
        }
        const auto added = static_cast<uint32_t>(m_nodes.size());
        (tail == 0 ? Head(bucket) : m_nodes[tail - 1].next) = added;
        // Only the buckets that were there when the level began count against the threshold.
        ++(bucket >= m_levelCount ? m_newItems : m_levelItems);
        return -1;
    }

    // The stored record of the probe's chain that is Equal to the probe, or null.
    Record* Lookup(const Record* probe) const {
        if (m_segmentCount == 0)
            return nullptr;
        for (uint32_t node = Head(Index(Hash(probe))); node != 0; node = m_nodes[node - 1].next)
            if (Equal(m_nodes[node - 1].record, probe))
                return m_nodes[node - 1].record;
        return nullptr;
    }

    // Calls the callback with each record: buckets in index order, each chain from head to tail; a
    // null callback does nothing.
    void ForEach(Callback callback) const {
        if (!callback)
            return;
        for (uint32_t bucket = 0; bucket < m_capacity; ++bucket)
            for (uint32_t node = Head(bucket); node != 0; node = m_nodes[node - 1].next)
                callback(m_nodes[node - 1].record);
    }

private:
    static constexpr uint32_t kSegmentShift = 8;
    static constexpr uint32_t kSegmentSize = 1u << kSegmentShift;
    static constexpr uint32_t kSegmentMask = kSegmentSize - 1;
    static constexpr uint32_t kDirectorySize = 256;
    static constexpr uint32_t kMaxBuckets = kDirectorySize * kSegmentSize;
    static constexpr uint32_t kMaxNeededCapacity = 0x1000000;

    // Nodes live in one arena and are linked by position + 1, so 0 ends a chain and a zero-filled
    // segment is a row of empty chains.
    struct Node {
        Record* record;
        uint32_t next;
    };

    uint32_t Index(uint32_t hash) const {
        const uint32_t bucket = hash & m_lowMask;
        return bucket < m_split ? hash & m_highMask : bucket;
    }

    uint32_t& Head(uint32_t bucket) { return m_directory[bucket >> kSegmentShift][bucket & kSegmentMask]; }
    uint32_t Head(uint32_t bucket) const {
        return m_directory[bucket >> kSegmentShift][bucket & kSegmentMask];
    }

    // Zeroed segments first..end-1; on failure none of them is kept.
    bool AllocateSegments(uint32_t first, uint32_t end) {
        try {
            for (uint32_t segment = first; segment < end; ++segment)
                m_directory[segment] = std::make_unique<uint32_t[]>(kSegmentSize);
        } catch (const std::bad_alloc&) {
            for (uint32_t segment = first; segment < end; ++segment)
                m_directory[segment].reset();
            return false;
        }
        return true;
    }

    // Splits the bucket at the split pointer into itself and its partner one level up, doubling the
    // segments first when the level has not got them yet. Refused (false, nothing changed) past 65536
    // buckets.
    bool SplitNext() {
        if (m_capacity < m_neededCapacity) {
            if (m_neededCapacity > kMaxNeededCapacity || m_neededCapacity > kMaxBuckets)
                return false;
            if (!AllocateSegments(m_segmentCount, m_segmentCount * 2))
                return false;
            m_segmentCount *= 2;
            m_capacity = m_segmentCount * kSegmentSize;
        }

        const uint32_t partner = m_split + m_levelCount;
        uint32_t node = Head(m_split);
        Head(m_split) = 0;
        uint32_t stayTail = 0;
        uint32_t moveTail = 0;
        while (node != 0) {
            Node& current = m_nodes[node - 1];
            const uint32_t next = current.next;
            current.next = 0;
            const bool moves = (Hash(current.record) & m_highMask) != m_split;
            uint32_t& tail = moves ? moveTail : stayTail;
            (tail == 0 ? Head(moves ? partner : m_split) : m_nodes[tail - 1].next) = node;
            tail = node;
            if (moves) {
                --m_levelItems;
                ++m_newItems;
            }
            node = next;
        }

        if (++m_split == m_levelCount) {
            m_neededCapacity *= 2;
            m_levelCount *= 2;
            m_lowMask = m_highMask;
            m_highMask = m_highMask * 2 + 1;
            m_threshold = m_threshold > 0xFFFFFF ? 0x10000000 : m_threshold * 2;
            m_levelItems += m_newItems;
            m_newItems = 0;
            m_split = 0;
        }
        return true;
    }

    std::array<std::unique_ptr<uint32_t[]>, kDirectorySize> m_directory; // chain heads, 256 per segment
    uint32_t m_segmentCount = 0;                                         // 0 when the table is unusable
    uint32_t m_capacity = 0;
    uint32_t m_levelCount = 0;
    uint32_t m_lowMask = 0;
    uint32_t m_neededCapacity = 0;
    uint32_t m_highMask = 0;
    uint32_t m_split = 0;
    uint32_t m_levelItems = 0;
    uint32_t m_newItems = 0;
    uint32_t m_threshold = 0;
    FreeCallback m_freeRecord;
    std::vector<Node> m_nodes;
};
