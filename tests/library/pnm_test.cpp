// PBM, PGM and PPM reading and writing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/pnm.h"
#include "image_oracles.h"

using namespace testsupport;

namespace {

using Reader = int (*)(const uint8_t *, size_t, unsigned char **, int *, int *);
using Writer = int (*)(const unsigned char *, int, int, unsigned char **, size_t *);

std::vector<uint8_t> bytes_of(const std::string &header, const std::vector<uint8_t> &data = {})
{
    std::vector<uint8_t> b(header.begin(), header.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Runs a reader; the planes come back as a Planar (size 0 x 0 when the reader fails).
struct Decoded {
    int status = -1;
    Planar picture;
};

Decoded decode(Reader reader, const std::vector<uint8_t> &file)
{
    Decoded d;
    unsigned char *slot = nullptr;
    int width = -7, height = -7;
    d.status = reader(file.data(), file.size(), &slot, &width, &height);
    if (d.status == 0) {
        d.picture = Planar{width, height, std::vector<uint8_t>(slot, slot + size_t(width) * height * 3)};
    } else {
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(width, -7);
    }
    std::free(slot);
    return d;
}

std::vector<uint8_t> encode(Writer writer, const Planar &p)
{
    unsigned char *block = nullptr;
    size_t length = 0;
    EXPECT_EQ(writer(p.planes.data(), p.width, p.height, &block, &length), 0);
    std::vector<uint8_t> file(block, block + length);
    std::free(block);
    return file;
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
    EXPECT_EQ(decode(read_pbm, bytes_of("P5\n1 1\n255\n", {0})).status, -1);
    EXPECT_EQ(decode(read_pbm, bytes_of("X4\n1 1\n", {0})).status, -1);
    EXPECT_EQ(decode(read_pgm, bytes_of("P6\n1 1\n255\n", {0, 0, 0})).status, -1);
    EXPECT_EQ(decode(read_ppm, bytes_of("P6")).status, -1);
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
        const Decoded d = decode(read_pgm, bytes_of(header, data));
        ASSERT_EQ(d.status, 0);
        EXPECT_TRUE(same_picture(d.picture, gray_picture(3, 2, data)));
    }
    // A leading 9 starts the width like any other digit.
    const Decoded wide = decode(read_pgm, bytes_of("P5\n960 1\n255\n", std::vector<uint8_t>(960, 1)));
    EXPECT_EQ(wide.picture.width, 960);
}

TEST(Pnm, MalformedHeadersAreRefused)
{
    for (const char *header : {"P5\n", "P5\n3\n", "P5\n3 2\n", "P5\n0 2\n255\n", "P5\n3 0\n255\n", "P5\n3 2\n0\n",
                               "P5\n3 2\n65536\n", "P5\n3 2\n255x", "P5\n-3 2\n255\n", "P5\n99999999999 2\n255\n"}) {
        EXPECT_EQ(decode(read_pgm, bytes_of(header, {1, 2, 3, 4, 5, 6})).status, -1) << header;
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
        const Decoded d = decode(read_pgm, bytes_of(c.header, c.data));
        ASSERT_EQ(d.status, 0);
        EXPECT_TRUE(same_picture(d.picture, gray_picture(int(c.expected.size()), 1, c.expected)));
    }
    const Decoded rgb = decode(read_ppm, bytes_of("P6 1 1 65535\n", {0xFF, 0xFF, 0x00, 0x00, 0x7F, 0xFF}));
    ASSERT_EQ(rgb.status, 0);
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
    const Decoded d = decode(read_ppm, file);
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.picture.planes.size(), reference.planes.size());
    for (size_t i = 0; i < reference.planes.size(); ++i)
        ASSERT_NEAR(d.picture.planes[i], reference.planes[i], 1) << "sample " << i;
}

TEST(Pnm, BitmapsUseOneBitPerPixelAndIgnoreRowPadding)
{
    // Width 10: two bytes a row; the six bits after the tenth pixel are set but ignored.
    const Decoded d = decode(read_pbm, bytes_of("P4\n10 2\n", {0b10000000, 0b01111111, 0b00000000, 0b11111111}));
    ASSERT_EQ(d.status, 0);
    std::vector<uint8_t> expected(20, 255);
    expected[0] = 0;
    expected[9] = 0;
    expected[18] = 0;
    expected[19] = 0;
    EXPECT_TRUE(same_picture(d.picture, gray_picture(10, 2, expected)));
}

TEST(Pnm, ShortDataLeavesTheMissingPixelsZero)
{
    const Decoded gray = decode(read_pgm, bytes_of("P5 2 2 255\n", {7, 8, 9}));
    ASSERT_EQ(gray.status, 0);
    EXPECT_TRUE(same_picture(gray.picture, gray_picture(2, 2, {7, 8, 9, 0})));

    const Decoded rgb = decode(read_ppm, bytes_of("P6 2 1 255\n", {1, 2, 3, 4}));
    ASSERT_EQ(rgb.status, 0);
    EXPECT_EQ(rgb.picture.planes, (std::vector<uint8_t>{1, 0, 2, 0, 3, 0}));

    const Decoded bits = decode(read_pbm, bytes_of("P4 9 2\n", {0x00, 0x00, 0x00}));
    ASSERT_EQ(bits.status, 0);
    EXPECT_EQ(bits.picture.at(0, 8, 0), 255);
    EXPECT_EQ(bits.picture.at(0, 0, 1), 255);
    EXPECT_EQ(bits.picture.at(0, 8, 1), 0);

    // Every cut of a file either fails in the header or reads with zeros, never past the end.
    const std::vector<uint8_t> file = bytes_of("P6\n# c\n3 2\n65535\n", std::vector<uint8_t>(36, 0xFF));
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        const std::vector<uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        for (Reader reader : {read_pbm, read_pgm, read_ppm})
            decode(reader, part);
    }
    // A few header bytes may not make the reader allocate gigabytes of zeros.
    EXPECT_EQ(decode(read_ppm, bytes_of("P6 60000 60000 255\n", {1})).status, -1);
}

TEST(Pnm, WrittenFilesAreByteExact)
{
    const Planar p{3, 1, {100, 0, 255, /* green */ 150, 0, 255, /* blue */ 160, 0, 255}};
    const std::string comment = "# Created by Veltrano Tessaro image library\n";
    EXPECT_EQ(encode(write_ppm, p), bytes_of("P6\n" + comment + "3 1\n255\n", {100, 150, 160, 0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(encode(write_pgm, p), bytes_of("P5\n" + comment + "3 1\n255\n", {136, 0, 255}));
    // Gray 136 is white, 0 black, 255 white; padding bits are 0.
    EXPECT_EQ(encode(write_pbm, p), bytes_of("P4\n" + comment + "3 1\n", {0b01000000}));

    Planar darker = p;
    darker.planes[6] = 100; // gray 116: black
    EXPECT_EQ(encode(write_pbm, darker).back(), 0b11000000);

    const Planar ten = gray_picture(10, 1, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(encode(write_pbm, ten), bytes_of("P4\n" + comment + "10 1\n", {0xFF, 0xC0}));
}

TEST(Pnm, WrittenFilesReadBackAndOpenInImageMagick)
{
    const Planar colour = test_picture(13, 5), gray = test_picture(13, 5, true);
    const Decoded ppm = decode(read_ppm, encode(write_ppm, colour));
    EXPECT_TRUE(same_picture(ppm.picture, colour));
    const Decoded pgm = decode(read_pgm, encode(write_pgm, gray));
    EXPECT_TRUE(same_picture(pgm.picture, gray));
    Planar black_white = gray;
    for (auto &v : black_white.planes)
        v = v < 128 ? 0 : 255;
    const Decoded pbm = decode(read_pbm, encode(write_pbm, gray));
    EXPECT_TRUE(same_picture(pbm.picture, black_white));

    REQUIRE_TOOL("convert-im6.q16");
    TempDir dir;
    const struct {
        const char *name;
        Writer writer;
        const Planar &expected;
    } files[] = {{"a.ppm", write_ppm, colour}, {"a.pgm", write_pgm, gray}, {"a.pbm", write_pbm, black_white}};
    for (const auto &f : files) {
        write_bytes(dir.file(f.name), encode(f.writer, f.name[2] == 'b' ? gray : f.expected));
        Planar theirs;
        ASSERT_TRUE(decode_with_imagemagick(dir.file(f.name), 13, 5, theirs)) << f.name;
        EXPECT_TRUE(same_picture(theirs, f.expected)) << f.name;
    }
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
