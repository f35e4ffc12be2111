// GIF reading: ImageMagick's files against its own decoding, and hand-made files for the screen
// layout, interlacing, transparency, size bounds and errors. Cut files: truncated_palette_readers_test.cpp.
#include <gtest/gtest.h>

#include <map>

#include "formats/gif.h"
#include "reader_test_support.h"

using namespace readertest;
using arcvane::decode_gif;
using arcvane::StatusCode;

namespace {

struct GifSpec {
    int screen_width = 4, screen_height = 4, background = 0, colour_bits = 8;
    int left = 0, top = 0, width = 4, height = 4;
    bool interlaced = false;
    int transparent = -1; // graphic control block with this index when not negative
    int code_size = 0;    // of the LZW data; 0: the colour bits (at least 2)
    std::vector<uint8_t> raster; // width x height indices in file order
};

// Packs LZW codes least significant bit first; every index is sent as a literal after a clear
// code, which keeps the code width fixed at the minimum size plus one.
std::vector<uint8_t> literal_lzw(const std::vector<uint8_t> &indices, int min_code_size)
{
    const unsigned clear = 1u << min_code_size, width = unsigned(min_code_size) + 1;
    std::vector<uint8_t> bytes;
    uint32_t accumulator = 0;
    unsigned bits = 0;
    auto put = [&](unsigned code) {
        accumulator |= code << bits;
        for (bits += width; bits >= 8; bits -= 8, accumulator >>= 8)
            bytes.push_back(uint8_t(accumulator));
    };
    for (uint8_t index : indices) {
        put(clear);
        put(index);
    }
    put(clear + 1);
    if (bits)
        bytes.push_back(uint8_t(accumulator));
    return bytes;
}

std::vector<uint8_t> make_gif(const GifSpec &s)
{
    std::vector<uint8_t> b;
    put_text(b, "GIF89a");
    put_le16(b, unsigned(s.screen_width));
    put_le16(b, unsigned(s.screen_height));
    put_bytes(b, {0x80 | 0x70 | (s.colour_bits - 1), s.background, 0});
    for (int i = 0; i < (1 << s.colour_bits); ++i) // entry i: (i, 255 - i, 3i)
        put_bytes(b, {i, 255 - i, (3 * i) & 0xFF});
    if (s.transparent >= 0)
        put_bytes(b, {0x21, 0xF9, 4, 0x01, 0, 0, s.transparent, 0});
    b.push_back(0x2C);
    put_le16(b, unsigned(s.left));
    put_le16(b, unsigned(s.top));
    put_le16(b, unsigned(s.width));
    put_le16(b, unsigned(s.height));
    b.push_back(s.interlaced ? 0x40 : 0);
    const int min_code_size = s.code_size ? s.code_size : std::max(2, s.colour_bits);
    b.push_back(uint8_t(min_code_size));
    const std::vector<uint8_t> data = literal_lzw(s.raster, min_code_size);
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        b.push_back(uint8_t(n));
        b.insert(b.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
    }
    put_bytes(b, {0, 0x3B});
    return b;
}

std::vector<uint8_t> counting_raster(int width, int height)
{
    std::vector<uint8_t> raster(size_t(width) * height);
    for (size_t i = 0; i < raster.size(); ++i)
        raster[i] = uint8_t(i);
    return raster;
}

// The colour make_gif gives index i.
std::vector<uint8_t> colour_of(int i) { return {uint8_t(i), uint8_t(255 - i), uint8_t(3 * i)}; }

} // namespace

TEST(GifReader, MatchesImageMagick)
{
    REQUIRE_TOOL(kConvert);
    testsupport::TempDir dir;
    for (int colours : {2, 16, 17, 256})
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(colours) + (interlaced ? " colours, interlaced" : " colours"));
            write_ppm(dir.path() / "source.ppm", pattern(23, 19, colours));
            const std::string gif = dir.file("t.gif");
            ASSERT_TRUE(run(std::string(kConvert) + " " + dir.file("source.ppm") + (interlaced ? " -interlace Line" : "") +
                            " -depth 8 " + gif));
            ASSERT_TRUE(run(std::string(kConvert) + " " + gif + " -depth 8 " + dir.file("t.ppm")));
            const std::vector<uint8_t> bytes = testsupport::read_bytes(gif);
            ASSERT_EQ(bytes[10] & 0x80, 0x80) << "global colour map expected";
            DecodedImage d(decode_gif, bytes);
            ASSERT_TRUE(d.status) << d.status.message;
            EXPECT_EQ(d.image.channels, 3);
            EXPECT_TRUE(d.image.warnings.empty());
            EXPECT_EQ(d.rgb(), read_pnm(dir.path() / "t.ppm"));
        }
}

TEST(GifReader, TransparentPixelsShowTheirColourAsImageMagickDoes)
{
    REQUIRE_TOOL(kConvert);
    testsupport::TempDir dir;
    const Rgb source = pattern(13, 7, 40);
    write_ppm(dir.path() / "source.ppm", source);
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", source.pixels[9], source.pixels[10], source.pixels[11]);
    const std::string gif = dir.file("t.gif");
    ASSERT_TRUE(run(std::string(kConvert) + " " + dir.file("source.ppm") + " -transparent '" + colour + "' -depth 8 " + gif));
    ASSERT_TRUE(run(std::string(kConvert) + " " + gif + " -depth 8 rgba:" + dir.file("t.rgba")));
    const std::vector<uint8_t> reference = testsupport::read_bytes(dir.path() / "t.rgba");
    DecodedImage d(decode_gif, testsupport::read_bytes(gif));
    ASSERT_TRUE(d.status) << d.status.message;
    ASSERT_EQ(reference.size(), size_t(13) * 7 * 4);
    // The alpha is dropped: a transparent pixel shows its index's palette entry, which ImageMagick
    // writes as it likes; every transparent pixel shows the same.
    int transparent = 0;
    std::vector<uint8_t> shown;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            const uint8_t *theirs = &reference[4 * (y * 13 + x)];
            if (theirs[3] == 0) {
                if (transparent++ == 0)
                    shown = d.at(x, y);
                EXPECT_EQ(d.at(x, y), shown) << x << "," << y;
            } else {
                EXPECT_EQ(d.at(x, y), std::vector<uint8_t>(theirs, theirs + 3)) << x << "," << y;
            }
        }
    EXPECT_GT(transparent, 0);
}

TEST(GifReader, ScreenLargerThanImageShowsBackground)
{
    const std::vector<uint8_t> file = make_gif({.screen_width = 10, .screen_height = 10, .background = 5,
                                                .left = 3, .top = 2, .width = 4, .height = 4,
                                                .raster = counting_raster(4, 4)});
    DecodedImage d(decode_gif, file);
    ASSERT_TRUE(d.status) << d.status.message;
    ASSERT_EQ(d.image.width, 10);
    ASSERT_EQ(d.image.height, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 3 && x < 7 && y >= 2 && y < 6;
            EXPECT_EQ(d.at(x, y), colour_of(inside ? (y - 2) * 4 + (x - 3) : 5)) << x << "," << y;
        }
}

TEST(GifReader, InterlacedRowsAreReorderedOnce)
{
    // Raster rows 0-7 go to picture rows 0, 4, 2, 6, 1, 3, 5, 7.
    std::vector<uint8_t> raster;
    for (int row = 0; row < 8; ++row)
        raster.insert(raster.end(), 3, uint8_t(row));
    DecodedImage d(decode_gif, make_gif({.screen_width = 3, .screen_height = 8, .width = 3, .height = 8,
                                         .interlaced = true, .raster = raster}));
    ASSERT_TRUE(d.status) << d.status.message;
    const int file_row_of[8] = {0, 4, 2, 5, 1, 6, 3, 7};
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(d.at(1, y), colour_of(file_row_of[y])) << "picture row " << y;
}

TEST(GifReader, PalettesSmallAndMissingAndGray)
{
    // A graphic control block's transparent index changes nothing: its alpha is dropped.
    for (int index : {7, 200}) {
        DecodedImage d(decode_gif, make_gif({.transparent = index, .raster = {7, 200, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 200}}));
        ASSERT_TRUE(d.status) << d.status.message;
        EXPECT_EQ(d.at(0, 0), colour_of(7));
        EXPECT_EQ(d.at(1, 0), colour_of(200));
    }
    // A 4-colour map keeps the low four bits of an index (5 reads as 5, past the map: black; 18
    // as 2), as the reader always has.
    DecodedImage small(decode_gif, make_gif({.colour_bits = 2, .code_size = 5,
                                             .raster = {0, 1, 2, 3, 5, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    ASSERT_TRUE(small.status) << small.status.message;
    EXPECT_EQ(small.at(3, 0), colour_of(3));
    EXPECT_EQ(small.at(0, 1), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(small.at(1, 1), colour_of(2));

    // No colour map at all: the indices are gray levels, and a gray picture comes out as gray.
    std::vector<uint8_t> no_map = make_gif({.raster = counting_raster(4, 4)});
    no_map[10] &= 0x7F;
    no_map.erase(no_map.begin() + 13, no_map.begin() + 13 + 768);
    DecodedImage gray(decode_gif, no_map);
    ASSERT_TRUE(gray.status) << gray.status.message;
    EXPECT_EQ(gray.image.channels, 1);
    EXPECT_EQ(gray.image.pixels, counting_raster(4, 4));
}

TEST(GifReader, BadInputAndSizeBounds)
{
    // An image reaching past the screen is clipped; one claiming 65535 x 65535 with 16 pixels of
    // data is refused before anything is allocated.
    DecodedImage clipped(decode_gif, make_gif({.screen_width = 3, .screen_height = 3, .left = 1, .top = 2,
                                               .raster = counting_raster(4, 4)}));
    ASSERT_TRUE(clipped.status) << clipped.status.message;
    EXPECT_EQ(clipped.at(2, 2), colour_of(1));
    DecodedImage huge(decode_gif, make_gif({.screen_width = 16, .screen_height = 16, .width = 65535, .height = 65535,
                                            .raster = counting_raster(4, 4)}));
    EXPECT_EQ(huge.status.code, StatusCode::corrupt);
    EXPECT_TRUE(huge.image.pixels.empty());
    EXPECT_EQ(DecodedImage(decode_gif, {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status.code, StatusCode::corrupt);

    // The caller's bound on pixels holds for the screen and for the picture.
    arcvane::DecodeOptions bounded;
    bounded.max_pixels = 99;
    EXPECT_EQ(DecodedImage(decode_gif, make_gif({.screen_width = 10, .screen_height = 10, .raster = counting_raster(4, 4)}),
                           bounded).status.code, StatusCode::too_large);
    EXPECT_EQ(DecodedImage(decode_gif, make_gif({.screen_width = 4, .screen_height = 4, .width = 10, .height = 10,
                                                 .raster = counting_raster(10, 10)}), bounded).status.code,
              StatusCode::too_large);
    EXPECT_TRUE(DecodedImage(decode_gif, make_gif({.screen_width = 9, .screen_height = 11, .raster = counting_raster(4, 4)}),
                             bounded).status);
}

TEST(GifReader, ThroughTheReadEntry)
{
    testsupport::TempDir dir;
    testsupport::write_bytes(dir.path() / "a.gif", make_gif({.screen_width = 2, .screen_height = 1, .width = 2,
                                                             .height = 1, .raster = {1, 200}}));
    EXPECT_EQ(read_through_entry(dir.file("a.gif")), (Rgb{2, 1, {1, 254, 3, 200, 55, 88}}));
}
