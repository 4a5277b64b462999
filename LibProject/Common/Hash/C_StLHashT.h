// Chained hash table of caller-owned records over one power-of-two bucket array that doubles when full.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// A derived class says what a record's hash is and when two records are the same; the table only
// keeps pointers. Records of one chain stay in insertion order, also across growth, so iteration
// order depends on nothing but the hash values and the order of insertion (saved INI files list their
// labels in this order). There is no removal of single records.
template <typename Record> class C_StLHashT {
public:
    // Called with each stored record when the table is destroyed.
    using FreeCallback = void (*)(Record* record);
    using Callback = void (*)(Record* record);

    // The bucket count is the smallest power of two not below initialSize, at least 2 and at most 2^30;
    // the table grows when it holds more than bucket count x loadFactor records. Without bucket memory
    // the table is unusable: inserts return 0 and lookups null.
    C_StLHashT(uint32_t initialSize, uint16_t loadFactor, FreeCallback freeRecord)
        : m_freeRecord(freeRecord) {
        const uint32_t wanted = std::max<uint32_t>(initialSize, 1);
        uint32_t count = 2;
        while (count < wanted && count < kMaxInitialBuckets)
            count <<= 1;
        m_buckets.reset(static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))));
        if (!m_buckets)
            return;
        m_bucketCount = count;
        m_mask = count - 1;
        m_threshold = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{count} * loadFactor, UINT32_MAX));
    }

    virtual ~C_StLHashT() {
        if (m_freeRecord)
            for (const Node& node : m_nodes)
                m_freeRecord(node.record);
    }

    C_StLHashT(const C_StLHashT&) = delete;
    C_StLHashT& operator=(const C_StLHashT&) = delete;

    virtual uint32_t Hash(const Record* record) const = 0;
    // Nonzero when the stored record matches the probe.
    virtual int Equal(const Record* stored, const Record* probe) const = 0;

    // -1: added at the tail of its chain. 1: a stored record is Equal to it; nothing is added.
    // 0: the table is unusable, cannot grow or has no memory for the record; nothing changes.
    int16_t Insert(Record* record) {
        if (!m_buckets)
            return 0;
        // Checked before adding: N buckets with load factor L hold N x L + 1 records before growing.
        if (m_threshold < m_itemCount && !Grow())
            return 0;
        if (m_itemCount == UINT32_MAX)
            return 0;
        const uint32_t bucket = Hash(record) & m_mask;
        uint32_t tail = 0;
        for (uint32_t node = m_buckets[bucket]; node != 0; node = m_nodes[node - 1].next) {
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
        (tail == 0 ? m_buckets[bucket] : m_nodes[tail - 1].next) = added;
        ++m_itemCount;
        return -1;
    }

    // The stored record of the probe's chain that is Equal to the probe, or null.
    Record* Lookup(const Record* probe) const {
        if (!m_buckets)
            return nullptr;
        for (uint32_t node = m_buckets[Hash(probe) & m_mask]; node != 0; node = m_nodes[node - 1].next)
            if (Equal(m_nodes[node - 1].record, probe))
                return m_nodes[node - 1].record;
        return nullptr;
    }

    // Iteration over all records: buckets in index order, each chain from head to tail; null at the
    // end. GetFirst restarts.
    Record* GetFirst() {
        if (!m_buckets)
            return nullptr;
        return FirstFrom(0);
    }

    Record* GetNext() {
        if (m_iterNode == 0)
            return nullptr;
        const uint32_t next = m_nodes[m_iterNode - 1].next;
        if (next == 0)
            return FirstFrom(m_iterBucket + 1);
        m_iterNode = next;
        return m_nodes[next - 1].record;
    }

    // Calls the callback with each record in iteration order; a null callback does nothing.
    void ForEach(Callback callback) const {
        if (!callback || !m_buckets)
            return;
        for (uint32_t bucket = 0; bucket < m_bucketCount; ++bucket)
            for (uint32_t node = m_buckets[bucket]; node != 0; node = m_nodes[node - 1].next)
                callback(m_nodes[node - 1].record);
    }

    uint32_t GetCount() const { return m_itemCount; }

private:
    static constexpr uint32_t kMaxInitialBuckets = 0x40000000;
    static constexpr uint32_t kMaxGrowingBuckets = 0x1000000;

    // Nodes live in one arena and are linked by position + 1, so 0 ends a chain and a zero-filled
    // bucket array is a table of empty chains.
    struct Node {
        Record* record;
        uint32_t next;
    };

    struct FreeBlock {
        void operator()(uint32_t* block) const { std::free(block); }
    };

    // Doubles the bucket array and splits every old chain i into i and i + old count, keeping the
    // records' order in both. A failure leaves the table as it was.
    bool Grow() {
        if (m_bucketCount > kMaxGrowingBuckets)
            return false;
        const uint32_t oldCount = m_bucketCount;
        auto* grown =
            static_cast<uint32_t*>(std::realloc(m_buckets.get(), size_t{oldCount} * 2 * sizeof(uint32_t)));
        if (!grown)
            return false;
        static_cast<void>(m_buckets.release());
        m_buckets.reset(grown);
        std::memset(grown + oldCount, 0, size_t{oldCount} * sizeof(uint32_t));
        m_mask = m_mask * 2 + 1;
        for (uint32_t bucket = 0; bucket < oldCount; ++bucket) {
            uint32_t node = m_buckets[bucket];
            m_buckets[bucket] = 0;
            uint32_t stayTail = 0;
            uint32_t moveTail = 0;
            while (node != 0) {
                Node& current = m_nodes[node - 1];
                const uint32_t next = current.next;
                current.next = 0;
                const uint32_t target = Hash(current.record) & m_mask;
                uint32_t& tail = target == bucket ? stayTail : moveTail;
                (tail == 0 ? m_buckets[target] : m_nodes[tail - 1].next) = node;
                tail = node;
                node = next;
            }
        }
        m_bucketCount = oldCount * 2;
        m_threshold = m_threshold > 0xFFFFFF ? 0x10000000 : m_threshold * 2;
        return true;
    }

    Record* FirstFrom(uint32_t bucket) {
        for (; bucket < m_bucketCount; ++bucket) {
            if (m_buckets[bucket] != 0) {
                m_iterBucket = bucket;
                m_iterNode = m_buckets[bucket];
                return m_nodes[m_iterNode - 1].record;
            }
        }
        m_iterBucket = m_bucketCount;
        m_iterNode = 0;
        return nullptr;
    }

    std::unique_ptr<uint32_t[], FreeBlock> m_buckets; // chain heads; null when the table is unusable
    uint32_t m_bucketCount = 0;
    uint32_t m_mask = 0;
    uint32_t m_itemCount = 0;
    uint32_t m_threshold = 0;
    FreeCallback m_freeRecord;
    uint32_t m_iterBucket = 0;
    uint32_t m_iterNode = 0;
    std::vector<Node> m_nodes;
};
