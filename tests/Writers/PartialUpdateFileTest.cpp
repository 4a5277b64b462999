// The partial-update file: its signature, header and chunk walk, the data chunk that wins, and
// every way a file is refused, from bytes and from the file system.
#include "Writers/VoiceFiles/CPartialUpdateFile.h"

#include "Support/TempDir.h"
#include "WriterPageTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using writertest::Big32;

// The type and the payload length go in as 32-bit numbers, high byte first. The length counts the
// payload alone, so a chunk takes eight bytes more than it states: Chunk(1, "x") is nine bytes
// long.
std::string Chunk(uint32_t type, const std::string& payload) {
    return Big32(type) + Big32(static_cast<uint32_t>(payload.size())) + payload;
}

// A data chunk's payload: the 16-bit sum of the data, then the data.
std::string DataPayload(const std::string& data, int checksumError = 0) {
    unsigned sum = 0;
    for (const char c : data) {
        // Goes through unsigned char because a signed char would add bytes from 0x80 up as
        // negative numbers and spoil the sum.
        sum += static_cast<unsigned char>(c);
    }
    // The error goes in before the cut to 16 bits, so 1 shifts the low end of the sum and 0x100
    // changes only the high byte. The bytes of "abcdef" add up to 0x255, stored as 02 55.
    sum = (sum + static_cast<unsigned>(checksumError)) & 0xFFFF;
    return std::string{static_cast<char>(sum >> 8), static_cast<char>(sum)} + data;
}

// "KVD ", the header length, the header (count first, then bytes nobody reads), the chunks.
std::string File(const std::vector<std::string>& chunks, uint32_t count, const std::string& rest = "head") {
    const std::string header = Big32(count) + rest;
    // The header length covers the count and the rest. With the default "head" it is 8, which puts
    // the first chunk at 4 + 4 + 8 = 0x10, the offset that the refusal texts below name.
    std::string file = "KVD " + Big32(static_cast<uint32_t>(header.size())) + header;
    for (const std::string& chunk : chunks) {
        file += chunk;
    }
    return file;
}

// Takes the count from the list, so header and chunks agree. Tests that need a walk cut short, or
// a count larger than the file can fill, pass their own.
std::string File(const std::vector<std::string>& chunks) {
    return File(chunks, static_cast<uint32_t>(chunks.size()));
}

// Hands over a view with an explicit length, so zero bytes inside the file don't end it. The
// string must stay alive during the call.
bool Parse(const std::string& bytes, CPartialUpdateFile::sResource& resource, std::string& message) {
    return CPartialUpdateFile::Parse(
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()), resource, message);
}

} // namespace

TEST(PartialUpdateFile, TheLastDataChunkWinsAndOtherChunksAreSteppedOver) {
    // 300 times 0x11 is 5100, or 0x13EC, so both bytes of the stored sum carry something.
    const std::string first(300, '\x11');
    const std::string second = "\x80\x81\x82 resource bytes";
    // The data field is what has to win. A data chunk without payload, or with a zero sum and
    // nothing behind it, leaves the earlier data in place. A count of 1 ends the walk before the
    // second chunk is checked, even a damaged one, while a count of 50 ends quietly because the
    // file stops exactly between two chunks.
    struct Case {
        const char* name;
        std::string file;
        std::string data;
    } cases[] = {
        {"one data chunk", File({Chunk(2, DataPayload(first))}), first},
        {"two data chunks",
         File({Chunk(2, DataPayload(first)), Chunk(7, "skip"), Chunk(2, DataPayload(second))}), second},
        {"empty data chunks carry nothing",
         File({Chunk(2, DataPayload(first)), Chunk(2, ""), Chunk(2, std::string(2, '\0'))}), first},
        {"the count stops the walk before a later chunk",
         File({Chunk(2, DataPayload(first)), Chunk(2, DataPayload(second))}, 1), first},
        {"the count stops the walk before a broken chunk",
         File({Chunk(2, DataPayload(first)), Chunk(2, DataPayload(second, 1)), "\x01"}, 1), first},
        {"the end of the file stops a larger count", File({Chunk(2, DataPayload(second))}, 50), second},
        {"a longer header is stepped over", File({Chunk(2, DataPayload(second))}, 1, std::string(40, 'h')),
         second},
    };
    for (const Case& c : cases) {
        CPartialUpdateFile::sResource resource;
        std::string message;
        ASSERT_TRUE(Parse(c.file, resource, message)) << c.name << ": " << message;
        EXPECT_EQ(std::string(resource.Data.begin(), resource.Data.end()), c.data) << c.name;
        // Packing the winning data again gives the expected checksum, so a sum left over from
        // another chunk fails even where the data is right.
        const std::string payload = DataPayload(c.data);
        EXPECT_EQ(resource.Checksum,
                  static_cast<unsigned char>(payload[0]) << 8 | static_cast<unsigned char>(payload[1]))
            << c.name;
        EXPECT_EQ(message, "") << c.name;
    }
}

TEST(PartialUpdateFile, DamagedFilesAreRefusedWithoutReadingPastTheirBytes) {
    const std::string good = File({Chunk(2, DataPayload("abcdef"))});
    std::string longHeader = good;
    // Byte 7 is the low byte of the header length: 8 becomes 0x40, more than the 0x20 bytes of the
    // whole file.
    longHeader[7] = 0x40;
    // The offsets follow from the sizes. "abc" makes a 5-byte payload and a 13-byte chunk, so the
    // next chunk starts at 0x10 + 0xD = 0x1D, and its head plus "x" ends the file at 0x26. A
    // length of 0xFFFFFFFF would wrap a 32-bit sum of offset and length to a small number. The
    // 9-byte file states its length because its literal holds zeros.
    struct Case {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"another signature", "KVDB" + good.substr(4), "Can't find partial update signature."},
        {"shorter than a signature", "KVD", "Can't find partial update signature."},
        {"a chunk checksum off by one", File({Chunk(2, DataPayload("abcdef", 1))}), "Chunk checksum fail."},
        {"a bad chunk after a good one",
         File({Chunk(2, DataPayload("abc")), Chunk(2, DataPayload("xyz", 0x100))}), "Chunk checksum fail."},
        {"a data chunk cut short", good.substr(0, good.size() - 1),
         "Chunk 0 at offset 0x10 with 0x8 payload bytes runs past the end of the file (0x1F bytes)."},
        {"a data chunk, then one past the end",
         File({Chunk(2, DataPayload("abc")), Big32(2) + Big32(0x100) + "x"}),
         "Chunk 1 at offset 0x1D with 0x100 payload bytes runs past the end of the file (0x26 bytes)."},
        {"a payload length near 4 GiB", File({Big32(2) + Big32(0xFFFFFFFF) + "xy"}),
         "Chunk 0 at offset 0x10 with 0xFFFFFFFF payload bytes runs past the end of the file (0x1A bytes)."},
        {"a chunk head cut short", File({Chunk(1, "x")}, 2) + std::string(2, '\0'),
         "Chunk 1 at offset 0x19 runs past the end of the file (0x1B bytes)."},
        {"a header length past the end", longHeader,
         "The partial update header length (0x40) runs past the end of the file (0x20 bytes)."},
        {"a header length without room for the count",
         "KVD " + Big32(2) + Big32(1) + Chunk(2, DataPayload("ab")),
         "The partial update header length (0x2) is too short for the chunk count."},
        {"a file ending inside its header", std::string("KVD \x00\x00\x00\x04\x00", 9),
         "The partial update file (0x9 bytes) ends inside its header."},
        {"no data chunk", File({Chunk(1, "information"), Chunk(3, "")}),
         "The partial update file holds no resource data."},
        {"no chunks", File({}), "The partial update file holds no resource data."},
    };
    for (const Case& c : cases) {
        CPartialUpdateFile::sResource resource;
        // Leftover data shows that a refusal empties the result, also where a good chunk was read
        // before the bad one.
        resource.Data = {1, 2, 3};
        std::string message;
        EXPECT_FALSE(Parse(c.file, resource, message)) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_TRUE(resource.Data.empty()) << c.name;
    }
}

TEST(PartialUpdateFile, ReadTakesTheFileWholeAndNamesWhatWentWrong) {
    testsupport::TempDir dir;
    // The chunk of type 9 comes first, so the data chunk is number 1, the number the shortened
    // copy below is refused with.
    const std::string good = File({Chunk(9, "x"), Chunk(2, DataPayload("resource"))});
    const std::string path = dir.Write("update.bin", good);
    CPartialUpdateFile::sResource resource;
    std::string message;
    ASSERT_TRUE(CPartialUpdateFile::Read(path, resource, message)) << message;
    EXPECT_EQ(std::string(resource.Data.begin(), resource.Data.end()), "resource");

    const std::string missing = (dir.Path() / "none.bin").string();
    EXPECT_FALSE(CPartialUpdateFile::Read(missing, resource, message));
    EXPECT_EQ(message, "File Path is not exist:" + missing + ".");
    // A FIFO would block an open for reading; a folder is no file either.
    const std::string fifo = (dir.Path() / "fifo.bin").string();
    // Nobody writes to this FIFO, so a plain open for reading would hang the test instead of
    // failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& notAFile : {fifo, dir.Path().string()}) {
        EXPECT_FALSE(CPartialUpdateFile::Read(notAFile, resource, message));
        EXPECT_EQ(message, "Open file fail. File Path:" + notAFile + ".");
    }
    EXPECT_FALSE(CPartialUpdateFile::Read(dir.Write("broken.bin", good.substr(0, good.size() - 2)), resource,
                                          message));
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // message begins.
    EXPECT_EQ(message.rfind("Chunk 1 at offset", 0), 0u) << message;
}
