// Filling and querying string-keyed tables the way the INI reader fills a section's labels: N keys
// hashed with HashString, compared byte for byte.
#include "Common/Hash/C_DyLHashT.h"
#include "Common/Hash/C_StLHashT.h"
#include "Common/Hash/HashString.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Times two table classes with the same code: each benchmark takes the table's class template as
// Base, and KeyTable derives from it to supply hashing and equality. MakeKeys builds the keys
// before the timed loop, so string formatting stays out of the figures.
template <template <typename> class Base> class KeyTable : public Base<const char> {
public:
    KeyTable() : Base<const char>(1000, 2, nullptr) {}
    uint32_t Hash(const char* key) const override { return HashString(key); }
    // Nonzero means a match, the reverse of strcmp, which gives 0 for equal strings.
    int Equal(const char* stored, const char* probe) const override {
        return std::strcmp(stored, probe) == 0;
    }
};

// Keys are distinct because i differs in each: i = 2 gives "Option15838_Value".
std::vector<std::string> MakeKeys(int64_t count) {
    std::vector<std::string> keys;
    keys.reserve(count);
    for (int64_t i = 0; i < count; ++i)
        keys.push_back("Option" + std::to_string(i * 7919) + "_Value");
    return keys;
}

template <template <typename> class Base> void BM_Insert(benchmark::State& state) {
    const auto keys = MakeKeys(state.range(0));
    for (auto _ : state) {
        // A new table per pass keeps keys of earlier passes out; its construction and destruction
        // are timed too.
        KeyTable<Base> table;
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(table.Insert(key.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <template <typename> class Base> void BM_Lookup(benchmark::State& state) {
    const auto keys = MakeKeys(state.range(0));
    // Filled once, untimed; the loop then looks up only keys that were inserted, so misses are not
    // measured.
    KeyTable<Base> table;
    for (const std::string& key : keys)
        table.Insert(key.c_str());
    for (auto _ : state)
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(table.Lookup(key.c_str()));
    // Counts keys, not passes: 10 passes over 100 keys report 1000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_Insert<C_StLHashT>)->Arg(100)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Insert<C_DyLHashT>)->Arg(100)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Lookup<C_StLHashT>)->Arg(100)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Lookup<C_DyLHashT>)->Arg(100)->Arg(10000)->Arg(100000);
