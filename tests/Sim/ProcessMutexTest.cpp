// The lock the processes of a simulation share: another process's hold is waited for only so
// long, a holder that dies frees it, and a second take by the holding thread is an error.
#include "Sim/ProcessMutex.h"
#include "Sim/SimError.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One view of the lock's file, as one process has it.
class View {
public:
    explicit View(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd < 0 || ::ftruncate(m_fd, 4096) != 0) {
            throw std::runtime_error("cannot make " + path);
        }
        m_area = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (m_area == MAP_FAILED) {
            throw std::runtime_error("cannot map " + path);
        }
        // Not at the file's start, as in a box's control file.
        m_lock = std::make_unique<sim::ProcessMutex>(static_cast<char*>(m_area) + 1024, m_fd, path);
    }
    ~View() {
        m_lock.reset();
        ::munmap(m_area, 4096);
        ::close(m_fd);
    }
    sim::ProcessMutex& Lock() { return *m_lock; }

private:
    int m_fd;
    void* m_area = nullptr;
    std::unique_ptr<sim::ProcessMutex> m_lock;
};

// A child process that takes the lock, says so through a pipe, then stops (SIGSTOP) or dies.
pid_t Holder(const std::string& path, bool dies) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        View view(path);
        view.Lock().Lock(1s);
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        if (dies) {
            ::_exit(0);
        }
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    return child;
}

TEST(ProcessMutex, AStoppedHolderIsWaitedForOnlySoLongAndADeadOneFreesTheLock) {
    testsupport::TempDir dir;
    const std::string path = dir / "lock";
    View view(path);

    const pid_t stopped = Holder(path, false);
    ASSERT_GT(stopped, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(view.Lock().Lock(200ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
    ::kill(stopped, SIGKILL);
    ::waitpid(stopped, nullptr, 0);
    // Killed while holding it: the next taker goes on at once.
    ASSERT_TRUE(view.Lock().Lock(5s));
    view.Lock().Unlock();

    const pid_t dead = Holder(path, true);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    ASSERT_TRUE(view.Lock().Lock(5s));
    // The holding thread taking it again would wait for itself: it is told at once.
    EXPECT_THROW(view.Lock().Lock(5s), sim::SimError);
    view.Lock().Unlock();
    ASSERT_TRUE(view.Lock().Lock(5s));
    view.Lock().Unlock();
}

} // namespace
