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
//
// The bucket count is what the order and the growth go by; the memory behind it is sized to the
// records held. A table holding fewer records than it has buckets keeps a smaller array of chain
// heads (at least kMinHeads), each head holding the chains of every bucket that is equal to it modulo
// the array's size, in insertion order; a bucket's chain is that run with the other buckets' records
// left out. The array doubles as records come, up to the bucket count. So a table made with 1000
// buckets for a section of 30 labels holds 32 heads, and walks, looks up and saves as the 1024
// buckets would.
template <typename Record> class C_StLHashT {
public:
    // Called with each stored record when the table is destroyed.
    using FreeCallback = void (*)(Record* record);
    using Callback = void (*)(Record* record);

    // The bucket count is the smallest power of two not below initialSize, at least 2 and at most 2^30;
    // the table grows when it holds more than bucket count x loadFactor records. Without memory for its
    // chain heads the table is unusable: inserts return 0 and lookups null.
    C_StLHashT(uint32_t initialSize, uint16_t loadFactor, FreeCallback freeRecord)
        : m_freeRecord(freeRecord) {
        const uint32_t wanted = std::max<uint32_t>(initialSize, 1);
        uint32_t count = 2;
        while (count < wanted && count < kMaxInitialBuckets)
            count <<= 1;
        const uint32_t heads = std::min(count, kMinHeads);
        m_buckets.reset(static_cast<uint32_t*>(std::calloc(heads, sizeof(uint32_t))));
        if (!m_buckets)
            return;
        m_headCount = heads;
        m_headMask = heads - 1;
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
        const uint32_t hash = Hash(record);
        uint32_t tail = 0;
        for (uint32_t node = Head(hash); node != 0; node = m_nodes[node - 1].next) {
            if (InBucket(m_nodes[node - 1], hash) && Equal(m_nodes[node - 1].record, record))
                return 1;
            tail = node;
        }
        return Append(record, hash, tail);
    }

    // The stored record of the probe's chain that is Equal to the probe, or null.
    Record* Lookup(const Record* probe) const {
        if (!m_buckets)
            return nullptr;
        const uint32_t hash = Hash(probe);
        for (uint32_t node = Head(hash); node != 0; node = m_nodes[node - 1].next)
            if (InBucket(m_nodes[node - 1], hash) && Equal(m_nodes[node - 1].record, probe))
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
        const uint32_t next = NextInBucket(m_nodes[m_iterNode - 1].next, m_iterBucket);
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
            for (uint32_t node = NextInBucket(m_buckets[bucket & m_headMask], bucket); node != 0;
                 node = NextInBucket(m_nodes[node - 1].next, bucket))
                callback(m_nodes[node - 1].record);
    }

    uint32_t GetCount() const { return m_itemCount; }

protected:
    // Lookup without a probe record: the first record of the chain of `hash` for which
    // `match(record)` is true, where `hash` is what Hash gives for the probe and `match` is what Equal
    // says of a stored record and the probe.
    template <class Match> Record* LookupHashed(uint32_t hash, Match&& match) const {
        if (!m_buckets)
            return nullptr;
        for (uint32_t node = Head(hash); node != 0; node = m_nodes[node - 1].next)
            if (InBucket(m_nodes[node - 1], hash) && match(m_nodes[node - 1].record))
                return m_nodes[node - 1].record;
        return nullptr;
    }

    // Insert of a record whose Hash is `hash` and that no stored record is Equal to (the caller
    // has just looked it up): the same growth and the same place at the tail of its chain, without
    // asking Hash and Equal again. -1 when added, 0 as Insert.
    int16_t InsertHashed(Record* record, uint32_t hash) {
        if (!m_buckets)
            return 0;
        if (m_threshold < m_itemCount && !Grow())
            return 0;
        if (m_itemCount == UINT32_MAX)
            return 0;
        uint32_t tail = 0;
        for (uint32_t node = Head(hash); node != 0; node = m_nodes[node - 1].next)
            tail = node;
        return Append(record, hash, tail);
    }

private:
    static constexpr uint32_t kMaxInitialBuckets = 0x40000000;
    static constexpr uint32_t kMaxGrowingBuckets = 0x1000000;
    // The fewest chain heads a table keeps (fewer only when it has fewer buckets).
    static constexpr uint32_t kMinHeads = 8;
    static constexpr size_t kFirstNodes = 8;

    // Nodes live in one arena and are linked by position + 1, so 0 ends a chain and a zero-filled
    // head array is a table of empty chains. The record's hash is kept with it (it fills what was
    // padding), so the heads can be re-sorted without asking Hash.
    struct Node {
        Record* record;
        uint32_t next;
        uint32_t hash;
    };

    struct FreeBlock {
        void operator()(uint32_t* block) const { std::free(block); }
    };

    uint32_t Head(uint32_t hash) const { return m_buckets[hash & m_headMask]; }

    // Whether the node is in the chain of the bucket of `hash` (always, once there is a head per
    // bucket).
    bool InBucket(const Node& node, uint32_t hash) const {
        return m_headCount == m_bucketCount || ((node.hash ^ hash) & m_mask) == 0;
    }

    // The first node from `node` on (along its head's run) that is in `bucket`, or 0.
    uint32_t NextInBucket(uint32_t node, uint32_t bucket) const {
        if (m_headCount == m_bucketCount)
            return node;
        while (node != 0 && (m_nodes[node - 1].hash & m_mask) != bucket)
            node = m_nodes[node - 1].next;
        return node;
    }

    // Adds the record after `tail` (0: as the head) of its head's run, first doubling the heads when
    // the records would outnumber them. -1, or 0 without memory.
    int16_t Append(Record* record, uint32_t hash, uint32_t tail) {
        if (m_headCount < m_bucketCount && m_itemCount >= m_headCount && DoubleHeads())
            tail = LastOfRun(hash);
        try {
            // A few nodes at once to start with: most tables stay small.
            if (m_nodes.empty())
                m_nodes.reserve(kFirstNodes);
            m_nodes.push_back(Node{record, 0, hash});
        } catch (const std::bad_alloc&) {
            return 0;
        }
        const auto added = static_cast<uint32_t>(m_nodes.size());
        (tail == 0 ? m_buckets[hash & m_headMask] : m_nodes[tail - 1].next) = added;
        ++m_itemCount;
        return -1;
    }

    uint32_t LastOfRun(uint32_t hash) const {
        uint32_t tail = 0;
        for (uint32_t node = Head(hash); node != 0; node = m_nodes[node - 1].next)
            tail = node;
        return tail;
    }

    // Doubles the heads (to at most the bucket count), splitting every run i into i and i + old
    // count and keeping the order within each. Without memory the heads stay as they are (false):
    // fewer heads are only slower.
    bool DoubleHeads() {
        const uint32_t oldCount = m_headCount;
        if (!GrowHeadArray(oldCount))
            return false;
        m_headCount = oldCount * 2;
        m_headMask = m_headMask * 2 + 1;
        for (uint32_t head = 0; head < oldCount; ++head)
            SplitChain(head, false);
        return true;
    }

    // Doubles the head array from `oldCount` heads, the new heads empty. False (and the array as it
    // was) without memory.
    bool GrowHeadArray(uint32_t oldCount) {
        auto* grown =
            static_cast<uint32_t*>(std::realloc(m_buckets.get(), size_t{oldCount} * 2 * sizeof(uint32_t)));
        if (!grown)
            return false;
        static_cast<void>(m_buckets.release());
        m_buckets.reset(grown);
        std::memset(grown + oldCount, 0, size_t{oldCount} * sizeof(uint32_t));
        return true;
    }

    // Splits the chain of `head` between `head` and `head` + the old head count by the record's
    // hash under the new head mask, keeping the records' order in both; asks each record's hash
    // again first when `rehash`.
    void SplitChain(uint32_t head, bool rehash) {
        uint32_t node = m_buckets[head];
        m_buckets[head] = 0;
        uint32_t stayTail = 0;
        uint32_t moveTail = 0;
        while (node != 0) {
            Node& current = m_nodes[node - 1];
            const uint32_t next = current.next;
            current.next = 0;
            if (rehash)
                current.hash = Hash(current.record);
            const uint32_t target = current.hash & m_headMask;
            uint32_t& tail = target == head ? stayTail : moveTail;
            (tail == 0 ? m_buckets[target] : m_nodes[tail - 1].next) = node;
            tail = node;
            node = next;
        }
    }

    // Doubles the bucket count and asks every record's hash again, splitting every old chain i into
    // i and i + old count and keeping the records' order in both. A table with a head per bucket
    // doubles its heads with it. A failure leaves the table as it was.
    bool Grow() {
        if (m_bucketCount > kMaxGrowingBuckets)
            return false;
        const uint32_t oldCount = m_bucketCount;
        const bool headPerBucket = m_headCount == m_bucketCount;
        if (headPerBucket) {
            if (!GrowHeadArray(oldCount))
                return false;
        }
        m_mask = m_mask * 2 + 1;
        m_bucketCount = oldCount * 2;
        m_threshold = m_threshold > 0xFFFFFF ? 0x10000000 : m_threshold * 2;
        if (!headPerBucket) {
            // The runs are by hash modulo the head count, which has not changed.
            for (Node& node : m_nodes)
                node.hash = Hash(node.record);
            return true;
        }
        m_headCount = m_bucketCount;
        m_headMask = m_mask;
        for (uint32_t bucket = 0; bucket < oldCount; ++bucket)
            SplitChain(bucket, true);
        return true;
    }

    Record* FirstFrom(uint32_t bucket) {
        for (; bucket < m_bucketCount; ++bucket) {
            const uint32_t node = NextInBucket(m_buckets[bucket & m_headMask], bucket);
            if (node != 0) {
                m_iterBucket = bucket;
                m_iterNode = node;
                return m_nodes[m_iterNode - 1].record;
            }
        }
        m_iterBucket = m_bucketCount;
        m_iterNode = 0;
        return nullptr;
    }

    std::unique_ptr<uint32_t[], FreeBlock> m_buckets; // chain heads; null when the table is unusable
    uint32_t m_headCount = 0;                         // a power of two, at most the bucket count
    uint32_t m_headMask = 0;
    uint32_t m_bucketCount = 0;
    uint32_t m_mask = 0;
    uint32_t m_itemCount = 0;
    uint32_t m_threshold = 0;
    FreeCallback m_freeRecord;
    uint32_t m_iterBucket = 0;
    uint32_t m_iterNode = 0;
    std::vector<Node> m_nodes;
};
