// Cost of a synchronous Send from a worker to a target whose thread pumps: the path every
// progress and status report of a page takes.
#include "Platform/MessageTarget.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

static void BM_CrossThreadSend(benchmark::State& state) {
    std::atomic<bool> stop{false};
    platform::ThreadMessageTarget* target = nullptr;
    std::atomic<bool> ready{false};
    std::thread owner([&] {
        platform::ThreadMessageTarget local([](const platform::Message& m) -> LRESULT { return m.lParam; });
        target = &local;
        ready = true;
        while (!stop) {
            local.Pump();
        }
    });
    while (!ready) {
        std::this_thread::yield();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SendMessageA(target, WM_USER + 4, 1, 50));
    }
    stop = true;
    owner.join();
}
BENCHMARK(BM_CrossThreadSend)->UseRealTime();
