// PCX reading: files from ImageMagick and netpbm against the same tools' own decoding, and small
// hand-made files for the run-length coding, palettes and errors.
#include <gtest/gtest.h>

#include "formats/pcx.h"
#include "reader_test_support.h"

using namespace readertest;
using arcvane::StatusCode;
using arcvane::decode_pcx;

namespace {

struct PcxSpec {
    int version = 5, encoding = 1, bits = 8, planes = 1, width = 4, height = 1, bytes_per_line = 4;
    int palette_info = 1;
};

std::vector<uint8_t> pcx_header(const PcxSpec &s, const std::vector<uint8_t> &header_palette = {})
{
    std::vector<uint8_t> b(128, 0);
    b[0] = 10;
    b[1] = uint8_t(s.version);
    b[2] = uint8_t(s.encoding);
    b[3] = uint8_t(s.bits);
    b[8] = uint8_t(s.width - 1);
    b[9] = uint8_t((s.width - 1) >> 8);
    b[10] = uint8_t(s.height - 1);
    b[11] = uint8_t((s.height - 1) >> 8);
    std::copy(header_palette.begin(), header_palette.end(), b.begin() + 16);
    b[65] = uint8_t(s.planes);
    b[66] = uint8_t(s.bytes_per_line);
    b[67] = uint8_t(s.bytes_per_line >> 8);
    b[68] = uint8_t(s.palette_info);
    return b;
}

// A 256-colour trailer whose entry i is (i, 255 - i, i / 2).
void append_palette(std::vector<uint8_t> &b, uint8_t marker = 12)
{
    b.push_back(marker);
    for (int i = 0; i < 256; ++i)
        put_bytes(b, {i, 255 - i, i / 2});
}

} // namespace

TEST(PcxReader, MatchesImageMagickForPaletteAndThreePlaneFiles)
{
    REQUIRE_TOOL(kConvert);
    testsupport::TempDir dir;
    write_ppm(dir.path() / "source.ppm", pattern(37, 21, 200));
    for (const char *type : {"Palette", "TrueColor"}) {
        SCOPED_TRACE(type);
        const std::string pcx = dir.file(std::string(type) + ".pcx"), ref = dir.file(std::string(type) + ".ppm");
        ASSERT_TRUE(run(std::string(kConvert) + " " + dir.file("source.ppm") + " -type " + type + " -depth 8 " + pcx));
        ASSERT_TRUE(run(std::string(kConvert) + " " + pcx + " -depth 8 " + ref));
        const std::vector<uint8_t> bytes = testsupport::read_bytes(pcx);
        DecodedImage d(decode_pcx, bytes);
        ASSERT_TRUE(d.status.ok()) << d.status.message;
        EXPECT_EQ(d.rgb(), read_pnm(ref));
    }
}

TEST(PcxReader, MatchesNetpbmForPackedAndPlanarFiles)
{
    REQUIRE_TOOL("ppmtopcx");
    REQUIRE_TOOL("pcxtoppm");
    testsupport::TempDir dir;
    const struct { int colours; const char *options; } cases[] = {
        {2, "-packed"}, {9, "-packed"}, {16, "-packed"}, {2, ""}, {4, ""}, {8, ""}, {16, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours " + c.options);
        write_ppm(dir.path() / "source.ppm", pattern(29, 13, c.colours));
        ASSERT_TRUE(run("ppmtopcx " + std::string(c.options) + " " + dir.file("source.ppm") + " > " + dir.file("t.pcx")));
        ASSERT_TRUE(run("pcxtoppm " + dir.file("t.pcx") + " > " + dir.file("t.ppm")));
        DecodedImage d(decode_pcx, testsupport::read_bytes(dir.path() / "t.pcx"));
        ASSERT_TRUE(d.status.ok()) << d.status.message;
        EXPECT_EQ(d.rgb(), read_pnm(dir.path() / "t.ppm"));
    }
}

TEST(PcxReader, RunLengthBytesAndTrailingPalette)
{
    // 0xC3 0x07: three pixels of 7; 0xC1 0xC5: one pixel of 0xC5; 0x3F stands for itself.
    // Row 1 tries a run of 5 into a row of 4 bytes: the run stops at the row's end.
    std::vector<uint8_t> file = pcx_header({.height = 2});
    put_bytes(file, {0xC3, 0x07, 0x3F, 0xC1, 0xC5, 0xC2, 0x01, 0xC1, 0x02});
    append_palette(file);
    DecodedImage d(decode_pcx, file);
    ASSERT_TRUE(d.status.ok());
    // Index i is the trailer's colour (i, 255 - i, i / 2).
    const uint8_t expected[2][4] = {{7, 7, 7, 0x3F}, {0xC5, 1, 1, 2}};
    const Rgb rgb = d.rgb();
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint8_t i = expected[y][x], *p = &rgb.pixels[3 * (4 * y + x)];
            EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{i, uint8_t(255 - i), uint8_t(i / 2)}))
                << x << "," << y;
        }
}

TEST(PcxReader, OneBitFileWithoutPaletteInformationIsBlackAndWhite)
{
    std::vector<uint8_t> red_and_blue(48, 0);
    red_and_blue[0] = 255;
    red_and_blue[5] = 255;
    for (int info : {0, 1}) {
        std::vector<uint8_t> file = pcx_header({.encoding = 0, .bits = 1, .width = 8, .bytes_per_line = 2, .palette_info = info},
                                               red_and_blue);
        put_bytes(file, {0xF0, 0x00});
        DecodedImage d(decode_pcx, file);
        ASSERT_TRUE(d.status.ok());
        const Rgb rgb = d.rgb();
        const std::vector<uint8_t> one = info == 0 ? std::vector<uint8_t>{255, 255, 255} : std::vector<uint8_t>{0, 0, 255};
        const std::vector<uint8_t> zero = info == 0 ? std::vector<uint8_t>{0, 0, 0} : std::vector<uint8_t>{255, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(rgb.pixels.begin(), rgb.pixels.begin() + 3), one);
        EXPECT_EQ(std::vector<uint8_t>(rgb.pixels.end() - 3, rgb.pixels.end()), zero);
    }
}

TEST(PcxReader, RejectsWhatItCannotRead)
{
    std::vector<uint8_t> bad_maker = pcx_header({});
    bad_maker[0] = 11;
    put_bytes(bad_maker, {1, 2, 3, 4});
    std::vector<uint8_t> bad_marker = pcx_header({.encoding = 0});
    put_bytes(bad_marker, {1, 2, 3, 4});
    append_palette(bad_marker, 13);
    std::vector<uint8_t> two_bits = pcx_header({.bits = 2, .bytes_per_line = 1});
    put_bytes(two_bits, {0});
    std::vector<uint8_t> four_planes_of_8 = pcx_header({.planes = 4});
    put_bytes(four_planes_of_8, {0xC4, 0, 0xC4, 0, 0xC4, 0, 0xC4, 0});
    // A 65535 x 65535 picture with next to no data fails before it reserves 4 GiB.
    std::vector<uint8_t> huge = pcx_header({.width = 65535, .height = 65535, .bytes_per_line = 65535});
    put_bytes(huge, {0xFF, 0x00, 0xFF, 0x00});
    std::vector<uint8_t> short_lines = pcx_header({.width = 65535, .height = 65535, .bytes_per_line = 0});
    std::vector<uint8_t> wide = pcx_header({.encoding = 0, .width = 100, .bytes_per_line = 100});
    wide.resize(wide.size() + 100, 1);
    const struct { const char *name; const std::vector<uint8_t> &file; StatusCode code; uint64_t max_pixels = 1u << 28; } cases[] = {
        {"lines shorter than the picture", short_lines, StatusCode::unsupported},
        {"manufacturer 11", bad_maker, StatusCode::unsupported},
        {"no palette marker", bad_marker, StatusCode::unsupported},
        {"2 bits per pixel", two_bits, StatusCode::unsupported},
        {"four planes of 8 bits", four_planes_of_8, StatusCode::unsupported},
        {"65535 x 65535", huge, StatusCode::truncated},
        {"above the caller's bound", wide, StatusCode::too_large, 99},
    };
    for (const auto &c : cases) {
        DecodedImage d(decode_pcx, c.file, {.max_pixels = c.max_pixels});
        EXPECT_EQ(d.code(), c.code) << c.name;
        EXPECT_TRUE(d.image.pixels.empty()) << c.name;
    }

    // A cut before the first whole row fails; one inside the second row keeps the first.
    std::vector<uint8_t> three_planes = pcx_header({.planes = 3, .width = 3, .height = 2});
    put_bytes(three_planes, {0xC4, 1, 0xC4, 2, 0xC4, 3, 0xC4, 4, 0xC4, 5, 0xC4, 6});
    for (size_t cut = 0; cut < three_planes.size(); ++cut) {
        DecodedImage d(decode_pcx, std::vector<uint8_t>(three_planes.begin(), three_planes.begin() + std::ptrdiff_t(cut)));
        if (cut < 128 + 6) {
            EXPECT_EQ(d.code(), StatusCode::truncated) << cut;
            continue;
        }
        ASSERT_TRUE(d.status.ok()) << cut;
        EXPECT_EQ(d.rgb(), (Rgb{3, 2, {1, 2, 3, 1, 2, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}})) << cut;
        ASSERT_EQ(d.image.warnings.size(), 1u);
        EXPECT_TRUE(d.image.warnings[0].damage);
    }
}

TEST(PcxReader, ThroughTheReadEntry)
{
    std::vector<uint8_t> file = pcx_header({.encoding = 0, .planes = 3, .width = 2, .height = 2, .bytes_per_line = 2});
    // Top row: red then green; bottom row: blue then white. Planes red, green, blue per row.
    put_bytes(file, {255, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255});
    testsupport::TempDir dir;
    testsupport::write_bytes(dir.path() / "Picture.PCX", file);
    const Rgb rgb = read_through_entry(dir.file("Picture.PCX"));
    EXPECT_EQ(rgb, (Rgb{2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}}));
}
