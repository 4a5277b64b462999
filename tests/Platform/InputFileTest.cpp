// Input files are regular files: what each other kind of thing at an input's path gives, that a
// FIFO without a writer is refused at once instead of hanging the open, and that the length and
// data come from the one handle. And the folder opener, with a stand-in "xdg-open" on the PATH.
#include "Platform/InputFile.h"
#include "Platform/OpenFolder.h"
#include "Platform/WholeFile.h"

#include "ScopedEnvironment.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::InputFile;
using platform::InputKind;
using testsupport::TempDir;

TEST(InputFile, OnlyARegularFileOpensAndEveryOtherKindIsNamed) {
    TempDir dir;
    const std::string file = dir.Write("image.bin", std::string(3000, 'a'));
    const std::string link = dir / "link.bin";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir / "sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::string path;
        InputKind kind;
        InputFile::Status status;
        const char* text;
    } cases[] = {
        {file, InputKind::Regular, InputFile::Status::Open, ""},
        {link, InputKind::Regular, InputFile::Status::Open, ""}, // links are followed
        {dir / "none.bin", InputKind::Missing, InputFile::Status::Missing, "cannot open"},
        {dir.Path().string(), InputKind::Folder, InputFile::Status::NotRegular,
         " is a folder, not a regular file"},
        {fifo, InputKind::Fifo, InputFile::Status::NotRegular, " is a pipe or FIFO, not a regular file"},
        {socketPath, InputKind::Socket, InputFile::Status::NotRegular, " is a socket, not a regular file"},
        {"/dev/null", InputKind::CharacterDevice, InputFile::Status::NotRegular,
         " is a character device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::InputKindOf(c.path), c.kind);
        const auto start = std::chrono::steady_clock::now();
        InputFile input;
        EXPECT_EQ(input.Open(c.path), c.status == InputFile::Status::Open);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(input.GetStatus(), c.status);
        EXPECT_NE(input.Error().find(c.text), std::string::npos) << input.Error();
        if (c.status == InputFile::Status::NotRegular) {
            EXPECT_EQ(input.Error().rfind(c.path, 0), 0u) << input.Error(); // it names the file
            EXPECT_EQ(input.Handle(), -1);
            std::string content = "old";
            std::string error;
            EXPECT_EQ(platform::ReadWholeFile(c.path, content, &error), platform::ReadStatus::Failed);
            EXPECT_EQ(error, input.Error());
        }
    }
    ::close(listener);
}

TEST(InputFile, LengthAndDataComeFromTheHandleThatWasOpened) {
    TempDir dir;
    const std::string path = dir.Write("image.bin", std::string(3000, 'a'));
    InputFile input;
    ASSERT_TRUE(input.Open(path));
    // The name now points at something else: the open file is still the one measured.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(input.Size(), 3000u);
    char buffer[4000];
    EXPECT_EQ(::read(input.Handle(), buffer, sizeof buffer), 3000);

    InputFile moved(std::move(input));
    EXPECT_EQ(input.Handle(), -1);
    EXPECT_NE(moved.Handle(), -1);
    EXPECT_FALSE(input.Open(path)); // the FIFO, refused without waiting for a writer
    EXPECT_EQ(input.GetStatus(), InputFile::Status::NotRegular);
}

// A file beyond its kind's bound is refused on its length, before a byte is read: a sparse
// gigabyte costs nothing to make and would otherwise cost a gigabyte of memory. The bounds come
// from what each kind can describe: an image holds at most the largest flash a chip has (a
// 512 Mbit SPI flash) behind an object file's 256-byte header and its chunk tags; a settings,
// logger or script file is text a person writes, a few MiB at most, where the chip database of
// every chip is some tens of KiB.
TEST(InputFile, AFileBeyondItsBoundIsRefusedBeforeItIsRead) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    constexpr uint64_t kLargestFlash = 64 * kMiB;
    TempDir dir;
    const auto sized = [&dir](const std::string& name, uint64_t size) {
        const std::string path = dir.Write(name, "");
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        return path;
    };
    const struct {
        const char* kind;
        uint64_t largestDescribed; // must be read
        uint64_t refused;          // describes nothing the kind can hold
        std::function<bool(const std::string& path, std::string& error)> read;
    } kinds[] = {
        {"image", kLargestFlash + 256 + 64 * 1024, uint64_t{1} << 30,
         [](const std::string& path, std::string& error) {
             InputFile input;
             const bool opened = input.Open(path);
             error = input.Error();
             if (!opened) {
                 EXPECT_EQ(input.Handle(), -1);
                 EXPECT_EQ(input.GetStatus(), InputFile::Status::TooLarge);
             }
             return opened;
         }},
        {"text", kMiB, 32 * kMiB,
         [](const std::string& path, std::string& error) {
             std::string content = "stale";
             const bool read = platform::ReadWholeFile(path, content, &error) == platform::ReadStatus::Ok;
             EXPECT_EQ(content.empty(), !read);
             return read;
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        std::string error;
        EXPECT_TRUE(kind.read(sized(std::string(kind.kind) + "-largest", kind.largestDescribed), error)) << error;
        const std::string huge = sized(std::string(kind.kind) + "-huge", kind.refused);
        EXPECT_FALSE(kind.read(huge, error));
        const std::string said = huge + " is " + std::to_string(kind.refused) + " bytes, more than the ";
        EXPECT_EQ(error.rfind(said, 0), 0u) << error;
        EXPECT_TRUE(error.ends_with(" bytes such a file may have")) << error;
    }

    // At the bound a file opens; one byte more does not.
    InputFile input;
    const std::string edge = dir.Write("edge.ini", std::string(16, 'x'));
    EXPECT_TRUE(input.Open(edge, 16));
    EXPECT_FALSE(input.Open(edge, 15));
    // The whole-file reader takes a caller's bound for a larger kind.
    std::string content;
    EXPECT_EQ(platform::ReadWholeFile(sized("object-as-text", 32 * kMiB), content, nullptr, 64 * kMiB),
              platform::ReadStatus::Ok);
    EXPECT_EQ(content.size(), 32 * kMiB);
}

TEST(OpenFolder, StartsXdgOpenWithTheFolderOrSaysWhyNot) {
    TempDir dir;
    const std::string bin = dir / "bin";
    std::filesystem::create_directories(bin);
    const std::string marker = dir / "opened.txt";
    const std::string script =
        dir.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker + "'\n");
    ::chmod(script.c_str(), 0755);
    const std::string folder = dir / "a folder; $(touch x)";
    std::filesystem::create_directories(folder);

    testsupport::ScopedEnvironment environment;
    environment.Set("PATH", bin);
    std::string error;
    ASSERT_TRUE(platform::OpenFolder(folder, &error)) << error;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (testsupport::ReadAll(marker) != folder && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One argument, passed as it is: no shell saw it.
    EXPECT_EQ(testsupport::ReadAll(marker), folder);

    EXPECT_FALSE(platform::OpenFolder(dir / "missing", &error));
    EXPECT_EQ(error, "Cannot open the folder " + dir / "missing" + ": it is not a folder");
    environment.Set("PATH", dir / "empty");
    EXPECT_FALSE(platform::OpenFolder(folder, &error));
    EXPECT_EQ(error, "Cannot open the folder " + folder + ": xdg-open was not found");
}

} // namespace
