#include "Links/StopFlagPoller.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// How often a poller between two polls asks whether it should go on.
constexpr std::chrono::milliseconds kStopCheck{10};

} // namespace

StopFlagPoller::StopFlagPoller(CShareMemory& block, std::atomic<BYTE>& stopByte)
    : m_block(block), m_stopByte(stopByte) {}

int StopFlagPoller::Prepare(std::string& errorText) {
    const int result = m_block.CreateWithRetry(kFlashpressSharedMemoryName, errorText, kCreateRetries);
    if (result == 0 && m_block.GetDataSize() != 0) {
        std::memset(m_block.GetData(), 0, CShareMemory::kDataSize);
    }
    return result;
}

bool StopFlagPoller::Poll() {
    BYTE* data = m_block.GetData();
    if (data == nullptr) {
        return false;
    }
    // Written by another process at any time: one whole byte, read once.
    m_stopByte.store(std::atomic_ref<BYTE>(data[0]).load(std::memory_order_relaxed));
    return true;
}

int StopFlagPoller::Run(const std::function<bool()>& keepRunning, std::string& errorText) {
    const int result = Prepare(errorText);
    if (result != 0) {
        return result;
    }
    while (keepRunning()) {
        Poll();
        const auto next = std::chrono::steady_clock::now() + kPollInterval;
        while (keepRunning() && std::chrono::steady_clock::now() < next) {
            std::this_thread::sleep_for(kStopCheck);
        }
    }
    return result;
}
