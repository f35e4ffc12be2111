// PBM, PGM and PPM reading and writing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "arcvane/image.hpp"
#include "formats/pnm.h"
#include "image_oracles.h"
#include "../status_assert.h"

using namespace testsupport;
using arcvane::decode_pbm;
using arcvane::decode_pgm;
using arcvane::decode_ppm;
using arcvane::encode_pbm;
using arcvane::encode_pgm;
using arcvane::encode_ppm;

namespace {

using Reader = arcvane::Status (*)(std::span<const uint8_t>, const arcvane::DecodeOptions &, arcvane::Image &);
using Writer = arcvane::Status (*)(const arcvane::Image &, const arcvane::EncodeOptions &, std::vector<uint8_t> &);

std::vector<uint8_t> bytes_of(const std::string &header, const std::vector<uint8_t> &data = {})
{
    std::vector<uint8_t> b(header.begin(), header.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Runs a decoder; the pixels come back as a Planar too (size 0 x 0 when the decoder fails).
struct Decoded {
    arcvane::Status status;
    arcvane::Image image;
    Planar picture;
};

Decoded decode(Reader reader, const std::vector<uint8_t> &file)
{
    Decoded d;
    d.status = reader(file, {}, d.image);
    if (d.status) {
        d.picture = planar_of(d.image);
    } else {
        EXPECT_FALSE(d.status.message.empty());
        EXPECT_TRUE(d.image.pixels.empty());
    }
    return d;
}

std::vector<uint8_t> encode(Writer writer, const arcvane::Image &image, const arcvane::EncodeOptions &options = {})
{
    std::vector<uint8_t> file;
    EXPECT_TRUE(Succeeded(writer(image, options, file)));
    return file;
}

std::vector<uint8_t> encode(Writer writer, const Planar &p) { return encode(writer, image_of(p)); }

arcvane::EncodeOptions with_ppi(std::optional<int> ppi)
{
    arcvane::EncodeOptions options;
    options.ppi = ppi;
    return options;
}

Planar gray_picture(int width, int height, const std::vector<uint8_t> &gray)
{
    Planar p{width, height, {}};
    for (int c = 0; c < 3; ++c)
        p.planes.insert(p.planes.end(), gray.begin(), gray.end());
    return p;
}

} // namespace

TEST(Pnm, ReadersRefuseOtherMagicsAndTinyFiles)
{
    EXPECT_FALSE(decode(decode_pbm, bytes_of("P5\n1 1\n255\n", {0})).status);
    EXPECT_FALSE(decode(decode_pbm, bytes_of("X4\n1 1\n", {0})).status);
    EXPECT_FALSE(decode(decode_pgm, bytes_of("P6\n1 1\n255\n", {0, 0, 0})).status);
    EXPECT_EQ(decode(decode_ppm, bytes_of("P6")).status.code, arcvane::StatusCode::corrupt);
    EXPECT_EQ(decode(decode_ppm, bytes_of("P6 3 ")).status.code, arcvane::StatusCode::truncated);
}

TEST(Pnm, StandardHeadersOfEveryLayoutRead)
{
    const std::vector<uint8_t> data = {10, 20, 30, 40, 50, 60};
    const char *headers[] = {
        "P5\n# made by hand\n3 2\n255\n", // the library's own layout
        "P5 3 2 255\n",
        "P5\n3  2\n255\n",               // two blanks between width and height
        "P5\n3 # width\n2\n255\n",       // a comment after the width
        "P5\r\n3\t2\r\n# maxval next\r\n255\n",
        "P5#comment right after the magic\n3 2 255 ",
    };
    for (const char *header : headers) {
        SCOPED_TRACE(header);
        const Decoded d = decode(decode_pgm, bytes_of(header, data));
        ASSERT_TRUE(Succeeded(d.status));
        EXPECT_TRUE(same_picture(d.picture, gray_picture(3, 2, data)));
    }
    // A leading 9 starts the width like any other digit.
    const Decoded wide = decode(decode_pgm, bytes_of("P5\n960 1\n255\n", std::vector<uint8_t>(960, 1)));
    EXPECT_EQ(wide.picture.width, 960);
}

TEST(Pnm, MalformedHeadersAreRefused)
{
    for (const char *header : {"P5\n", "P5\n3\n", "P5\n3 2\n", "P5\n0 2\n255\n", "P5\n3 0\n255\n", "P5\n3 2\n0\n",
                               "P5\n3 2\n65536\n", "P5\n3 2\n255x", "P5\n-3 2\n255\n", "P5\n99999999999 2\n255\n"}) {
        EXPECT_FALSE(decode(decode_pgm, bytes_of(header, {1, 2, 3, 4, 5, 6})).status) << header;
    }
}

TEST(Pnm, SamplesOfAnyMaximumAreScaledToEightBits)
{
    const struct {
        const char *header;
        std::vector<uint8_t> data;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"P5 4 1 15\n", {0, 5, 15, 99}, {0, 85, 255, 255}},            // values above the maximum count as it
        {"P5 3 1 1\n", {0, 1, 0}, {0, 255, 0}},
        {"P5 3 1 65535\n", {0, 0, 0x80, 0x00, 0xFF, 0xFF}, {0, 128, 255}}, // 16 bits, big-endian
        {"P5 2 1 1000\n", {0x01, 0xF4, 0x03, 0xE8}, {128, 255}},         // 500 and 1000 of 1000
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        const Decoded d = decode(decode_pgm, bytes_of(c.header, c.data));
        ASSERT_TRUE(Succeeded(d.status));
        EXPECT_TRUE(same_picture(d.picture, gray_picture(int(c.expected.size()), 1, c.expected)));
    }
    const Decoded rgb = decode(decode_ppm, bytes_of("P6 1 1 65535\n", {0xFF, 0xFF, 0x00, 0x00, 0x7F, 0xFF}));
    ASSERT_TRUE(Succeeded(rgb.status));
    EXPECT_EQ(rgb.picture.planes, (std::vector<uint8_t>{255, 0, 127}));
}

// ImageMagick truncates where we round to the nearest 8-bit value, so the two may differ by one.
TEST(Pnm, SixteenBitFilesAgreeWithImageMagick)
{
    REQUIRE_TOOL("convert-im6.q16");
    TempDir dir;
    write_bytes(dir.file("in.ppm"), ppm_file(test_picture(9, 7)));
    ASSERT_TRUE(readertest::run("convert-im6.q16 " + shell_quoted(dir.file("in.ppm")) + " -depth 16 -evaluate multiply 0.77 " +
                         shell_quoted(dir.file("deep.ppm"))));
    const std::vector<uint8_t> file = read_bytes(dir.file("deep.ppm"));
    ASSERT_NE(std::string(file.begin(), file.begin() + 20).find("65535"), std::string::npos);
    Planar reference;
    ASSERT_TRUE(decode_with_imagemagick(dir.file("deep.ppm"), 9, 7, reference));
    const Decoded d = decode(decode_ppm, file);
    ASSERT_TRUE(Succeeded(d.status));
    ASSERT_EQ(d.picture.planes.size(), reference.planes.size());
    for (size_t i = 0; i < reference.planes.size(); ++i)
        ASSERT_NEAR(d.picture.planes[i], reference.planes[i], 1) << "sample " << i;
}

TEST(Pnm, BitmapsUseOneBitPerPixelAndIgnoreRowPadding)
{
    // Width 10: two bytes a row; the six bits after the tenth pixel are set but ignored.
    const Decoded d = decode(decode_pbm, bytes_of("P4\n10 2\n", {0b10000000, 0b01111111, 0b00000000, 0b11111111}));
    ASSERT_TRUE(Succeeded(d.status));
    std::vector<uint8_t> expected(20, 255);
    expected[0] = 0;
    expected[9] = 0;
    expected[18] = 0;
    expected[19] = 0;
    EXPECT_TRUE(same_picture(d.picture, gray_picture(10, 2, expected)));
}

TEST(Pnm, ShortDataGivesWhatItHoldsWithADamageWarning)
{
    const Decoded gray = decode(decode_pgm, bytes_of("P5 2 2 255\n", {7, 8, 9}));
    ASSERT_TRUE(Succeeded(gray.status));
    EXPECT_TRUE(same_picture(gray.picture, gray_picture(2, 2, {7, 8, 9, 0})));
    ASSERT_EQ(gray.image.warnings.size(), 1u);
    EXPECT_TRUE(gray.image.damaged());
    EXPECT_EQ(gray.image.warnings[0].text, "PGM: the data ends after row 1 of 2: the lower part of the picture is missing");
    // Complete data (and more) give no warning; a header alone gives no picture.
    EXPECT_TRUE(decode(decode_pgm, bytes_of("P5 2 2 255\n", {7, 8, 9, 10, 11})).image.warnings.empty());
    EXPECT_EQ(decode(decode_pgm, bytes_of("P5 2 2 255\n")).status.code, arcvane::StatusCode::truncated);

    const Decoded rgb = decode(decode_ppm, bytes_of("P6 2 1 255\n", {1, 2, 3, 4}));
    ASSERT_TRUE(Succeeded(rgb.status));
    EXPECT_EQ(rgb.picture.planes, (std::vector<uint8_t>{1, 0, 2, 0, 3, 0}));

    const Decoded bits = decode(decode_pbm, bytes_of("P4 9 2\n", {0x00, 0x00, 0x00}));
    ASSERT_TRUE(Succeeded(bits.status));
    EXPECT_TRUE(bits.image.damaged());
    EXPECT_EQ(bits.picture.at(0, 8, 0), 255);
    EXPECT_EQ(bits.picture.at(0, 0, 1), 255);
    EXPECT_EQ(bits.picture.at(0, 8, 1), 0);

    // Every cut of a file either fails or reads with zeros and a warning, never past the end.
    const std::vector<uint8_t> file = bytes_of("P6\n# c\n3 2\n65535\n", std::vector<uint8_t>(36, 0xFF));
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        const std::vector<uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        for (Reader reader : {decode_pbm, decode_pgm, decode_ppm}) {
            const Decoded d = decode(reader, part);
            EXPECT_EQ(d.status.ok() && d.image.damaged(), d.status.ok() && cut < file.size()) << cut;
        }
    }
    // A few header bytes may not make the reader allocate gigabytes of zeros.
    EXPECT_EQ(decode(decode_ppm, bytes_of("P6 60000 60000 255\n", {1})).status.code, arcvane::StatusCode::too_large);
}

TEST(Pnm, WrittenFilesAreByteExact)
{
    const Planar p{3, 1, {100, 0, 255, /* green */ 150, 0, 255, /* blue */ 160, 0, 255}};
    const std::string comment = "# Created by Veltrano Tessaro image library\n";
    EXPECT_EQ(encode(encode_ppm, p), bytes_of("P6\n" + comment + "3 1\n255\n", {100, 150, 160, 0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(encode(encode_pgm, p), bytes_of("P5\n" + comment + "3 1\n255\n", {136, 0, 255}));
    // Gray 136 is white, 0 black, 255 white; padding bits are 0.
    EXPECT_EQ(encode(encode_pbm, p), bytes_of("P4\n" + comment + "3 1\n", {0b01000000}));

    Planar darker = p;
    darker.planes[6] = 100; // gray 116: black
    EXPECT_EQ(encode(encode_pbm, darker).back(), 0b11000000);

    const Planar ten = gray_picture(10, 1, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(encode(encode_pbm, ten), bytes_of("P4\n" + comment + "10 1\n", {0xFF, 0xC0}));
}

TEST(Pnm, WrittenFilesReadBackAndOpenInImageMagick)
{
    const Planar colour = test_picture(13, 5), gray = test_picture(13, 5, true);
    const Decoded ppm = decode(decode_ppm, encode(encode_ppm, colour));
    EXPECT_TRUE(same_picture(ppm.picture, colour));
    const Decoded pgm = decode(decode_pgm, encode(encode_pgm, gray));
    EXPECT_TRUE(same_picture(pgm.picture, gray));
    Planar black_white = gray;
    for (auto &v : black_white.planes)
        v = v < 128 ? 0 : 255;
    const Decoded pbm = decode(decode_pbm, encode(encode_pbm, gray));
    EXPECT_TRUE(same_picture(pbm.picture, black_white));

    // With the "# ppi" line, which other readers take for a comment like any other.
    REQUIRE_TOOL("convert-im6.q16");
    TempDir dir;
    const struct {
        const char *name;
        Writer writer;
        const Planar &expected;
    } files[] = {{"a.ppm", encode_ppm, colour}, {"a.pgm", encode_pgm, gray}, {"a.pbm", encode_pbm, black_white}};
    for (const auto &f : files) {
        const std::vector<uint8_t> file = encode(f.writer, image_of(f.name[2] == 'b' ? gray : f.expected), with_ppi(500));
        ASSERT_NE(std::string(file.begin(), file.end()).find("# ppi 500\n"), std::string::npos);
        write_bytes(dir.file(f.name), file);
        Planar theirs;
        ASSERT_TRUE(decode_with_imagemagick(dir.file(f.name), 13, 5, theirs)) << f.name;
        EXPECT_TRUE(same_picture(theirs, f.expected)) << f.name;
        if (readertest::have_tool("pamfile")) {
            EXPECT_TRUE(readertest::run("pamfile " + shell_quoted(dir.file(f.name)) + " | grep -q '13 by 5'")) << f.name;
        }
    }
}

// The resolution goes into a "# ppi" line right after the magic when it is known (the options' over
// the image's own), and comes back from it; without one the file is as it always was.
TEST(Pnm, ResolutionTravelsInAPpiCommentLine)
{
    const std::string creator = "# Created by Veltrano Tessaro image library\n";
    const struct {
        const char *id;
        Writer writer;
        Reader reader;
        const char *magic;
    } kinds[] = {{"pbm", encode_pbm, decode_pbm, "P4\n"}, {"pgm", encode_pgm, decode_pgm, "P5\n"},
                 {"ppm", encode_ppm, decode_ppm, "P6\n"}};
    struct Ppi {
        std::optional<int> image, option, written;
    };
    for (const auto &kind : kinds) {
        for (const Ppi ppi : {Ppi{500, std::nullopt, 500}, Ppi{500, 1000, 1000}, Ppi{std::nullopt, 300, 300},
                              Ppi{std::nullopt, std::nullopt, std::nullopt}}) {
            SCOPED_TRACE(std::string(kind.id) + " written " + (ppi.written ? std::to_string(*ppi.written) : "unknown"));
            arcvane::Image image = image_of(test_picture(9, 4, kind.id[1] != 'p'));
            image.ppi = ppi.image;
            const std::vector<uint8_t> file = encode(kind.writer, image, with_ppi(ppi.option));
            const std::string head = std::string(kind.magic) +
                                     (ppi.written ? "# ppi " + std::to_string(*ppi.written) + "\n" : "") + creator + "9 4\n";
            EXPECT_EQ(std::string(file.begin(), file.begin() + std::ptrdiff_t(head.size())), head);
            EXPECT_EQ(decode(kind.reader, file).image.ppi, ppi.written);
            const arcvane::Format &row = *arcvane::format_by_id(kind.id);
            EXPECT_TRUE(row.keeps_ppi);
            EXPECT_EQ(arcvane::stated_ppi(file, row), ppi.written);
            arcvane::Image back;
            ASSERT_TRUE(Succeeded(arcvane::decode_image(file, row, {}, back)));
            EXPECT_EQ(back.ppi, ppi.written);
        }
    }
    EXPECT_EQ(arcvane::stated_ppi(bytes_of("P2\n# ppi 600\n1 1\n255\n0\n"), *arcvane::format_by_id("pnm")), 600);
}

TEST(Pnm, OnlyAWellFormedPpiCommentStatesAResolution)
{
    const struct {
        const char *header;
        std::optional<int> ppi;
    } cases[] = {
        {"P5\n#ppi 500\n1 1\n255\n", 500},
        {"P5\n#  ppi\t0500  \r\n1 1\n255\n", 500},
        {"P5\n1 # ppi 72\n1\n255\n", 72},                     // between the numbers
        {"P5\n# ppi 300\n# ppi 600\n1 1\n255\n", 300},        // the first one counts
        {"P5\n# ppi 99999999999999999999\n1 1\n255\n", std::nullopt},
        {"P5\n# ppi 1000001\n1 1\n255\n", std::nullopt},
        {"P5\n# ppi -5\n1 1\n255\n", std::nullopt},
        {"P5\n# ppi 0\n1 1\n255\n", std::nullopt},
        {"P5\n# ppi\n1 1\n255\n", std::nullopt},
        {"P5\n# ppi \n1 1\n255\n", std::nullopt},
        {"P5\n# ppi500\n1 1\n255\n", std::nullopt},
        {"P5\n# ppi 500 dpi\n1 1\n255\n", std::nullopt},
        {"P5\n# PPI 500\n1 1\n255\n", std::nullopt},
        {"P5\n# ppi 5.5\n1 1\n255\n", std::nullopt},
        {"P5\n# scanned at ppi 500\n1 1\n255\n", std::nullopt},
        {"P5\n1 1\n255\n", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        const Decoded d = decode(decode_pgm, bytes_of(c.header, {7}));
        ASSERT_TRUE(Succeeded(d.status));
        EXPECT_EQ(d.image.ppi, c.ppi);
        EXPECT_EQ(d.image.pixels, std::vector<uint8_t>{7});
    }
    // After the last number the data begin: a '#' there is a pixel.
    const Decoded data = decode(decode_pgm, bytes_of("P5\n1 1\n255\n# ppi 500\n"));
    EXPECT_EQ(data.image.ppi, std::nullopt);
    EXPECT_EQ(data.image.pixels, std::vector<uint8_t>{'#'});
}

TEST(Pnm, ReadEntryUsesTheFamilyBranches)
{
    TempDir dir;
    write_bytes(dir.file("g.PGM"), bytes_of("P5 2 1 255\n", {3, 4}));
    int status = 0;
    EXPECT_TRUE(same_picture(read_with_library(dir.file("g.PGM"), &status), gray_picture(2, 1, {3, 4})));
    EXPECT_EQ(status, 1);
    write_bytes(dir.file("wrong.ppm"), bytes_of("P5 2 1 255\n", {3, 4}));
    const Planar failed = read_with_library(dir.file("wrong.ppm"), &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(failed.width, 0);
    read_with_library(dir.file("missing.pbm"), &status);
    EXPECT_EQ(status, -2);
}
