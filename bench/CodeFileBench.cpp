// Opening an object file and checking both of its sums: what every page does before it programs
// a chip, with programs of several megabytes. One pass over the file's bytes is the target.
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/UniqueTempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr size_t kFileSize = 16u << 20;

// A 16 MiB object file in a private temporary folder, written once by the system's writer.
class C_BenchFile {
public:
    C_BenchFile() : m_folder(platform::UniqueTempFolder::Create({}, "flashpress-bench")) {
        if (!m_folder) {
            std::abort();
        }
        m_path = m_folder->Path() + "/program.obj";
        std::string code(kFileSize - C_CodeFileHeader::kHeaderLength - 4, '\0');
        for (size_t i = 0; i < code.size(); ++i) {
            code[i] = static_cast<char>((i * 131) ^ (i >> 9));
        }
        C_CodeFileHeader header;
        if (!header.WriteFile(m_path.c_str(), code.data(), static_cast<DWORD>(code.size()), nullptr,
                              nullptr)) {
            std::abort();
        }
    }
    const std::string& Path() const { return m_path; }

private:
    std::optional<platform::UniqueTempFolder> m_folder;
    std::string m_path;
};

void BM_OpenAndVerifyObjectFile(benchmark::State& state) {
    static const C_BenchFile file;
    for (auto _ : state) {
        C_CodeFile reader;
        benchmark::DoNotOptimize(reader.Open(file.Path().c_str()));
        WORD codeSum = 0, fileSum = 0;
        if (reader.VerifyCodeChecksum(&codeSum) != 1 || reader.VerifyChecksum(&fileSum) != 1) {
            state.SkipWithError("the written file does not verify");
            break;
        }
        benchmark::DoNotOptimize(codeSum + fileSum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}

} // namespace

BENCHMARK(BM_OpenAndVerifyObjectFile)->Unit(benchmark::kMillisecond);
