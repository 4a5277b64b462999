// Input files (images, objects, scripts, settings) are regular files. Anything else at their path
// (a pipe, FIFO, socket or device) would read as empty, block for ever or take what is not
// there, and is refused with a text naming the file and what it is.
//
// A file is opened once: without blocking (a FIFO swapped in after a check cannot hang the
// open), and its kind and length come from that handle, so the bytes read are those of the file
// that was measured.
//
// Every input kind has an upper bound from what it can describe, checked on the handle before a
// byte is read: a huge or sparse file would otherwise cost its size in memory and minutes of
// reading before the first check of its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Settings, logger settings, chip database, projects and scripts: text a person writes.
inline constexpr uint64_t kTextInputLimit = uint64_t{8} << 20;
// Objects and images: the largest flash a box programs (256 MiB) plus room for a header.
inline constexpr uint64_t kImageInputLimit = (uint64_t{256} << 20) + (uint64_t{1} << 20);

enum class InputKind { Regular, Missing, Folder, Fifo, Socket, CharacterDevice, BlockDevice, Other };

// What is at the path after following links, looked at without opening it. `error` (optional)
// gets the reason when the path cannot be looked at (kind Missing then).
InputKind InputKindOf(const std::string& path, std::string* error = nullptr);

// The kind of a file mode (st_mode) as fstat or stat gave it.
InputKind InputKindOfMode(unsigned mode);

// "a FIFO (named pipe)", "a folder", ...; empty for Regular and Missing.
const char* InputKindText(InputKind kind);

// "<path> is <kind>, not a regular file" for a kind other than Regular and Missing.
std::string NotRegularFileText(const std::string& path, InputKind kind);

// "<path> is <size> bytes, more than the <limit> bytes such a file may have"
std::string TooLargeFileText(const std::string& path, uint64_t size, uint64_t limit);

class InputFile {
public:
    enum class Status { Closed, Open, Missing, NotRegular, TooLarge, Failed };

    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens the file for reading (an open one is closed first). True when a regular file of at
    // most `limit` bytes was opened; otherwise Status() says why and Error() names the file and
    // the reason (for a larger file: its size and the limit).
    bool Open(const std::string& path, uint64_t limit = kImageInputLimit);
    void Close();

    Status GetStatus() const { return m_status; }
    InputKind Kind() const { return m_kind; }
    // The length the handle had when it was opened.
    uint64_t Size() const { return m_size; }
    // The open descriptor, -1 when none.
    int Handle() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }
    // The errno of an open that failed (Missing, Failed), else 0.
    int ErrorCode() const { return m_errorCode; }

private:
    int m_fd = -1;
    Status m_status = Status::Closed;
    InputKind m_kind = InputKind::Missing;
    uint64_t m_size = 0;
    int m_errorCode = 0;
    std::string m_path;
    std::string m_error;
};

} // namespace platform
