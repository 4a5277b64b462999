/*
 * Keeps one box's state consistent between threads and processes, with counters in a mapped
 * control file and larger data in ordinary files. A Hold runs Lock, which maps the control file on
 * first use, takes both locks and refreshes what this object has cached. Two counters in the
 * mapping drive that refresh: the values sequence tells whether values.ini must be read again, and
 * the hold count whether open images must be checked again. SetValue changes memory until Commit
 * writes the file, while control fields and blobs change at once.
 */
#include "Sim/BoxState.h"

#include "Platform/IniDocument.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/WholeFile.h"
#include "Sim/PrivateFile.h"
#include "Sim/ProcessMutex.h"
#include "Sim/SimDescription.h"
#include "Sim/SimError.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

// The control file's fields, 64-bit little-endian at fixed offsets (FORMAT.md).
constexpr char kMagic[8] = {'F', 'P', 'S', 'I', 'M', 'C', 'T', '1'};
constexpr size_t kValuesSequence = 8;
constexpr size_t kGeneration = 16;
constexpr size_t kPresent = 24;
constexpr size_t kAwayFor = 32;
constexpr size_t kReceived = 40;
// The count for a code lies at 48 + code * 8, so code 0x10 is at offset 176.
constexpr size_t kCommandCounts = 48; // 256 counts, one per command code
constexpr size_t kHolds = kCommandCounts + 256 * 8;
// The box's lock: a process-shared mutex (with its marker) past the fields.
constexpr size_t kLockPlace = 2112;
// The counts end at 2096 and the hold count at 2104, so the lock at 2112 overlaps no field. A
// field added after them must keep this true, keep the lock 8-byte aligned and leave the lock
// inside the 4096-byte mapping.
static_assert(kHolds + 8 <= kLockPlace && kLockPlace % 8 == 0 &&
              kLockPlace + ProcessMutex::kSize <= BoxState::kControlSize);

constexpr const char* kControlName = "control";
constexpr const char* kValuesName = "values.ini";
constexpr const char* kValuesSection = "Model";

std::string SystemText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

} // namespace

BoxState::BoxState(std::string folder, bool presentAtStart, std::chrono::milliseconds wait)
    : m_folder(std::move(folder)), m_presentAtStart(presentAtStart), m_wait(wait) {}

// The lock object goes before the unmapping because the mutex it works on lies in that memory.
BoxState::~BoxState() {
    m_images.clear();
    m_lock.reset();
    if (m_control != nullptr) {
        ::munmap(m_control, kControlSize);
    }
    if (m_controlFd >= 0) {
        ::close(m_controlFd);
    }
}

void BoxState::MakeFolder() const {
    // <simulation folder>/state/<box>: both levels are private.
    if (const size_t slash = m_folder.rfind('/'); slash != std::string::npos && slash != 0) {
        // The parent comes first because the box folder is made inside it. A slash at position 0
        // is skipped, as the parent is then the root.
        MakePrivateFolder(m_folder.substr(0, slash));
    }
    MakePrivateFolder(m_folder);
}

// Runs on each Lock but returns at once when the file is mapped. If an earlier call failed after
// the open, the descriptor is kept and this one carries on from the size check.
void BoxState::Prepare() {
    if (m_control != nullptr) {
        return;
    }
    const std::string path = m_folder + "/" + kControlName;
    if (m_controlFd < 0) {
        MakeFolder();
        // Never through a link: the box state would be written into whatever file it names.
        m_controlFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_controlFd < 0) {
            throw SimError(SystemText("cannot open", path, errno));
        }
        KeepPrivate(path);
    }
    // Growing the file is harmless when two processes do it at once; filling it waits for the lock.
    struct stat status {};
    if (::fstat(m_controlFd, &status) != 0) {
        throw SimError(SystemText("cannot examine", path, errno));
    }
    // The added bytes read as zero, so a new file lacks the magic and Lock knows that it must fill
    // the fields.
    if (static_cast<size_t>(status.st_size) < kControlSize && ::ftruncate(m_controlFd, kControlSize) != 0) {
        throw SimError(SystemText("cannot size", path, errno));
    }
    void* mapped = ::mmap(nullptr, kControlSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_controlFd, 0);
    if (mapped == MAP_FAILED) {
        throw SimError(SystemText("cannot map", path, errno));
    }
    m_control = static_cast<uint8_t*>(mapped);
    try {
        m_lock = std::make_unique<ProcessMutex>(m_control + kLockPlace, m_controlFd, path);
    } catch (...) {
        ::munmap(m_control, kControlSize);
        // Without this reset the next Prepare would return early with a dangling mapping and no
        // lock object.
        m_control = nullptr;
        throw;
    }
}

// The thread mutex is taken before the process lock and released after it, so threads of this
// object queue here and Prepare runs in one thread at a time.
void BoxState::Lock() {
    m_mutex.lock();
    bool locked = false;
    try {
        Prepare();
        WaitForLock();
        locked = true;
        // The first holder ever fills the fields (around the lock it holds).
        if (std::memcmp(m_control, kMagic, sizeof kMagic) != 0) {
            // Two clears leave out the mutex bytes, since wiping them would destroy the lock being
            // held. The magic is written last, so a fill that was cut short is repeated by the
            // next holder.
            std::memset(m_control, 0, kLockPlace);
            std::memset(m_control + kLockPlace + ProcessMutex::kSize, 0,
                        kControlSize - kLockPlace - ProcessMutex::kSize);
            SetField(kPresent, m_presentAtStart ? 1 : 0);
            std::memcpy(m_control, kMagic, sizeof kMagic);
        }
        // Must be set before the first Field call below, which throws when the box is not held.
        // SetField has no such check, so the fill above can run earlier.
        m_held = true;
        // Every hold of every holder counts. Images are replaced only under the lock, so when no
        // other holder came between this object's last hold and this one the files it opened
        // are still the ones at their paths: a look at each (a stat per command) is needed only
        // after another holder's turn.
        const uint64_t holds = Field(kHolds) + 1;
        SetField(kHolds, holds);
        // If this object's last hold was number 7, a count of 8 now means nobody came between and
        // the checks stand. A count of 9 means another holder had number 8, so the images are
        // checked again on next use.
        if (holds != m_lastHolds + 1) {
            for (auto& [name, mapped] : m_images) {
                mapped.checked = false;
            }
        }
        m_lastHolds = holds;
        LoadValuesIfChanged();
    } catch (...) {
        m_held = false;
        // A failed or timed-out wait leaves the process lock with someone else, so it is released
        // only if it was taken here.
        if (locked) {
            m_lock->Unlock();
        }
        m_mutex.unlock();
        throw;
    }
}

void BoxState::WaitForLock() {
    // A holder that keeps the box past the bound (a stopped process) ends the wait with an error
    // rather than a run that waits forever.
    if (!m_lock->Lock(m_wait)) {
        throw SimError("its state (" + m_folder + "/" + kControlName + ") was held by another process for " +
                       std::to_string(m_wait.count()) + " ms; giving up");
    }
}

void BoxState::Unlock() {
    if (m_valuesDirty) {
        // Uncommitted changes are dropped: read the file afresh next time.
        m_valuesDirty = false;
        // No stored sequence is expected to reach this value, so the next Lock finds a difference
        // and reloads.
        m_valuesSequence = UINT64_MAX;
    }
    m_held = false;
    m_lock->Unlock();
    m_mutex.unlock();
}

void BoxState::Require() const {
    if (!m_held) {
        throw SimError("the state of " + m_folder + " was used without holding the box");
    }
}

uint64_t BoxState::Field(size_t offset) const {
    Require();
    uint64_t value = 0;
    std::memcpy(&value, m_control + offset, sizeof value);
    return value;
}

// Does not check the hold itself. Callers do so through Require or by reading a Field first.
void BoxState::SetField(size_t offset, uint64_t value) {
    std::memcpy(m_control + offset, &value, sizeof value);
}

bool BoxState::Present() const {
    return Field(kPresent) != 0;
}

void BoxState::SetPresent(bool present) {
    Require();
    SetField(kPresent, present ? 1 : 0);
}

uint64_t BoxState::AwayFor() const {
    return Field(kAwayFor);
}

void BoxState::SetAwayFor(uint64_t enumerations) {
    Require();
    SetField(kAwayFor, enumerations);
}

uint64_t BoxState::Generation() const {
    return Field(kGeneration);
}

void BoxState::NextGeneration() {
    SetField(kGeneration, Field(kGeneration) + 1);
}

uint64_t BoxState::Received() const {
    return Field(kReceived);
}

uint64_t BoxState::CountOf(uint8_t code) const {
    return Field(kCommandCounts + size_t{code} * 8);
}

// Both reads check the hold before anything is written. With 2 earlier receipts of this code and 9
// in all, it stores and returns {3, 10}.
std::pair<uint64_t, uint64_t> BoxState::CountCommand(uint8_t code) {
    const uint64_t ofCode = CountOf(code) + 1;
    const uint64_t all = Received() + 1;
    SetField(kCommandCounts + size_t{code} * 8, ofCode);
    SetField(kReceived, all);
    return {ofCode, all};
}

// The remembered sequence starts at UINT64_MAX and a new file's at 0, so the first hold reads the
// file. A missing section gives an empty map.
void BoxState::LoadValuesIfChanged() {
    const uint64_t sequence = Field(kValuesSequence);
    if (sequence == m_valuesSequence) {
        return;
    }
    const std::string path = m_folder + "/" + kValuesName;
    std::string text;
    std::string problem;
    if (platform::ReadWholeFile(path, text, &problem) == platform::ReadStatus::Failed) {
        throw SimError(problem);
    }
    const auto document = platform::IniDocument::Parse(text);
    m_values.clear();
    const auto keys = document.KeyNames(kValuesSection).value_or(std::vector<std::string>{});
    for (const auto& key : keys) {
        m_values.emplace(key, *document.Value(kValuesSection, key));
    }
    // Recorded only after the read and parse, so a failed load is tried again on the next Lock.
    m_valuesSequence = sequence;
    m_valuesDirty = false;
}

std::optional<std::string> BoxState::Value(std::string_view key) {
    Require();
    const auto it = m_values.find(key);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

void BoxState::SetValue(std::string_view key, std::string_view value) {
    Require();
    // These keys would not read back as the same key: '=' ends a key, and a leading '[' or ';'
    // starts a section or a comment. The empty test comes first because front() needs a character.
    if (key.empty() || !platform::IniDocument::IsStorableText(key) ||
        !platform::IniDocument::IsStorableText(value) || key.find('=') != std::string_view::npos ||
        key.front() == '[' || key.front() == ';') {
        throw SimError("value \"" + std::string(key) + "\" cannot be stored in " + m_folder + "/" +
                       kValuesName);
    }
    const auto it = m_values.find(key);
    // Storing an equal value leaves the dirty flag alone, which spares Commit a rewrite and other
    // holders a reload.
    if (it != m_values.end() && it->second == value) {
        return;
    }
    m_values[std::string(key)] = std::string(value);
    m_valuesDirty = true;
}

// The whole section is rebuilt from the map. The sequence moves only after the file is written, so
// a failed write does not announce new values. Remembering the new number here keeps this object
// from rereading its own file.
void BoxState::Commit() {
    Require();
    if (!m_valuesDirty) {
        return;
    }
    platform::IniDocument document;
    for (const auto& [key, value] : m_values) {
        document.Set(kValuesSection, key, value);
    }
    std::string problem;
    const std::string path = m_folder + "/" + kValuesName;
    if (!platform::SafeFileWriter::WriteFile(path, document.Text(), &problem,
                                             platform::SafeFileWriter::Links::Refuse)) {
        throw SimError(problem);
    }
    KeepPrivate(path);
    const uint64_t sequence = Field(kValuesSequence) + 1;
    SetField(kValuesSequence, sequence);
    m_valuesSequence = sequence;
    m_valuesDirty = false;
}

// The name becomes part of a path, so it must pass the same check as a box id.
std::string BoxState::FilePath(std::string_view name, const char* suffix) const {
    if (!IsValidBoxId(name)) {
        throw SimError("bad state file name \"" + std::string(name) + "\" in " + m_folder);
    }
    return m_folder + "/" + std::string(name) + suffix;
}

FlashImage& BoxState::Image(std::string_view name, uint64_t size) {
    Require();
    auto it = m_images.find(name);
    // An image is reused if its size matches and it is still the file at its path. The flag is
    // tested first so that IsCurrent runs at most once between turns of other holders.
    if (it != m_images.end() && it->second.image->Size() == size &&
        (it->second.checked || it->second.image->IsCurrent())) {
        it->second.checked = true;
        return *it->second.image;
    }
    const std::string path = FilePath(name, ".bin");
    // Opened before the map is touched, so if this throws, the old entry stays as it was.
    auto image = std::make_unique<FlashImage>(path, size);
    if (it == m_images.end()) {
        it = m_images.emplace(std::string(name), MappedImage{}).first;
    }
    // Destroys the previous image, which ends references handed out earlier for this name.
    it->second.image = std::move(image);
    it->second.checked = true;
    return *it->second.image;
}

std::vector<uint8_t> BoxState::ReadBlob(std::string_view name) const {
    Require();
    const std::string path = FilePath(name, ".bin");
    std::string content;
    std::string problem;
    if (platform::ReadWholeFile(path, content, &problem) == platform::ReadStatus::Failed) {
        throw SimError(problem);
    }
    return std::vector<uint8_t>(content.begin(), content.end());
}

// Takes effect at once, without Commit, and ending the hold does not undo it.
void BoxState::WriteBlob(std::string_view name, std::span<const uint8_t> bytes) {
    Require();
    const std::string path = FilePath(name, ".bin");
    std::string problem;
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!platform::SafeFileWriter::WriteFile(path, content, &problem,
                                             platform::SafeFileWriter::Links::Refuse)) {
        throw SimError(problem);
    }
    KeepPrivate(path);
}

} // namespace sim
