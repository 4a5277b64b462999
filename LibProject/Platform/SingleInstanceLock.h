// "Is another copy already running?": the stand-in for a named mutex created only to see
// ERROR_ALREADY_EXISTS. Every object of a name holds a shared flock on "<name>.instance" in
// the run-time folder for its whole life (normally the life of the process), as every caller
// of CreateMutex holds a handle; the first one, which finds no other holder, is First, and any
// later one, in this process or another, learns that the name already exists, for as long as
// any holder lives (also after the first one ended). The kernel drops the lock when a holder
// dies, so a crashed program never locks out the next start. The files are opened O_CLOEXEC:
// a tool the program starts must not keep the claim alive after the program ends.
//
// Its file is not the NamedMutex file of the same name, so a program that both claims a name
// and waits on it never blocks itself.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class SingleInstanceLock {
public:
    enum class Status {
        First,         // this object holds the claim
        AlreadyExists, // another object (usually another process) holds it
        Failed,        // the run-time folder or the lock file could not be used
    };

    explicit SingleInstanceLock(std::string_view name);
    ~SingleInstanceLock();
    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Status GetStatus() const { return m_status; }
    bool AlreadyExists() const { return m_status == Status::AlreadyExists; }
    // What failed, with the path, for Status::Failed.
    const std::string& Error() const { return m_error; }

private:
    void Release();

    Status m_status = Status::Failed;
    std::string m_error;
    int m_fd = -1;
};

} // namespace platform
