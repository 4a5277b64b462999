// Loading a generated chip database (N items of 30 labels each, as ChipProperty.cfg is laid out)
// through a fresh INI cache and reading every label of every item through C_ItemProperty, each
// with the getter its kind of value is read with (number, flag, text, list, reference). The
// time should grow linearly with N; the 2,000-item database is meant to be loaded and read in
// under 50 ms on one core.
//   build/release/bench/bench_ChipDatabaseBench
#include "Common/ChipInfo/C_IniFileCache.h"
#include "Common/ChipInfo/C_ItemProperty.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kLabels = 30;

std::string ChipName(int index) {
    return "Chip" + std::to_string(index);
}

std::string LabelName(int index) {
    return "Property" + std::to_string(index);
}

// One value of each kind the database holds: numbers, flags, texts, lists and references.
std::string Value(int chip, int label) {
    switch (label % 5) {
    case 0:
        return "0x" + std::to_string(1000 + chip);
    case 1:
        return label % 2 ? "1" : "FALSE";
    case 2:
        return "Text of chip " + std::to_string(chip);
    case 3:
        return "{" + std::to_string(chip) + ", " + std::to_string(label) + ", 0x10, 11b}";
    default:
        return "[" + ChipName((chip + 1) % 7) + "]";
    }
}

// The generated databases, one file per size, removed at exit.
class Databases {
public:
    Databases() {
        char pattern[] = "/tmp/chipdb-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("cannot make a folder for the chip databases");
        }
        m_folder = pattern;
    }
    ~Databases() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    const std::string& Path(int items) {
        auto found = m_paths.find(items);
        if (found != m_paths.end()) {
            return found->second;
        }
        const std::string path = (m_folder / ("ChipProperty" + std::to_string(items) + ".cfg")).string();
        std::ofstream out(path, std::ios::binary);
        out << "; generated chip database\r\n";
        for (int chip = 0; chip < items; ++chip) {
            out << "[" << ChipName(chip) << "]\r\n";
            for (int label = 0; label < kLabels; ++label) {
                out << LabelName(label) << " = " << Value(chip, label) << "\r\n";
            }
            out << "\r\n";
        }
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
        return m_paths.emplace(items, path).first->second;
    }

private:
    std::filesystem::path m_folder;
    std::map<int, std::string> m_paths;
};

Databases& Generated() {
    static Databases databases;
    return databases;
}

void BM_LoadAndReadChipDatabase(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string& path = Generated().Path(items);
    std::vector<std::string> chips;
    std::vector<std::string> labels;
    for (int chip = 0; chip < items; ++chip) {
        chips.push_back(ChipName(chip));
    }
    for (int label = 0; label < kLabels; ++label) {
        labels.push_back(LabelName(label));
    }
    for (auto _ : state) {
        // Ended outside the timing: loading and reading is what is measured.
        auto cache = std::make_unique<C_IniFileCache>();
        size_t found = 0;
        for (const std::string& chip : chips) {
            C_ItemProperty* item = cache->GetChipItem(path.c_str(), chip.c_str());
            for (int index = 0; index < kLabels; ++index) {
                const char* label = labels[static_cast<size_t>(index)].c_str();
                int count = 0;
                int present = 0;
                switch (index % 5) {
                case 0:
                    found += item->GetInt(label) != -1;
                    break;
                case 1:
                    item->GetBoolEx(label, &present);
                    found += present != 0;
                    break;
                case 2:
                    found += item->GetString(label) != nullptr;
                    break;
                case 3:
                    found += item->GetIntList(label, &count) != nullptr && count == 4;
                    break;
                default:
                    found += item->GetItem(label)->IsLoaded() != 0;
                    break;
                }
            }
        }
        if (found != static_cast<size_t>(items) * kLabels) {
            state.SkipWithError("a label was not found");
            break;
        }
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.SetComplexityN(items);
}

// The INI file alone, for comparison: what loading costs before any item is read.
void BM_LoadChipDatabaseFile(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string& path = Generated().Path(items);
    for (auto _ : state) {
        auto cache = std::make_unique<C_IniFileCache>();
        if (cache->GetIniFile(path.c_str(), nullptr) == nullptr) {
            state.SkipWithError("the database did not load");
            break;
        }
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.SetComplexityN(items);
}

BENCHMARK(BM_LoadAndReadChipDatabase)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK(BM_LoadChipDatabaseFile)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
