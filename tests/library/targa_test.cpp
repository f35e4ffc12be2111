// Targa reading and writing.
#include <gtest/gtest.h>

#include <cstring>

#include "arcvane/imaging.h"
#include "formats/codec_support.h"
#include "formats/targa.h"
#include "image_oracles.h"
#include "reader_test_support.h"

using namespace testsupport;

namespace {

struct TgaFields {
    uint8_t image_type = 2;
    uint8_t depth = 24;
    uint8_t descriptor = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t map_type = 0;
    uint16_t map_length = 0;
    uint8_t map_bits = 0;
    uint8_t id_length = 0;
};

// A Targa file: the header, then `body` (image ID, colour map and pixel data as the test gives them).
std::vector<uint8_t> tga(const TgaFields &f, const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> b = {f.id_length, f.map_type, f.image_type, 0, 0,
                              uint8_t(f.map_length), uint8_t(f.map_length >> 8), f.map_bits, 0, 0, 0, 0,
                              uint8_t(f.width), uint8_t(f.width >> 8), uint8_t(f.height), uint8_t(f.height >> 8),
                              f.depth, f.descriptor};
    b.reserve(b.size() + body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

using arcvane::StatusCode;
using Decoded = readertest::DecodedImage;

Decoded decode(const std::vector<uint8_t> &bytes) { return Decoded(arcvane::decode_tga, bytes); }

// Pixel (x, y) of a decoded image, rows top first, as red, green, blue (gray spread).
std::vector<uint8_t> rgb_at(const Decoded &d, int x, int y)
{
    const readertest::Rgb rgb = d.rgb();
    const uint8_t *p = rgb.pixels.data() + 3 * (size_t(y) * rgb.width + x);
    return {p, p + 3};
}

int write_entry(const std::string &file, const Planar &p)
{
    return write_image_file(file.c_str(), IMG_FORMAT_TGA, p.width, p.height, p.planes.data());
}

arcvane::EncodeOptions as_colour()
{
    arcvane::EncodeOptions options;
    options.keep_gray = false;
    return options;
}

} // namespace

// ImageMagick 6 stores its rows top first while its descriptor says bottom first (and reads them
// back the same way); netpbm's decoder follows the format, so it is the reference for these files.
TEST(Targa, FilesWrittenByImageMagickReadAsNetpbmReadsThem)
{
    REQUIRE_TOOL("convert-im6.q16");
    REQUIRE_TOOL("tgatoppm");
    const struct {
        const char *options;
        bool gray;
        uint8_t image_type, depth;
    } cases[] = {
        {"-type TrueColor -compress None", false, 2, 24},
        {"-type TrueColor -compress RLE", false, 10, 24},
        {"-type TrueColorAlpha -compress None", false, 2, 32},
        {"-type TrueColorAlpha -compress RLE", false, 10, 32},
        {"-type Palette -compress None", false, 1, 8},
        {"-type Palette -compress RLE", false, 9, 8},
        {"-type Grayscale -compress None", true, 3, 8},
        {"-type Grayscale -compress RLE", true, 11, 8},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const Planar picture = test_picture(37, 23, c.gray);
        write_bytes(dir.file("in.ppm"), ppm_file(picture));
        const std::string out = dir.file("out.tga");
        ASSERT_TRUE(readertest::run("convert-im6.q16 " + shell_quoted(dir.file("in.ppm")) + " -depth 8 " + c.options + " " +
                             shell_quoted(out)));
        const std::vector<uint8_t> bytes = read_bytes(out);
        ASSERT_GE(bytes.size(), 18u);
        ASSERT_EQ(bytes[2], c.image_type);
        ASSERT_EQ(bytes[16], c.depth);
        EXPECT_EQ(bytes[17] & 0x30, 0) << "a bottom-row-first file";
        Planar reference;
        ASSERT_TRUE(decode_with_netpbm("tgatoppm", out, reference));
        EXPECT_TRUE(same_picture(read_with_library(out), reference));
    }
}

TEST(Targa, WrittenFilesAreReadByNetpbmImageMagickAndBack)
{
    const Planar picture = test_picture(41, 19);
    TempDir dir;
    const std::string out = dir.file("ours.tga");
    ASSERT_EQ(write_entry(out, picture), 1);
    EXPECT_EQ(read_bytes(out).size(), 18u + 41 * 19 * 3);
    EXPECT_TRUE(same_picture(read_with_library(out), picture));
    REQUIRE_TOOL("tgatoppm");
    Planar netpbm;
    ASSERT_TRUE(decode_with_netpbm("tgatoppm", out, netpbm));
    EXPECT_TRUE(same_picture(netpbm, picture));
    REQUIRE_TOOL("convert-im6.q16");
    Planar imagemagick;
    ASSERT_TRUE(decode_with_imagemagick(out, 41, 19, imagemagick));
    EXPECT_TRUE(same_picture(imagemagick, picture));
}

TEST(Targa, WriterLayoutIsTopRowFirstWithoutPadding)
{
    // 3 x 2: top row red, green, blue; bottom row white, black, gray.
    Planar p{3, 2, {255, 0, 0, 255, 0, 128, /* green */ 0, 255, 0, 255, 0, 128, /* blue */ 0, 0, 255, 255, 0, 128}};
    TempDir dir;
    ASSERT_EQ(write_entry(dir.file("a.tga"), p), 1);
    const std::vector<uint8_t> expected = tga({.image_type = 2, .depth = 24, .descriptor = 0x20, .width = 3, .height = 2},
                                              {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128});
    EXPECT_EQ(read_bytes(dir.file("a.tga")), expected);

    // The encoder writes the same bytes from an image; a gray one stays 8-bit gray unless told not to.
    const arcvane::Image colour = readertest::make_image(3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128});
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(arcvane::encode_tga(colour, {}, encoded).ok());
    EXPECT_EQ(encoded, expected);
    const arcvane::Image gray = readertest::make_image(2, 1, {5, 9});
    ASSERT_TRUE(arcvane::encode_tga(gray, {}, encoded).ok());
    EXPECT_EQ(encoded, tga({.image_type = 3, .depth = 8, .descriptor = 0x20, .width = 2, .height = 1}, {5, 9}));
    ASSERT_TRUE(arcvane::encode_tga(gray, as_colour(), encoded).ok());
    EXPECT_EQ(encoded, tga({.image_type = 2, .depth = 24, .descriptor = 0x20, .width = 2, .height = 1}, {5, 5, 5, 9, 9, 9}));
}

TEST(Targa, RowOrderAndDirectionBitsGiveTheSameUprightPicture)
{
    // Picture rows (top first): A B / C D, one byte per pixel (gray, no colour map).
    const struct {
        uint8_t descriptor;
        std::vector<uint8_t> stored;
    } cases[] = {
        {0x00, {'C', 'D', 'A', 'B'}}, // bottom row first
        {0x20, {'A', 'B', 'C', 'D'}}, // top row first
        {0x10, {'D', 'C', 'B', 'A'}}, // bottom row first, right to left
        {0x30, {'B', 'A', 'D', 'C'}}, // top row first, right to left
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.descriptor));
        const Decoded d = decode(tga({.image_type = 3, .depth = 8, .descriptor = c.descriptor, .width = 2, .height = 2},
                                     c.stored));
        ASSERT_TRUE(d.status.ok());
        ASSERT_EQ(d.image.channels, 1);
        EXPECT_EQ(d.image.pixels, (std::vector<uint8_t>{'A', 'B', 'C', 'D'}));
    }
}

TEST(Targa, RunLengthPacketsRepeatOrCopyPixels)
{
    const Decoded d = decode(tga({.image_type = 11, .depth = 8, .width = 8, .height = 1}, {0x83, 7, 0x03, 1, 2, 3, 4}));
    ASSERT_TRUE(d.status.ok());
    EXPECT_EQ(d.image.pixels, (std::vector<uint8_t>{7, 7, 7, 7, 1, 2, 3, 4}));

    // Packets run across rows and a run longer than the picture stops at its end.
    const Decoded across = decode(tga({.image_type = 10, .depth = 24, .descriptor = 0x20, .width = 2, .height = 2},
                                      {0x85, 1, 2, 3}));
    ASSERT_TRUE(across.status.ok());
    EXPECT_EQ(across.rgb().pixels, (std::vector<uint8_t>{3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}));
}

TEST(Targa, SixteenAndThirtyTwoBitPixels)
{
    const Decoded red = decode(tga({.depth = 16, .width = 1, .height = 1}, {0x00, 0x7C}));
    ASSERT_TRUE(red.status.ok());
    EXPECT_EQ(rgb_at(red, 0, 0), (std::vector<uint8_t>{248, 0, 0}));
    TempDir dir;
    write_bytes(dir.file("red.tga"), tga({.depth = 15, .width = 1, .height = 1}, {0x00, 0x7C}));
    const Planar p = read_with_library(dir.file("red.tga"));
    ASSERT_EQ(p.width, 1);
    EXPECT_EQ(p.at(0, 0, 0), 248);
    EXPECT_EQ(p.at(1, 0, 0), 0);
    EXPECT_EQ(p.at(2, 0, 0), 0);

    // The fourth byte is dropped with or without eight alpha bits.
    for (uint8_t descriptor : {0x08, 0x00}) {
        const Decoded d = decode(tga({.depth = 32, .descriptor = descriptor, .width = 2, .height = 1}, {1, 2, 3, 4, 5, 6, 7, 8}));
        ASSERT_TRUE(d.status.ok());
        EXPECT_EQ(d.image.pixels, (std::vector<uint8_t>{3, 2, 1, 7, 6, 5}));
    }
}

TEST(Targa, ColourMapEntriesAreStoredLikePixels)
{
    // Entry 1 is orange (red 250, green 200, blue 10) in each entry size; pixel index 1.
    const struct {
        uint8_t bits;
        std::vector<uint8_t> entries;
        uint8_t blue, green, red;
    } cases[] = {
        {24, {0, 0, 0, 10, 200, 250}, 10, 200, 250},
        {32, {0, 0, 0, 0, 10, 200, 250, 77}, 10, 200, 250},
        {16, {0, 0, 0x21, 0x7F}, 8, 200, 248}, // 0x7F21: red 31, green 25, blue 1
        {15, {0, 0, 0x21, 0x7F}, 8, 200, 248},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.bits));
        std::vector<uint8_t> body = c.entries;
        body.push_back(1);
        const Decoded d = decode(tga({.image_type = 1, .depth = 8, .width = 1, .height = 1, .map_type = 1, .map_length = 2,
                                      .map_bits = c.bits},
                                     body));
        ASSERT_TRUE(d.status.ok());
        EXPECT_EQ(rgb_at(d, 0, 0), (std::vector<uint8_t>{c.red, c.green, c.blue}));
    }
    if (!readertest::have_tool("convert-im6.q16"))
        return;
    // ImageMagick's colour-mapped files agree (checked in full above); a two-colour one makes the
    // order unmistakable: red then blue.
    TempDir dir;
    write_bytes(dir.file("rb.ppm"), {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 255, 0, 0, 0, 0, 255});
    ASSERT_TRUE(readertest::run("convert-im6.q16 " + shell_quoted(dir.file("rb.ppm")) + " -type Palette " + shell_quoted(dir.file("rb.tga"))));
    const Planar p = read_with_library(dir.file("rb.tga"));
    ASSERT_EQ(p.width, 2);
    EXPECT_EQ(p.at(0, 0, 0), 255);
    EXPECT_EQ(p.at(2, 0, 0), 0);
    EXPECT_EQ(p.at(2, 1, 0), 255);
}

TEST(Targa, GrayFilesWithoutColourMapGetAGrayRamp)
{
    const Decoded d = decode(tga({.image_type = 3, .depth = 8, .width = 2, .height = 1}, {200, 3}));
    ASSERT_TRUE(d.status.ok());
    EXPECT_EQ(d.image.channels, 1);
    EXPECT_EQ(d.image.pixels, (std::vector<uint8_t>{200, 3}));
    // An index past a colour map's end is black.
    const Decoded past = decode(tga({.image_type = 1, .depth = 8, .width = 1, .height = 1, .map_type = 1, .map_length = 1,
                                     .map_bits = 24},
                                    {9, 9, 9, 5}));
    ASSERT_TRUE(past.status.ok());
    EXPECT_EQ(past.image.pixels, (std::vector<uint8_t>{0}));
}

TEST(Targa, UnsupportedHeadersAreRefused)
{
    const TgaFields cases[] = {
        {.image_type = 0},
        {.image_type = 32},
        {.depth = 12},
        {.map_type = 1, .map_length = 257, .map_bits = 24},
        {.image_type = 1, .depth = 16, .map_type = 1, .map_length = 2, .map_bits = 24},
        {.image_type = 1, .depth = 8, .map_type = 1, .map_length = 2, .map_bits = 8},
        {.image_type = 2, .depth = 8},
    };
    for (const auto &f : cases) {
        const Decoded d = decode(tga(f, std::vector<uint8_t>(4096, 0)));
        EXPECT_EQ(d.code(), StatusCode::unsupported) << "type " << int(f.image_type) << " depth " << int(f.depth);
        EXPECT_TRUE(d.image.pixels.empty());
    }
}

// Cut points over the whole file: inside the header, ID field or colour map, or before a whole row,
// the decode fails as truncated; later it keeps the rows before the cut with a warning.
TEST(Targa, EveryCutFailsAsTruncatedOrKeepsItsRowsWithAWarning)
{
    // ID field, colour map and run-length data, so every part of the file is cut somewhere.
    const std::vector<uint8_t> files[] = {
        tga({.image_type = 9, .depth = 8, .width = 5, .height = 2, .map_type = 1, .map_length = 2, .map_bits = 24,
             .id_length = 3},
            {'a', 'b', 'c', 0, 0, 0, 255, 255, 255, 0x84, 1, 0x01, 0, 1, 0x82, 0}),
        tga({.image_type = 2, .depth = 24, .width = 2, .height = 2}, std::vector<uint8_t>(12, 9)),
    };
    for (const auto &file : files) {
        const Decoded whole = decode(file);
        ASSERT_TRUE(whole.status.ok());
        const size_t first_row_ends = file.size() - (file[2] == 9 ? 5 : 6);
        for (size_t cut = 0; cut < file.size(); ++cut) {
            const Decoded d = decode(std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(cut)));
            if (cut < first_row_ends) {
                EXPECT_EQ(d.code(), StatusCode::truncated) << "cut at " << cut;
                EXPECT_TRUE(d.image.pixels.empty());
                continue;
            }
            ASSERT_TRUE(d.status.ok()) << "cut at " << cut;
            ASSERT_EQ(d.image.warnings.size(), 1u);
            EXPECT_EQ(d.image.warnings[0].text, arcvane::missing_rows_text(1, 2, true));
            // The stored first row is the bottom one; the top one stays black.
            const readertest::Rgb rgb = d.rgb(), full = whole.rgb();
            const size_t row = 3 * size_t(rgb.width);
            EXPECT_TRUE(std::equal(rgb.pixels.begin() + row, rgb.pixels.end(), full.pixels.begin() + row));
            EXPECT_TRUE(std::all_of(rgb.pixels.begin(), rgb.pixels.begin() + row, [](uint8_t v) { return v == 0; }));
        }
    }
}

TEST(Targa, HugeSizesWithLittleDataFailBeforeAllocating)
{
    for (uint8_t type : {2, 10})
        EXPECT_EQ(decode(tga({.image_type = type, .depth = 32, .width = 65535, .height = 65535}, {0xFF, 1, 2, 3, 4})).code(),
                  StatusCode::truncated);
    EXPECT_EQ(decode(tga({.width = 0, .height = 5}, {})).code(), StatusCode::too_large);
    const std::vector<uint8_t> wide = tga({.image_type = 3, .depth = 8, .width = 100, .height = 1}, std::vector<uint8_t>(100, 1));
    EXPECT_EQ(Decoded(arcvane::decode_tga, wide, {.max_pixels = 99}).code(), StatusCode::too_large);
}

TEST(Targa, WriteEntryReportsAFolderThatCannotBeWritten)
{
    TempDir dir;
    EXPECT_EQ(write_entry(dir.file("no/such/folder/x.tga"), test_picture(2, 2)), IMG_WRITE_FAILED);
    EXPECT_EQ(get_last_error(), IMG_ERR_FILE_OPEN);
}

TEST(Targa, ReadEntryTurnsTheRecordIntoUprightPlanes)
{
    TempDir dir;
    write_bytes(dir.file("p.TGA"), tga({.depth = 24, .width = 1, .height = 2}, {1, 2, 3, 4, 5, 6}));
    const Planar p = read_with_library(dir.file("p.TGA"));
    ASSERT_EQ(p.height, 2);
    // The first stored pixel is the bottom one: blue 1, green 2, red 3.
    EXPECT_EQ(p.at(0, 0, 1), 3);
    EXPECT_EQ(p.at(1, 0, 1), 2);
    EXPECT_EQ(p.at(2, 0, 1), 1);
    EXPECT_EQ(p.at(0, 0, 0), 6);
}
