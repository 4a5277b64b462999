/*
 * Checks the helpers that read, sum, measure and write whole files, using real files in a
 * temporary directory. Expected sums are constants or come from simple loops kept here, so a
 * mistake in the helpers is not repeated in the expectation. The calls answer 1 or 0, and the ones
 * with a text argument put the reason for a failure there. Tests that need short or failing reads
 * install their own read function through links::SetFileReadCall. Its log and budget are globals,
 * so the fixture resets them before each test and takes the function and any file faults out
 * afterwards.
 */
#include "Links/WholeFileHelpers.h"

#include "Links/FileIoCalls.h"
#include "Platform/FileFault.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

// CRC-32 bit by bit, as the check value 0xCBF43926 of "123456789" defines it.
DWORD ReferenceCrc32(const std::string& bytes) {
    // Starting from all ones makes leading zero bytes count; with the final inversion, no bytes at
    // all give 0.
    DWORD crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The low bit leaves first, so the polynomial is the bit-reversed one and is applied
            // only when that bit was 1.
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
        }
    }
    return ~crc;
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // i * 7 alone repeats every 256 bytes, which would make all 4096-byte chunks alike. The i
        // / 251 term shifts them: bytes 0, 4096 and 8192 are 0x00, 0x10 and 0x20, so a repeated or
        // swapped chunk shows.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

DWORD ByteSum(const std::string& bytes) {
    DWORD sum = 0;
    // Unsigned, so that 0xFF adds 255 and not -1 where char is signed.
    for (unsigned char byte : bytes) {
        sum += byte;
    }
    return sum;
}

// The sizes of the reads asked for, and a file that ends early when `g_readBudget` runs out.
std::vector<size_t> g_readSizes;
size_t g_readBudget = SIZE_MAX;

ssize_t RecordingRead(int fd, void* buffer, size_t count) {
    // Logs the size asked for, before the budget cuts it, so the log shows the helper's chunking
    // and not what the file gave.
    g_readSizes.push_back(count);
    const size_t allowed = std::min(count, g_readBudget);
    if (allowed == 0) {
        return 0; // the end of the file, before its status said
    }
    const ssize_t got = ::read(fd, buffer, allowed);
    if (got > 0) {
        // Only bytes really delivered use up the budget; an error leaves it as it was.
        g_readBudget -= static_cast<size_t>(got);
    }
    return got;
}

ssize_t FailingRead(int, void*, size_t) {
    // The file has already been opened when this fails, so the error tested is that of the read
    // and not of the open.
    errno = EIO;
    return -1;
}

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture object is new for each test, but these globals outlive it.
        g_readSizes.clear();
        g_readBudget = SIZE_MAX;
    }
    void TearDown() override {
        // Runs even when an ASSERT has left the test early, so a replaced read does not reach the
        // next test.
        links::SetFileReadCall(nullptr);
        platform::ClearFileFaults();
    }

    TempDir m_dir;
};

} // namespace

TEST_F(WholeFileTest, ChecksumAndCrcOfSmallAndMultiChunkFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        DWORD sum;
        DWORD crc;
    };
    const std::string large = Pattern(10000);
    // The sizes lie below, exactly at and above one 4096-byte chunk. The 0xFF in "three" catches a
    // signed sum: 0x01 + 0xFF + 0x10 = 0x110.
    const Case cases[] = {
        {"three", std::string("\x01\xFF\x10", 3), 0x110, ReferenceCrc32(std::string("\x01\xFF\x10", 3))},
        {"check", "123456789", 0x1DD, 0xCBF43926u},
        {"chunk", Pattern(4096), ByteSum(Pattern(4096)), ReferenceCrc32(Pattern(4096))},
        {"large", large, ByteSum(large), ReferenceCrc32(large)},
    };
    for (const Case& c : cases) {
        const std::string path = m_dir.Write(c.name, c.bytes);
        // Start values that are wrong for each case, so a helper that leaves its outputs alone
        // cannot pass.
        DWORD sum = 1;
        DWORD crc = 1;
        std::string text = "stale";
        EXPECT_EQ(GetFileCheckSum(path, sum, text), 1) << c.name;
        EXPECT_EQ(sum, c.sum) << c.name;
        EXPECT_EQ(GetFileCRC32(path, crc, text), 1) << c.name;
        EXPECT_EQ(crc, c.crc) << c.name;
        EXPECT_EQ(text, "") << c.name;
    }
}

TEST_F(WholeFileTest, TheSumWrapsInThirtyTwoBits) {
    // 16843010 bytes of 0xFF sum to 0xFFFFFFFF + 0xFF + ... : check one past the wrap.
    const size_t count = 0x1010102; // 0x1010102 * 0xFF = 0x1_0000_00FE
    const std::string path = m_dir.Write("wrap.bin", std::string(count, '\xFF'));
    DWORD sum = 0;
    std::string text;
    ASSERT_EQ(GetFileCheckSum(path, sum, text), 1);
    // 0x1010101 bytes reach exactly 0xFFFFFFFF; the one byte more adds 0xFF and leaves 0xFE. A
    // saturating sum would stay at the top.
    EXPECT_EQ(sum, 0xFEu);
}

TEST_F(WholeFileTest, AnEmptyFileHasNoSumsButNoErrorEither) {
    const std::string path = m_dir.Write("empty.bin", "");
    DWORD sum = 5;
    DWORD crc = 5;
    std::string text = "stale";
    // The answer 0 is shared with real failures, so only the emptied text tells a caller that the
    // file was merely empty.
    EXPECT_EQ(GetFileCheckSum(path, sum, text), 0);
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(GetFileCRC32(path, crc, text), 0);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(text, "");

    // Reading, unlike summing, counts an empty file as success, and the old three bytes must go.
    std::vector<BYTE> buffer = {1, 2, 3};
    EXPECT_EQ(ReadFileToBuffer(path, buffer, text), 1);
    EXPECT_TRUE(buffer.empty());
}

TEST_F(WholeFileTest, FilesAreReadInChunksOf4096) {
    const std::string path = m_dir.Write("large.bin", Pattern(10000));
    links::SetFileReadCall(&RecordingRead);
    // 4096 + 4096 + 1808 = 10000. The last request is cut to what remains, and an extra read to
    // look for the end of the file would fail the comparison.
    const std::vector<size_t> chunks = {4096, 4096, 1808};
    DWORD value = 0;
    std::string text;

    ASSERT_EQ(GetFileCheckSum(path, value, text), 1);
    EXPECT_EQ(g_readSizes, chunks);
    g_readSizes.clear();
    ASSERT_EQ(GetFileCRC32(path, value, text), 1);
    EXPECT_EQ(g_readSizes, chunks);
    g_readSizes.clear();
    std::vector<BYTE> buffer;
    ASSERT_EQ(ReadFileToBuffer(path, buffer, text), 1);
    EXPECT_EQ(g_readSizes, chunks);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Pattern(10000));
}

TEST_F(WholeFileTest, AFileEndingBeforeItsSizeIsAFailureWithItsText) {
    const std::string path = m_dir.Write("large.bin", Pattern(10000));
    links::SetFileReadCall(&RecordingRead);
    DWORD value = 9;
    std::string text;

    // The first read takes 4096 and the second gets 1904 of the 4096 it asks for. Each call uses
    // the budget up, so it is set again before the next.
    g_readBudget = 6000;
    EXPECT_EQ(GetFileCheckSum(path, value, text), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(text, "Read file size result is not equal to required size.");

    g_readBudget = 6000;
    EXPECT_EQ(GetFileCRC32(path, value, text), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(text, "Read file size result is not equal to required size.");

    g_readBudget = 6000;
    std::vector<BYTE> buffer;
    EXPECT_EQ(ReadFileToBuffer(path, buffer, text), 0);
    // 0x770 is the 1904 bytes of the short second read and 0x1000 the chunk asked for: the text
    // speaks of one read, not of the whole file.
    EXPECT_EQ(text, "The reading file size (0x00000770) doesn't match the required size (0x00001000).");
    EXPECT_TRUE(buffer.empty());
}

TEST_F(WholeFileTest, ReadFailuresGiveTheSystemText) {
    const std::string path = m_dir.Write("small.bin", "abc");
    const std::string missing = m_dir / "missing.bin";
    DWORD value = 0;
    std::string text;
    std::vector<BYTE> buffer;

    EXPECT_EQ(GetFileCheckSum(missing, value, text), 0);
    EXPECT_EQ(text, "No such file or directory");
    EXPECT_EQ(GetFileCRC32(missing, value, text), 0);
    EXPECT_EQ(text, "No such file or directory");
    EXPECT_EQ(ReadFileToBuffer(missing, buffer, text), 0);
    EXPECT_EQ(text, "No such file or directory");

    links::SetFileReadCall(&FailingRead);
    EXPECT_EQ(GetFileCheckSum(path, value, text), 0);
    EXPECT_EQ(text, "Input/output error");
    EXPECT_EQ(ReadFileToBuffer(path, buffer, text), 0);
    EXPECT_EQ(text, "Input/output error");
    EXPECT_TRUE(buffer.empty());
}

TEST_F(WholeFileTest, PathsWithBackslashesAreTaken) {
    m_dir.Write("sub/file.bin", "123456789");
    // Both separators below the temporary directory are backslashes, mixed with the slashes of the
    // system's own path.
    const std::string path = m_dir.Path().string() + "\\sub\\file.bin";
    DWORD crc = 0;
    uint64_t length = 0;
    std::string text;
    EXPECT_EQ(GetFileCRC32(path, crc, text), 1);
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(GetFileLength(path, length), 1);
    EXPECT_EQ(length, 9u);
}

TEST_F(WholeFileTest, GetFileLengthIsSixtyFourBit) {
    uint64_t length = 1;
    EXPECT_EQ(GetFileLength(m_dir / "missing.bin", length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(GetFileLength(m_dir.Write("empty.bin", ""), length), 1);
    EXPECT_EQ(length, 0u);
    fs::resize_file(m_dir.Write("large.bin", ""), 0x180000003ull); // sparse, 6 GiB and 3 bytes
    EXPECT_EQ(GetFileLength(m_dir / "large.bin", length), 1);
    // A length cut to 32 bits would come back as 0x80000003.
    EXPECT_EQ(length, 0x180000003ull);
}

TEST_F(WholeFileTest, ReadFileByCFileReadsUpToTheGivenLength) {
    const std::string path = m_dir.Write("file.bin", "0123456789");
    char buffer[32] = {};
    std::string text;

    // The length goes in as the most to read and comes back as the count read; here it stops at 4
    // of the 10 bytes.
    size_t length = 4;
    EXPECT_EQ(ReadFileByCFile(path, length, buffer, text), 1);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");

    // Room for 32 but only 10 in the file: a short file is a success here, with the length
    // lowered.
    length = sizeof buffer;
    EXPECT_EQ(ReadFileByCFile(path, length, buffer, text), 1);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(std::string(buffer, length), "0123456789");

    const std::string missing = m_dir / "missing.bin";
    length = 4;
    EXPECT_EQ(ReadFileByCFile(missing, length, buffer, text), 0);
    // This helper names the path in its text, where the readers above give the system text alone.
    EXPECT_EQ(text, "Cannot open file \"" + missing + "\": No such file or directory");
}

TEST_F(WholeFileTest, WriteBufferToFileCreatesAndReplaces) {
    const std::string path = m_dir / "out.bin";
    const std::string large = Pattern(10000);
    std::string text;
    EXPECT_EQ(WriteBufferToFile(path, large.data(), large.size(), text), 1);
    EXPECT_EQ(ReadAll(path), large);
    // Much shorter than the 10000 bytes before, so a write that did not drop the old tail would
    // show.
    EXPECT_EQ(WriteBufferToFile(path, "abc", 3, text), 1);
    EXPECT_EQ(ReadAll(path), "abc");
    // A null pointer is accepted with size 0 and still leaves an empty file behind.
    EXPECT_EQ(WriteBufferToFile(path, nullptr, 0, text), 1);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(text, "");
}

TEST_F(WholeFileTest, AFailedWriteSaysWhyAndKeepsTheOldFile) {
    const std::string path = m_dir.Write("out.bin", "old content");
    std::string text;
    // The fault is tied to this path, so the write fails although the directory and disk are fine.
    platform::InjectFileFault(path, platform::FileFault::Write);
    const std::string large = Pattern(10000);
    EXPECT_EQ(WriteBufferToFile(path, large.data(), large.size(), text), 0);
    EXPECT_NE(text.find(m_dir.Path().string()), std::string::npos) << text;
    EXPECT_EQ(ReadAll(path), "old content");

    const std::string nowhere = m_dir / "gone/out.bin";
    // A missing directory is an error, and the helper must not create it.
    EXPECT_EQ(WriteBufferToFile(nowhere, "abc", 3, text), 0);
    EXPECT_NE(text.find("gone"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(m_dir.Path() / "gone"));
}

TEST_F(WholeFileTest, ReadFileToBufferReplacesTheContent) {
    const std::string path = m_dir.Write("file.bin", "xyz");
    // Longer than the file and filled with another value, so appending or overwriting only the
    // front would leave 0xAA bytes.
    std::vector<BYTE> buffer(100, 0xAA);
    std::string text;
    EXPECT_EQ(ReadFileToBuffer(path, buffer, text), 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "xyz");
}
