// Writing a file so that a failure never leaves it half written.
//
// The bytes go to a unique temporary file in the target's folder (same file system, so the final
// rename is atomic); only when every write, the flush and the close succeeded is it renamed over
// the target. Readers therefore see the old file or the new one, never a mix, and a full disk
// leaves the old file as it was. A rewritten file of the writer's own keeps its old permission
// bits; any other gets 0666 less the umask, as a plain create would (another user's 0666 file must
// not make the writer's output writable by all). The temporary file is made through the one output
// open (OpenOutput, exclusive create), so the folder is reached under the same rules. A target that is a symbolic link is written
// through the link (the link stays), unless the caller refuses links: then such a target fails
// and nothing is written (a link planted after the check is replaced by the file, never followed,
// since the rename acts on the name). Whatever the caller asks, the output rules of
// ProtectedLinks.h hold: another user's link on the way, or another user's file planted in a
// shared sticky folder, fails Open (and Commit, when planted since) naming it and its owner. The
// temporary is removed on every failure path.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

class SafeFileWriter {
public:
    enum class Links { Follow, Refuse };

    // Nothing is touched until Open. "\" in the target is taken as "/".
    explicit SafeFileWriter(std::string_view target, Links links = Links::Follow);
    // Removes the temporary file unless Commit succeeded.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Creates the temporary file beside the target.
    bool Open();
    // Appends bytes; after the first failure every later call fails too.
    bool Write(std::string_view bytes);
    // Sets the mode, flushes to disk, closes and renames over the target. False (and the
    // temporary removed, the target untouched) when any step failed now or earlier.
    bool Commit();
    // Gives up: the temporary is removed, the target untouched.
    void Abandon();

    // The path as given (slashes turned) and the file actually replaced (links followed).
    const std::string& Target() const { return m_target; }
    const std::string& TempPath() const { return m_tempPath; }
    // What failed and with what path; empty while all went well.
    const std::string& Error() const { return m_error; }

    // Open, Write, Commit in one call.
    static bool WriteFile(std::string_view target, std::string_view content, std::string* error = nullptr,
                          Links links = Links::Follow);

private:
    bool Fail(const std::string& what, const std::string& path, int code);

    std::string m_target;
    Links m_links;
    std::string m_finalPath;
    std::string m_tempPath;
    std::string m_error;
    int m_fd = -1;
    bool m_failed = false;
    bool m_committed = false;
};

// The process's file-creation mask, read without changing it (other threads may be creating files).
mode_t CurrentUmask();

} // namespace platform
