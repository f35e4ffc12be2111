// Photoshop reading: ImageMagick's gray and RGB files (raw and run-length) against its own decoding,
// and hand-made files for indexed colour, four channels, the PackBits byte counts and errors.
#include <gtest/gtest.h>

#include "formats/psd.h"
#include "reader_test_support.h"

using namespace readertest;
using arcvane::StatusCode;
using arcvane::decode_psd;

namespace {

struct PsdSpec {
    int channels = 3, width = 2, height = 1, depth = 8, mode = 3;
    std::vector<uint8_t> colour_data = {};
    int compression = 0;
    std::vector<uint8_t> image_data = {}; // byte counts (if any) and planes
};

std::vector<uint8_t> make_psd(const PsdSpec &s)
{
    std::vector<uint8_t> b;
    put_text(b, "8BPS");
    put_be16(b, 1);
    b.insert(b.end(), 6, 0);
    put_be16(b, unsigned(s.channels));
    put_be32(b, uint32_t(s.height));
    put_be32(b, uint32_t(s.width));
    put_be16(b, unsigned(s.depth));
    put_be16(b, unsigned(s.mode));
    put_be32(b, uint32_t(s.colour_data.size()));
    b.insert(b.end(), s.colour_data.begin(), s.colour_data.end());
    put_be32(b, 4); // image resources, skipped
    put_bytes(b, {1, 2, 3, 4});
    put_be32(b, 0); // no layers
    put_be16(b, unsigned(s.compression));
    b.insert(b.end(), s.image_data.begin(), s.image_data.end());
    return b;
}

} // namespace

TEST(PsdReader, MatchesImageMagickForGrayAndRgb)
{
    REQUIRE_TOOL(kConvert);
    testsupport::TempDir dir;
    write_ppm(dir.path() / "source.ppm", pattern(31, 17, 150));
    for (const char *type : {"Grayscale", "TrueColor"})
        for (const char *compression : {"RLE", "None"}) {
            SCOPED_TRACE(std::string(type) + " " + compression);
            const std::string psd = dir.file("t.psd");
            ASSERT_TRUE(run(std::string(kConvert) + " " + dir.file("source.ppm") + " -type " + type + " -compress " +
                            compression + " -depth 8 " + psd));
            ASSERT_TRUE(run(std::string(kConvert) + " '" + psd + "[0]' -depth 8 " + dir.file("t.ppm")));
            DecodedImage d(decode_psd, testsupport::read_bytes(psd));
            ASSERT_TRUE(d.status.ok()) << d.status.message;
            EXPECT_EQ(d.image.channels, std::string(type) == "Grayscale" ? 1 : 3);
            EXPECT_EQ(d.rgb(), read_pnm(dir.path() / "t.ppm"));
        }
}

TEST(PsdReader, IndexedColourUsesTheColourTable)
{
    std::vector<uint8_t> table(768, 0);
    table[5] = 255;      // entry 5: red 255
    table[256 + 6] = 9;  // entry 6: green 9
    table[512 + 6] = 77; // entry 6: blue 77
    DecodedImage d(decode_psd, make_psd({.channels = 1, .height = 2, .mode = 2, .colour_data = table,
                                    .image_data = {5, 6, 6, 5}}));
    ASSERT_TRUE(d.status.ok());
    EXPECT_EQ(d.rgb(), (Rgb{2, 2, {255, 0, 0, 0, 9, 77, 0, 9, 77, 255, 0, 0}}));

    // Cut in the second row: the first keeps its colours, the rest stays black (not colour 0).
    table[0] = 200;
    std::vector<uint8_t> file = make_psd({.channels = 1, .height = 2, .mode = 2, .colour_data = table,
                                          .image_data = {5, 6, 6, 5}});
    file.pop_back();
    DecodedImage cut(decode_psd, file);
    ASSERT_TRUE(cut.status.ok());
    EXPECT_EQ(cut.rgb(), (Rgb{2, 2, {255, 0, 0, 0, 9, 77, 0, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(cut.image.damaged());
}

TEST(PsdReader, FourChannelsDropAlpha)
{
    // Raw planes red, green, blue, alpha of a 2 x 1 picture.
    DecodedImage d(decode_psd, make_psd({.channels = 4, .image_data = {10, 11, 20, 21, 30, 31, 40, 41}}));
    ASSERT_TRUE(d.status.ok());
    EXPECT_EQ(d.image.pixels, (std::vector<uint8_t>{10, 20, 30, 11, 21, 31}));
}

TEST(PsdReader, PackBitsRowsMustTakeTheirByteCounts)
{
    // 0xFE 0x2A 0x01 0x10 0x11: three times 0x2A, then 0x10 0x11.
    for (int count : {5, 6, 4}) {
        std::vector<uint8_t> data;
        put_be16(data, unsigned(count));
        put_bytes(data, {0xFE, 0x2A, 0x01, 0x10, 0x11, 0x00});
        DecodedImage d(decode_psd, make_psd({.channels = 1, .width = 5, .mode = 1, .compression = 1, .image_data = data}));
        if (count == 5) {
            ASSERT_TRUE(d.status.ok());
            EXPECT_EQ(d.image.pixels, (std::vector<uint8_t>{0x2A, 0x2A, 0x2A, 0x10, 0x11}));
        } else {
            EXPECT_EQ(d.code(), StatusCode::corrupt) << count;
        }
    }
}

TEST(PsdReader, BadInput)
{
    std::vector<uint8_t> wrong_signature = make_psd({.image_data = {1, 2, 3, 4, 5, 6}});
    wrong_signature[3] = 'T';
    std::vector<uint8_t> short_table(300, 0);
    const struct { const char *name; std::vector<uint8_t> file; StatusCode code; } cases[] = {
        {"signature", wrong_signature, StatusCode::corrupt},
        {"CMYK", make_psd({.channels = 4, .mode = 4, .image_data = std::vector<uint8_t>(8)}), StatusCode::unsupported},
        {"16-bit RGB", make_psd({.depth = 16, .image_data = std::vector<uint8_t>(12)}), StatusCode::unsupported},
        {"five channels", make_psd({.channels = 5, .image_data = std::vector<uint8_t>(10)}), StatusCode::unsupported},
        {"RGB colour data", make_psd({.colour_data = {1, 2}, .image_data = std::vector<uint8_t>(6)}), StatusCode::unsupported},
        {"colour table shorter than 768", make_psd({.channels = 1, .mode = 2, .colour_data = short_table, .image_data = {1, 2}}),
         StatusCode::corrupt},
        {"65535 x 65535", make_psd({.width = 65535, .height = 65535, .compression = 1, .image_data = {0, 2, 0xFF, 0}}),
         StatusCode::truncated},
    };
    for (const auto &c : cases) {
        DecodedImage d(decode_psd, c.file);
        EXPECT_EQ(d.code(), c.code) << c.name;
        EXPECT_TRUE(d.image.pixels.empty()) << c.name;
    }

    // Byte counts 3, 3, 2, then the rows: literals 1 2, literals 3 4, a run of two 5s.
    std::vector<uint8_t> counts;
    for (int count : {3, 3, 2})
        put_be16(counts, unsigned(count));
    put_bytes(counts, {0x01, 1, 2, 0x01, 3, 4, 0xFF, 5});
    const std::vector<uint8_t> rle = make_psd({.compression = 1, .image_data = counts});
    ASSERT_TRUE(DecodedImage(decode_psd, rle).status.ok());
    // Cuts up to the first row's end fail as truncated; later ones keep what the file holds.
    const size_t first_row_ends = rle.size() - 5;
    for (size_t cut = 0; cut < rle.size(); ++cut) {
        DecodedImage d(decode_psd, std::vector<uint8_t>(rle.begin(), rle.begin() + std::ptrdiff_t(cut)));
        EXPECT_EQ(d.status.ok(), cut >= first_row_ends) << cut;
        EXPECT_EQ(d.status.ok() ? StatusCode::truncated : d.code(), StatusCode::truncated) << cut;
        EXPECT_EQ(d.image.damaged(), d.status.ok()) << cut;
    }

    // A section length of 2^32 - 1 points past the file's end.
    std::vector<uint8_t> long_section = make_psd({.image_data = std::vector<uint8_t>(6)});
    std::fill_n(long_section.begin() + 30, 4, 0xFF);
    EXPECT_EQ(DecodedImage(decode_psd, long_section).code(), StatusCode::truncated);
}

TEST(PsdReader, ThroughTheReadEntry)
{
    testsupport::TempDir dir;
    testsupport::write_bytes(dir.path() / "layered.psd", make_psd({.channels = 1, .height = 2, .mode = 1, .image_data = {0, 50, 100, 255}}));
    EXPECT_EQ(read_through_entry(dir.file("layered.psd")), (Rgb{2, 2, {0, 0, 0, 50, 50, 50, 100, 100, 100, 255, 255, 255}}));
}
