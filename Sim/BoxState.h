// The state folder of one simulated box (<simulation folder>/state/<box id>/), shared by every
// process and every host object that simulates the box.
//
// Everything is read and changed under the box's lock: a process-shared mutex in the folder's
// "control" file (which a second host object in the same process takes as another process would)
// behind a mutex for the threads of this object. Taken while free it costs no system call, where
// a flock cost two in every command. Waiting for the lock is bounded:
// a holder that never lets go (a stopped process) gives an error, not a hung run. The folder is
// 0700 and its files 0600: the state is the user's own. The control file also holds the
// box's plug state, its generation (bumped whenever open handles must die) and the count of each
// command received, as fixed binary fields; the model's own values live in "values.ini", rewritten
// safely and re-read whenever another writer changed it; images are shared files (FlashImage) and
// blobs are whole files written safely. The layout is in FORMAT.md.
#pragma once

#include "Sim/FlashImage.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class ProcessMutex;

class BoxState {
public:
    static constexpr size_t kControlSize = 4096;
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    // Nothing is touched until the first Lock. `presentAtStart` is the plug state a new state
    // folder begins with; `wait` the longest a Lock waits for another holder.
    BoxState(std::string folder, bool presentAtStart, std::chrono::milliseconds wait = kDefaultWait);
    ~BoxState();
    BoxState(const BoxState&) = delete;
    BoxState& operator=(const BoxState&) = delete;

    // Holds the box for a scope. Taking it throws SimError when the state folder cannot be made
    // or used; changed values are written by Commit, and dropped when the scope ends without it.
    class Hold {
    public:
        explicit Hold(BoxState& state) : m_state(state) { m_state.Lock(); }
        ~Hold() { m_state.Unlock(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        BoxState& m_state;
    };

    const std::string& Folder() const { return m_folder; }
    // Makes the state folder (0700) without touching the state; throws SimError.
    void MakeFolder() const;

    // The control fields; only while held.
    bool Present() const;
    void SetPresent(bool present);
    // While not present: the enumerations the box still stays away, 0 for "until plugged in".
    uint64_t AwayFor() const;
    void SetAwayFor(uint64_t enumerations);
    uint64_t Generation() const;
    void NextGeneration();
    uint64_t Received() const; // command blocks received in all
    // Counts one more receipt of the command code; returns how many of that code and how many
    // commands in all have been received, this one included.
    std::pair<uint64_t, uint64_t> CountCommand(uint8_t code);
    uint64_t CountOf(uint8_t code) const;

    // The model's values ([Model] in values.ini); only while held.
    std::optional<std::string> Value(std::string_view key);
    void SetValue(std::string_view key, std::string_view value);
    // Writes changed values (safely) and tells other holders to re-read them; throws SimError.
    void Commit();

    // An image <name>.bin of exactly `size` bytes, made full of 0xFF when missing; only
    // while held. The reference stays valid until the next call for the same name.
    FlashImage& Image(std::string_view name, uint64_t size);
    // A whole file <name>.bin: empty when missing; written safely. Only while held.
    std::vector<uint8_t> ReadBlob(std::string_view name) const;
    void WriteBlob(std::string_view name, std::span<const uint8_t> bytes);

private:
    void Lock();
    void WaitForLock();
    void Unlock();
    void Prepare();
    void Require() const;
    std::string FilePath(std::string_view name, const char* suffix) const;
    uint64_t Field(size_t offset) const;
    void SetField(size_t offset, uint64_t value);
    void LoadValuesIfChanged();

    std::string m_folder;
    bool m_presentAtStart;
    std::chrono::milliseconds m_wait;
    std::mutex m_mutex;
    bool m_held = false;
    int m_controlFd = -1;
    uint8_t* m_control = nullptr;
    std::unique_ptr<ProcessMutex> m_lock; // in the control file's mapping
    std::map<std::string, std::string, std::less<>> m_values;
    bool m_valuesDirty = false;
    uint64_t m_valuesSequence = UINT64_MAX; // sequence of the values read; none yet
    struct MappedImage {
        std::unique_ptr<FlashImage> image;
        // Found to be the file's since another holder last had the box (Lock).
        bool checked = false;
    };
    std::map<std::string, MappedImage, std::less<>> m_images;
    uint64_t m_lastHolds = 0; // the box's count of holds at this object's last hold
};

} // namespace sim
