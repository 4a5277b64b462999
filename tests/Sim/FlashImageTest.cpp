// The state image's flash rules on the file itself, over ranges that cross the pieces the image
// moves at a time, and the two roads to its bytes (calls and the mapping) seeing one file.
#include "Sim/FlashImage.h"
#include "Sim/SimError.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Larger than a few of the image's pieces and not a multiple of any power of two.
constexpr uint64_t kSize = 3 * 65536 + 4099;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    }
    return bytes;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    const std::string text = testsupport::ReadAll(path);
    return {text.begin(), text.end()};
}

TEST(FlashImage, FlashRulesHoldOnTheFileAcrossPieces) {
    testsupport::TempDir dir;
    const std::string path = dir / "flash1.bin";
    sim::FlashImage image(path, kSize);
    std::vector<uint8_t> expected(kSize, 0xFF);
    // A new image is blank, and reading it makes no file: a run that only reads a box must leave
    // its state as it found it.
    EXPECT_TRUE(image.IsErased(0, kSize));
    std::vector<uint8_t> blank(kSize);
    image.Read(0, blank);
    EXPECT_EQ(blank, expected);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(image.IsCurrent());

    struct Step {
        const char* what;
        uint64_t offset;
        uint64_t length;
        uint8_t seed;
    };
    const Step steps[] = {
        {"program", 10, 2 * 65536 + 77, 0x11},   // crosses two piece ends, odd start and end
        {"program", 65530, 65536 + 12, 0xC3},    // over what was programmed: bits only clear
        {"erase", 70001, 65536 + 3, 0},          // back to 0xFF, the rest kept
        {"write", 65536 - 1, 2, 0x5A},           // stored as given, bits set again
        {"program", 0, kSize, 0xF0},             // the whole image
        {"erase", kSize - 1, 1, 0},              // the last byte
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.what) + " at " + std::to_string(step.offset));
        const auto data = Pattern(static_cast<size_t>(step.length), step.seed);
        const std::string what = step.what;
        if (what == "program") {
            image.Program(step.offset, data);
            for (size_t i = 0; i < data.size(); ++i) {
                expected[step.offset + i] &= data[i];
            }
        } else if (what == "write") {
            image.Write(step.offset, data);
            std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(step.offset));
        } else {
            image.Erase(step.offset, step.length);
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(step.offset), step.length, 0xFF);
            EXPECT_TRUE(image.IsErased(step.offset, step.length));
            if (step.offset > 0) {
                EXPECT_EQ(image.IsErased(step.offset - 1, step.length + 1), expected[step.offset - 1] == 0xFF);
            }
        }
        ASSERT_EQ(FileBytes(path), expected);
        std::vector<uint8_t> read(kSize - 3);
        image.Read(3, read);
        ASSERT_TRUE(std::equal(read.begin(), read.end(), expected.begin() + 3));
    }
    EXPECT_FALSE(image.IsErased(0, kSize));
}

TEST(FlashImage, CallsTheMappingAndAnotherHolderSeeOneFile) {
    testsupport::TempDir dir;
    const std::string path = dir / "model.bin";
    sim::FlashImage image(path, 4096);
    sim::FlashImage other(path, 4096);
    const auto data = Pattern(100, 3);
    image.Write(1000, data);
    EXPECT_FALSE(other.IsCurrent()) << "the file the first write made is not the blank the other holder knew";
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.Bytes().begin() + 1000));
    image.Bytes()[5] = 0x12;
    std::vector<uint8_t> read(1);
    other.Read(5, read);
    EXPECT_EQ(read[0], 0x12);
    other.Program(1000, std::vector<uint8_t>(100, 0x0F));
    EXPECT_EQ(image.Bytes()[1000], data[0] & 0x0F);
}

TEST(FlashImage, RangesOutsideAndReplacedFilesAreNoticed) {
    testsupport::TempDir dir;
    const std::string path = dir / "flash2.bin";
    sim::FlashImage image(path, 512);
    std::vector<uint8_t> two(2);
    EXPECT_THROW(image.Read(511, two), sim::SimError);
    EXPECT_THROW(image.Program(511, two), sim::SimError);
    EXPECT_THROW(image.Erase(0, 513), sim::SimError);
    EXPECT_THROW(image.IsErased(UINT64_MAX, 2), sim::SimError);

    EXPECT_TRUE(image.IsCurrent());
    const std::string replacement = dir.Write("new.bin", std::string(512, '\xFF'));
    std::filesystem::rename(replacement, path);
    EXPECT_FALSE(image.IsCurrent());
    dir.Write("flash3.bin", "short");
    EXPECT_THROW(sim::FlashImage(dir / "flash3.bin", 512), sim::SimError);
}

} // namespace
