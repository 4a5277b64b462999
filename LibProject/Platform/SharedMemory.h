// Named shared memory: the stand-in for CreateFileMapping on the paging file, OpenFileMapping
// and MapViewOfFile, on POSIX shm_open and mmap.
//
// Names: "Global\" or "Local\" is dropped and the rest becomes the object "/<name>", so
// "Global\FlashpressSharedMemory" is "/FlashpressSharedMemory" (characters outside
// [A-Za-z0-9_.-] are %XX-escaped). When FLASHPRESS_RUNTIME_DIR is set, a short hash of that
// folder goes into every name, so tests running side by side never meet.
//
// Access: objects are created 0600, set with fchmod so the umask cannot narrow it. The one
// user of this system (a stop flag written by another process of the same user) needs no
// more, and other users must not be able to read the block or stop a run; for the same
// reason Create refuses an existing object that another user owns.
//
// Lifetime: an object lives until its name is removed. The Windows original vanished with
// its last handle; here every Create holds the object (a shared flock on a descriptor kept
// open) and the last holder to Close removes the name, so a block left behind by a killed run
// is never taken for a live one, and one run ending never takes the name from another run that
// still listens on it. Close removes the name only while it still names the object this one
// mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

class SharedMemory {
public:
    enum class CreateResult {
        Created,        // a new object
        AlreadyExisted, // another process (or object) made it first; it is shared now
        Failed,
    };
    enum class OpenResult {
        Opened,
        NotFound, // no object of that name: its creator has not made it yet or has gone
        TooSmall, // smaller than asked; mapping past its end would raise SIGBUS
        Failed,
    };

    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the object, or takes the existing one, with at least `size` bytes (a smaller
    // existing object is grown, never shrunk) and maps all of it. New memory is zero; an
    // existing object keeps its content. Whatever was mapped before is closed first. On
    // failure nothing is mapped and a name this call made is removed again.
    CreateResult Create(std::string_view name, size_t size);

    // Maps an existing object of at least `minimumSize` bytes (all of it). Whatever was mapped
    // before is closed first; on failure nothing is mapped.
    OpenResult Open(std::string_view name, size_t minimumSize);

    // Unmaps, and removes the name when this object created or took it and no other holder is
    // left. Safe to call again.
    void Close();

    bool IsMapped() const { return m_data != nullptr; }
    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    std::span<uint8_t> Bytes() const { return {m_data, m_size}; }
    // True after a successful Create: Close removes the name.
    bool OwnsName() const { return m_ownsName; }

    // The last failure: what failed, with the object name and the system's reason; and the
    // errno behind it (0 for failures of our own, such as a short object).
    const std::string& LastError() const { return m_error; }
    int LastErrno() const { return m_errno; }

    // The shm_open name that `name` maps to in this environment; empty when it cannot map
    // (no name, or too long).
    static std::string ObjectName(std::string_view name);

    // The owner of the name `name` maps to, when there is one: of the name itself, so a link
    // there is its own owner's whatever it leads to.
    static std::optional<uid_t> OwnerOf(std::string_view name);
    // True when the name `name` maps to is a symbolic link (shm_open never follows one).
    static bool IsLink(std::string_view name);
    // "uid <n> (<name>)", or "uid <n>" for a uid with no name.
    static std::string UserText(uid_t uid);

private:
    bool Map(int fd, const std::string& objectName, bool keep);
    void Fail(std::string text, int error);

    std::string m_objectName;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    int m_holdFd = -1;
    bool m_ownsName = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::string m_error;
    int m_errno = 0;
};

} // namespace platform
