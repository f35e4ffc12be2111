// Cut files through the palette readers (GIF, IFF ILBM, Autodesk Animator): a cut inside the header
// (or before the first row) fails; a cut inside the picture gives the picture at full size with a
// damage warning, its rows before the cut as the whole file gives them and the rows after it black;
// a cut past the picture leaves it whole, with a note when the reader saw the file end early. One
// row per file and cut point.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "arcvane/image.hpp"
#include "reader_test_support.h"
#include "test_support.h"

using namespace readertest;
using arcvane::StatusCode;

namespace {

enum class Expect { fails, damaged, note, whole };

struct CutCase {
    const char *format;  // the registry's id
    const char *fixture; // under tests/fixtures
    size_t kept;         // bytes of the file kept
    Expect expect;
    const char *where;
};

// Offsets from the fixtures' layout: the GIF pictures' data start at 38 (two.gif, in one block of
// 22 bytes, which giflib takes whole or not at all), 80 (sixteen_interlaced.gif; interlaced_blocks.gif,
// in blocks at 80-335 and 335-362) and 800 (transparent.gif, in blocks at 800-1055 and 1055-1088); the ILBM bodies span 72-267 + a pad byte
// (three_planes.iff, ByteRun1) and 656-1101 + a pad byte
// (eight_planes.iff); picture.cel's 3 x 2 pixels start at 800; flc_run_length.cel's first frame holds
// colours at 160-182 and a run-length picture at 182-198 (rows end at 195 and 198), a second frame
// follows; fli_64_level.cel's second frame holds colours at 174-190 and a 2 x 2 picture at 196-200.
constexpr CutCase kCuts[] = {
    {"gif", "readers/two.gif", 10, Expect::fails, "inside the screen descriptor"},
    {"gif", "readers/two.gif", 50, Expect::fails, "inside the picture's only data block: no line"},
    {"gif", "readers/two.gif", 62, Expect::note, "one byte short: the trailer"},
    {"gif", "readers/sixteen_interlaced.gif", 5, Expect::fails, "inside the signature"},
    {"gif", "readers/sixteen_interlaced.gif", 162, Expect::note, "one byte short: the trailer"},
    {"gif", "readers/interlaced_blocks.gif", 60, Expect::fails, "inside the colour map"},
    {"gif", "readers/interlaced_blocks.gif", 340, Expect::damaged, "in the interlaced data's second block"},
    {"gif", "readers/interlaced_blocks.gif", 363, Expect::note, "one byte short: the trailer"},
    {"gif", "readers/transparent.gif", 400, Expect::fails, "inside the colour map"},
    {"gif", "readers/transparent.gif", 945, Expect::fails, "inside the first data block: no line"},
    {"gif", "readers/transparent.gif", 1070, Expect::damaged, "inside the second data block"},
    {"gif", "readers/transparent.gif", 1089, Expect::note, "one byte short: the trailer"},
    {"iff", "readers/three_planes.iff", 30, Expect::fails, "inside the bitmap header"},
    {"iff", "readers/three_planes.iff", 169, Expect::damaged, "in the middle of the ByteRun1 body"},
    {"iff", "readers/three_planes.iff", 266, Expect::damaged, "the body's last byte missing"},
    {"iff", "readers/three_planes.iff", 267, Expect::whole, "one byte short: the pad byte"},
    {"iff", "readers/eight_planes.iff", 878, Expect::damaged, "in the middle of 8 planes"},
    {"iff", "readers/eight_planes.iff", 1100, Expect::damaged, "the body's last byte missing"},
    {"cel", "readers/picture.cel", 500, Expect::fails, "inside the palette"},
    {"cel", "readers/picture.cel", 803, Expect::damaged, "after the first row"},
    {"cel", "readers/picture.cel", 805, Expect::damaged, "one byte short"},
    {"cel", "readers/flc_run_length.cel", 100, Expect::fails, "inside the animation header"},
    {"cel", "readers/flc_run_length.cel", 175, Expect::fails, "inside the colours, before the picture"},
    {"cel", "readers/flc_run_length.cel", 196, Expect::damaged, "in the run-length picture's second row"},
    {"cel", "readers/flc_run_length.cel", 197, Expect::damaged, "one byte short of the first frame"},
    {"cel", "readers/flc_run_length.cel", 221, Expect::whole, "one byte short: the second frame is never read"},
    {"cel", "readers/fli_64_level.cel", 180, Expect::fails, "inside the colours, before the picture"},
    {"cel", "readers/fli_64_level.cel", 198, Expect::damaged, "in the uncompressed picture"},
    {"cel", "readers/fli_64_level.cel", 199, Expect::damaged, "one byte short"},
};

std::vector<uint8_t> fixture(const char *name)
{
    return testsupport::read_bytes(std::filesystem::path(ARCVANE_FIXTURE_DIR) / name);
}

arcvane::Status decode(const char *format, std::span<const uint8_t> bytes, arcvane::Image &image)
{
    return arcvane::decode_image(bytes, *arcvane::format_by_id(format), {}, image);
}

bool row_is_black(const Rgb &rgb, int y)
{
    const auto row = rgb.pixels.begin() + std::ptrdiff_t(y) * rgb.width * 3;
    return std::all_of(row, row + rgb.width * 3, [](uint8_t v) { return v == 0; });
}

} // namespace

TEST(TruncatedPaletteReaders, EachCutGivesWhatTheFileHolds)
{
    for (const CutCase &c : kCuts) {
        SCOPED_TRACE(std::string(c.fixture) + " cut to " + std::to_string(c.kept) + " bytes, " + c.where);
        const std::vector<uint8_t> file = fixture(c.fixture);
        ASSERT_LT(c.kept, file.size());
        arcvane::Image whole, cut;
        ASSERT_TRUE(decode(c.format, file, whole));
        ASSERT_TRUE(whole.warnings.empty());
        const arcvane::Status status = decode(c.format, std::span(file).first(c.kept), cut);
        if (c.expect == Expect::fails) {
            EXPECT_EQ(status.code, StatusCode::truncated) << status.message;
            EXPECT_FALSE(status.message.empty());
            EXPECT_TRUE(cut.pixels.empty());
            continue;
        }
        ASSERT_TRUE(status) << status.message;
        ASSERT_EQ(cut.width, whole.width);
        ASSERT_EQ(cut.height, whole.height);
        const Rgb got = image_to_rgb(cut), want = image_to_rgb(whole);
        switch (c.expect) {
        case Expect::whole: EXPECT_TRUE(cut.warnings.empty()); break;
        case Expect::note:
            ASSERT_EQ(cut.warnings.size(), 1u);
            EXPECT_FALSE(cut.warnings[0].damage) << cut.warnings[0].text;
            break;
        default:
            ASSERT_EQ(cut.warnings.size(), 1u);
            EXPECT_TRUE(cut.warnings[0].damage) << cut.warnings[0].text;
        }
        if (c.expect != Expect::damaged) {
            EXPECT_EQ(got, want);
            continue;
        }
        // Every row is the whole file's or, not reached, black; the first is read, the last is not.
        int read = 0;
        for (int y = 0; y < got.height; ++y) {
            const bool same = std::equal(got.pixels.begin() + std::ptrdiff_t(y) * got.width * 3,
                                         got.pixels.begin() + std::ptrdiff_t(y + 1) * got.width * 3,
                                         want.pixels.begin() + std::ptrdiff_t(y) * want.width * 3);
            EXPECT_TRUE(same || row_is_black(got, y)) << "row " << y;
            read += same;
        }
        EXPECT_GT(read, 0);
        EXPECT_NE(got, want);
    }
}

TEST(TruncatedPaletteReaders, EveryPrefixFailsOrGivesAWarnedPicture)
{
    for (const CutCase &c : kCuts) {
        if (&c != &kCuts[0] && std::string_view(c.fixture) == (&c - 1)->fixture)
            continue; // each file once
        SCOPED_TRACE(c.fixture);
        const std::vector<uint8_t> file = fixture(c.fixture);
        arcvane::Image whole;
        ASSERT_TRUE(decode(c.format, file, whole));
        for (size_t length = 0; length < file.size(); ++length) {
            arcvane::Image image;
            const arcvane::Status status = decode(c.format, std::span(file).first(length), image);
            if (!status) {
                ASSERT_FALSE(status.message.empty()) << length;
                ASSERT_TRUE(image.pixels.empty()) << length;
                continue;
            }
            ASSERT_EQ(image.width, whole.width) << length;
            ASSERT_EQ(image.height, whole.height) << length;
            ASSERT_EQ(image.pixels.size(), image.row_bytes() * size_t(image.height)) << length;
            // Only a cut in an ILBM pad byte or after an animation's first frame goes unnoticed.
            if (image.warnings.empty())
                ASSERT_EQ(image_to_rgb(image), image_to_rgb(whole)) << length;
        }
    }
}

TEST(TruncatedPaletteReaders, CutColoursOfAnAnimationFrameAreNamed)
{
    // flc_run_length.cel's first frame with its picture before its colours, cut inside the colours.
    std::vector<uint8_t> file = fixture("readers/flc_run_length.cel");
    std::vector<uint8_t> swapped(file.begin(), file.begin() + 160);
    swapped.insert(swapped.end(), file.begin() + 182, file.begin() + 198);
    swapped.insert(swapped.end(), file.begin() + 160, file.begin() + 182);
    arcvane::Image whole, cut;
    ASSERT_TRUE(decode("cel", swapped, whole));
    ASSERT_TRUE(decode("cel", std::span(swapped).first(swapped.size() - 4), cut));
    ASSERT_EQ(cut.warnings.size(), 1u);
    EXPECT_TRUE(cut.warnings[0].damage);
    EXPECT_NE(cut.warnings[0].text.find("colours"), std::string::npos) << cut.warnings[0].text;
    EXPECT_EQ(cut.width, whole.width);
}
