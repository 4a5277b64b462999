#include "Links/CGangSourceFile.h"

#include "Links/FileIoCalls.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

using testsupport::TempDir;

namespace {

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// The reads the file made; past `g_budget` bytes the file ends early, or with `g_fail` a read fails.
size_t g_reads = 0;
size_t g_budget = SIZE_MAX;
bool g_fail = false;

ssize_t CountingRead(int fd, void* buffer, size_t count) {
    ++g_reads;
    const size_t allowed = std::min(count, g_budget);
    if (allowed == 0) {
        if (g_fail) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    const ssize_t got = ::read(fd, buffer, allowed);
    if (got > 0) {
        g_budget -= static_cast<size_t>(got);
    }
    return got;
}

class GangSourceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_reads = 0;
        g_budget = SIZE_MAX;
        g_fail = false;
        links::SetFileReadCall(&CountingRead);
    }
    void TearDown() override { links::SetFileReadCall(nullptr); }

    // The file read in pieces of `piece` bytes until a read comes short or fails.
    std::string ReadInPieces(CGangSourceFile& file, size_t piece, bool& ok) {
        std::string got;
        std::vector<char> buffer(piece);
        for (;;) {
            size_t read = 0;
            ok = file.Read(buffer.data(), piece, read);
            got.append(buffer.data(), read);
            if (!ok || read < piece) {
                return got;
            }
        }
    }

    TempDir m_dir;
};

} // namespace

// A step's pieces come from few large reads, byte for byte the file, whatever the piece size
// and however the file's length falls on the pieces and the read-ahead.
TEST_F(GangSourceFileTest, PiecesAreTheFileReadInFewLargeReads) {
    const std::string bytes = Pattern((2u << 20) + 12345);
    const std::string path = m_dir.Write("spi.bin", bytes);
    for (const size_t piece : {size_t{0x4000}, size_t{1000}, size_t{3u << 20}}) {
        SCOPED_TRACE(piece);
        g_reads = 0;
        CGangSourceFile file;
        ASSERT_TRUE(file.Open(path)) << file.Error();
        bool ok = false;
        EXPECT_EQ(ReadInPieces(file, piece, ok), bytes);
        EXPECT_TRUE(ok) << file.Error();
        // A read per 32 KiB at most, where a read per piece made 130 or more.
        EXPECT_LE(g_reads, bytes.size() / (32 * 1024) + 4);
    }
}

// A file that ends before its measured length gives a short piece where it ends, and one whose
// read fails gives a failure with the reason; neither passes off other bytes for the file's.
TEST_F(GangSourceFileTest, AFileCutShortOrUnreadableIsNoticed) {
    const std::string bytes = Pattern(3u << 20);
    const std::string path = m_dir.Write("spi.bin", bytes);
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "read fails" : "file ends");
        g_budget = (1u << 20) + 5000;
        g_fail = fail;
        CGangSourceFile file;
        ASSERT_TRUE(file.Open(path)) << file.Error();
        bool ok = false;
        const std::string got = ReadInPieces(file, 0x4000, ok);
        EXPECT_EQ(got, bytes.substr(0, got.size()));
        if (fail) {
            EXPECT_FALSE(ok);
            EXPECT_NE(file.Error().find("cannot read"), std::string::npos) << file.Error();
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(got.size(), (1u << 20) + 5000);
        }
    }
}
