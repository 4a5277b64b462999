// A box's flash (or any fixed-size memory) kept in a state file that every process of the
// simulation shares, so a write is seen at once by another process and by a test reading the file.
//
// The calls below move bytes with pread and pwrite on the open file rather than through a
// mapping: the first touch of each page of a fresh mapping costs a page fault, and a process that
// writes a whole flash once (every console run) paid more for those than for everything else it
// did. Bytes() maps the file on first use for the models that want the memory as one span; both
// roads see the same page cache.
//
// Flash acts like flash: Erase sets 0xFF, Program only clears bits, so data written without an
// erase comes back wrong as on a real chip. Write stores bytes as given, for memories that are
// not flash and for boxes that erase what they write. Calls outside the image throw SimError;
// models check Fits first where a real box answers an address error of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

namespace sim {

class FlashImage {
public:
    // Opens the file. A memory whose file does not exist yet is blank (0xFF): it reads so, and
    // the file is made (written safely, full of 0xFF) only when something is first written or
    // erased there, so a run that only reads a box leaves its state folder as it found it. A
    // file of another size is refused: the description and the state disagree, and resizing
    // would hide it.
    FlashImage(std::string path, uint64_t size);
    ~FlashImage();
    FlashImage(const FlashImage&) = delete;
    FlashImage& operator=(const FlashImage&) = delete;

    uint64_t Size() const { return m_size; }
    const std::string& Path() const { return m_path; }
    // The whole file mapped (on first use); throws SimError when it cannot be mapped.
    std::span<uint8_t> Bytes();

    bool Fits(uint64_t offset, uint64_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }
    void Erase(uint64_t offset, uint64_t length);
    void EraseAll() { Erase(0, m_size); }
    void Program(uint64_t offset, std::span<const uint8_t> data);
    void Write(uint64_t offset, std::span<const uint8_t> data);
    void Read(uint64_t offset, std::span<uint8_t> out) const;
    // Whether every byte of the range is 0xFF.
    bool IsErased(uint64_t offset, uint64_t length) const;

    // Whether the path still names the mapped file (false once it was removed or replaced).
    bool IsCurrent() const;

private:
    // Opens the file, making it first when asked; leaves m_fd at -1 when it is absent and not.
    void Open(bool create) const;
    // Makes the file of a memory still blank; the first write or erase comes here.
    void Materialize();
    void Check(uint64_t offset, uint64_t length, const char* what) const;
    void ReadAt(uint64_t offset, std::span<uint8_t> out) const;
    void WriteAt(uint64_t offset, std::span<const uint8_t> data);

    std::string m_path;
    uint64_t m_size = 0;
    mutable int m_fd = -1; // -1 while the memory is blank and has no file
    uint8_t* m_data = nullptr; // mapped by Bytes()
    mutable dev_t m_device = 0;
    mutable ino_t m_inode = 0;
};

} // namespace sim
