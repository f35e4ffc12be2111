// IFF ILBM reading: netpbm's files of 1 to 8 bit planes against its own decoding, and hand-made
// files for the chunk rules, ByteRun1 coding, masking and errors.
#include <gtest/gtest.h>

#include "formats/iff_ilbm.h"
#include "reader_test_support.h"

using namespace readertest;

namespace {

// One chunk as make_iff() writes it. The data is given without a pad byte, which is added there
// when the length is odd.
struct Chunk {
    const char *id;
    std::vector<uint8_t> data;
    // 0xFFFFFFFF is taken as "not set" and so cannot be written as a false length; the tests use
    // 0xFFFFFFFE for a huge one.
    uint32_t length_field = 0xFFFFFFFF; // the data's own length unless set
};

std::vector<uint8_t> bitmap_header(int width, int height, int planes, int masking = 0, int compression = 1,
                                   int transparent = 0)
{
    std::vector<uint8_t> b;
    // The 20 bytes of a BMHD in file order, big-endian: size, a zero position, planes, masking,
    // compression and a pad byte, then the transparent index, a pixel shape of 10:11 and the page
    // size, here the same as the picture.
    put_be16(b, unsigned(width));
    put_be16(b, unsigned(height));
    put_be32(b, 0);
    put_bytes(b, {planes, masking, compression, 0});
    put_be16(b, unsigned(transparent));
    put_bytes(b, {10, 11});
    put_be16(b, unsigned(width));
    put_be16(b, unsigned(height));
    return b;
}

// Entry i of n: (10 i, 255 - i, 3 i).
std::vector<uint8_t> colour_map(int n)
{
    std::vector<uint8_t> b;
    // The masks apply to the products, so red wraps from entry 26 on. An odd n gives an odd chunk
    // length, as 5 entries make 15 bytes.
    for (int i = 0; i < n; ++i)
        put_bytes(b, {10 * i & 0xFF, 255 - i, 3 * i & 0xFF});
    return b;
}

std::vector<uint8_t> make_iff(const std::vector<Chunk> &chunks, const char *type = "ILBM")
{
    // Starts with the form type because the FORM length counts it, along with the chunks and their
    // pad bytes, but not the 8 bytes of "FORM" and the length.
    std::vector<uint8_t> body;
    put_text(body, type);
    for (const Chunk &c : chunks) {
        put_text(body, c.id);
        put_be32(body, c.length_field != 0xFFFFFFFF ? c.length_field : uint32_t(c.data.size()));
        body.insert(body.end(), c.data.begin(), c.data.end());
        // Goes by the real data size, not by the stated one, and the pad byte is not part of the
        // chunk's length.
        if (c.data.size() & 1)
            body.push_back(0);
    }
    std::vector<uint8_t> file;
    put_text(file, "FORM");
    put_be32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A 16 x 2 picture of 2 planes, rows coded literally: row 0 indices 0..3 repeating, row 1 all 3.
std::vector<uint8_t> two_plane_body()
{
    // Index x % 4: plane 0 bits 0101..., plane 1 bits 0011...
    return {0x01, 0x55, 0x55, 0x01, 0x33, 0x33, 0xFF, 0xFF, 0xFF, 0xFF};
}

} // namespace

TEST(IlbmReader, MatchesNetpbmFromOneToEightPlanes)
{
    REQUIRE_TOOL("ppmtoilbm");
    REQUIRE_TOOL("ilbmtoppm");
    testsupport::TempDir dir;
    // The planes are the fewest that can hold the colours: 5 colours need 3, since 2 planes reach
    // just 4.
    const struct { int colours; int planes; } cases[] = {{2, 1}, {5, 3}, {16, 4}, {32, 5}, {200, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours");
        // A width of 37 is not a multiple of 16, so plane rows are padded to 6 bytes and the
        // padding bits must not show up as pixels.
        write_ppm(dir.path() / "source.ppm", pattern(37, 11, c.colours));
        ASSERT_TRUE(run("ppmtoilbm -maxplanes 8 " + dir.file("source.ppm") + " > " + dir.file("t.iff")));
        ASSERT_TRUE(run("ilbmtoppm " + dir.file("t.iff") + " > " + dir.file("t.ppm")));
        const std::vector<uint8_t> bytes = testsupport::read_bytes(dir.path() / "t.iff");
        // Byte 28 is the plane count: 12 bytes of FORM header, 8 of chunk header and 8 into the
        // BMHD. It makes sure the file really tests the depth in the table.
        ASSERT_EQ(bytes[0x1C], c.planes);
        Decoded d(decode_iff_ilbm, bytes);
        ASSERT_EQ(d.code, IMG_NO_ERROR);
        EXPECT_EQ(d.rgb(), read_pnm(dir.path() / "t.ppm"));
    }
}

TEST(IlbmReader, InterleavedPlanesAndChunkRules)
{
    const std::vector<uint8_t> header = bitmap_header(16, 2, 2);
    // Colour cycling and Amiga mode chunks are passed over; an odd CMAP length has a pad byte.
    const std::vector<uint8_t> file = make_iff({{"BMHD", header}, {"CAMG", {0, 0, 0x80, 0}}, {"CRNG", {1, 2, 3}},
                                                {"CMAP", colour_map(5)}, {"BODY", two_plane_body()}});
    Decoded d(decode_iff_ilbm, file);
    ASSERT_EQ(d.code, IMG_NO_ERROR);
    // The count follows the CMAP, though two planes can reach no more than entries 0 to 3.
    EXPECT_EQ(d.image.palette_count, 5);
    for (uint32_t x = 0; x < 16; ++x) {
        // Plane 0 gives the low bit and plane 1 the next. At x = 2 the byte 0x55 has a 0 and 0x33
        // has a 1, so the index is 2.
        EXPECT_EQ(d.index(x, 0), x % 4) << x;
        EXPECT_EQ(d.index(x, 1), 3) << x;
    }
    // The map is stored blue first, and entries are palette_entry_size bytes apart. Entry 3 was
    // written as red 30, green 252, blue 9.
    const uint8_t *entry = d.image.palette + 3 * d.image.palette_entry_size;
    EXPECT_EQ(entry[0], 9);   // blue
    EXPECT_EQ(entry[1], 252); // green
    EXPECT_EQ(entry[2], 30);  // red

    // A mask plane after each row's bit planes carries no colour.
    const std::vector<uint8_t> masked = make_iff({{"BMHD", bitmap_header(16, 1, 1, 1)}, {"CMAP", colour_map(2)},
                                                  {"BODY", {0x01, 0xF0, 0x0F, 0x01, 0xFF, 0xFF}}});
    // F0 0F is the picture, and the second pair of bytes, all ones, is the mask. Reading the mask
    // as a picture row would set all 16 pixels.
    Decoded m(decode_iff_ilbm, masked);
    ASSERT_EQ(m.code, IMG_NO_ERROR);
    for (uint32_t x = 0; x < 16; ++x)
        EXPECT_EQ(m.index(x, 0), (x < 4 || (x >= 12)) ? 1 : 0) << x;
}

TEST(IlbmReader, ByteRunRows)
{
    // 32 pixels of 1 plane: 4 bytes per plane row.
    const struct { std::vector<uint8_t> body; std::vector<uint8_t> row; int code; } cases[] = {
        {{0xFD, 0x05}, {5, 5, 5, 5}, IMG_NO_ERROR},
        {{0x02, 0x01, 0x02, 0x03, 0x00, 0x04}, {1, 2, 3, 4}, IMG_NO_ERROR},
        {{0x00, 0xAA, 0xFB, 0xBB}, {0xAA, 0xBB, 0xBB, 0xBB}, IMG_NO_ERROR},       // repeat cut at the row's end
        {{0x80, 0xFD, 0x05}, {5, 5, 5, 5}, IMG_NO_ERROR},                         // -128 does nothing
        {{0x04, 1, 2, 3, 4, 5}, {}, IMG_ERR_CORRUPT_FILE},                        // literal past the end
        {{0xFD, 0x05, 0x00}, {}, IMG_ERR_CORRUPT_FILE},                           // body longer than its rows
        {{0x01, 0x05, 0x06}, {}, IMG_ERR_CORRUPT_FILE},                           // body shorter than its rows
    };
    // A control byte n up to 127 copies n + 1 bytes, and a negative one repeats the next byte 1 -
    // n times: 0xFD is -3 and gives 4 copies. 0xFB asks for 6 where 3 fit and is cut, while a
    // literal that runs over the row is an error.
    for (const auto &c : cases) {
        Decoded d(decode_iff_ilbm, make_iff({{"BMHD", bitmap_header(32, 1, 1)}, {"CMAP", colour_map(2)}, {"BODY", c.body}}));
        ASSERT_EQ(d.code, c.code);
        // The failing cases have no row to compare with.
        if (c.code != IMG_NO_ERROR)
            continue;
        // The leftmost pixel is the highest bit: for the byte 5, pixels 5 and 7 are set.
        for (uint32_t x = 0; x < 32; ++x)
            EXPECT_EQ(d.index(x, 0), (c.row[x / 8] >> (7 - x % 8)) & 1) << x;
    }
}

TEST(IlbmReader, MaskingTwoMakesTheTransparentColour)
{
    // Masking 2 names a transparent index and adds no mask plane, so the same body fits as without
    // masking.
    Decoded d(decode_iff_ilbm, make_iff({{"BMHD", bitmap_header(16, 2, 2, 2, 1, 0)}, {"CMAP", colour_map(4)},
                                         {"BODY", two_plane_body()}}));
    ASSERT_EQ(d.code, IMG_NO_ERROR);
    EXPECT_EQ(d.image.transparent_index, 0);
    raster_image direct;
    raster_image_init(&direct);
    ASSERT_EQ(expand_to_truecolor(&d.image, &direct), IMG_NO_ERROR);
    ASSERT_EQ(direct.bits_per_pixel, 32);
    // Alpha is the fourth byte of a pixel. The top row, with its indices 0 to 3, is found one
    // row_bytes in, because the rows are stored bottom first; the bottom row has index 3
    // throughout.
    for (uint32_t x = 0; x < 16; ++x)
        EXPECT_EQ(direct.pixels[direct.row_bytes + 4 * x + 3], x % 4 == 0 ? 0 : 255) << x;
    raster_image_free(&direct);
}

TEST(IlbmReader, BadInput)
{
    const std::vector<uint8_t> good = make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", colour_map(4)},
                                                {"BODY", two_plane_body()}});
    // The whole file must decode, or the failures of its shortened copies would prove nothing.
    ASSERT_EQ(Decoded(decode_iff_ilbm, good).code, IMG_NO_ERROR);
    expect_every_truncation_fails(decode_iff_ilbm, good, IMG_ERR_FILE_READ);

    const std::vector<uint8_t> cmap = colour_map(4), body = two_plane_body();
    // Features that are not supported give IMG_ERR_FORMAT_OPTION and broken structure gives
    // IMG_ERR_CORRUPT_FILE. Chunks outside the known set, such as ANNO, are refused and not passed
    // over like CRNG.
    const struct { const char *name; std::vector<uint8_t> file; int code; } cases[] = {
        {"chunky PBM form", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", cmap}, {"BODY", body}}, "PBM "),
         IMG_ERR_CORRUPT_FILE},
        {"annotation chunk", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"ANNO", {'h', 'i'}}, {"CMAP", cmap}, {"BODY", body}}),
         IMG_ERR_CORRUPT_FILE},
        {"9 planes", make_iff({{"BMHD", bitmap_header(16, 2, 9)}, {"CMAP", cmap}, {"BODY", body}}), IMG_ERR_FORMAT_OPTION},
        {"uncompressed", make_iff({{"BMHD", bitmap_header(16, 2, 2, 0, 0)}, {"CMAP", cmap}, {"BODY", body}}),
         IMG_ERR_FORMAT_OPTION},
        {"compression 2", make_iff({{"BMHD", bitmap_header(16, 2, 2, 0, 2)}, {"CMAP", cmap}, {"BODY", body}}),
         IMG_ERR_FORMAT_OPTION},
        {"body before colour map", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"BODY", body}}), IMG_ERR_CORRUPT_FILE},
        {"no body", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", cmap}}), IMG_ERR_CORRUPT_FILE},
        {"empty body", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", cmap}, {"BODY", {}}}), IMG_ERR_CORRUPT_FILE},
        {"short bitmap header", make_iff({{"BMHD", {0, 16, 0, 2}}, {"CMAP", cmap}, {"BODY", body}}), IMG_ERR_CORRUPT_FILE},
        {"chunk length 2^32 - 1", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CRNG", {1, 2}, 0xFFFFFFFF - 1}}),
         IMG_ERR_FILE_READ},
        {"body length 2^32 - 1", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", cmap}, {"BODY", body, 0xFFFFFFFE}}),
         IMG_ERR_CORRUPT_FILE},
        {"65535 x 65535", make_iff({{"BMHD", bitmap_header(65535, 65535, 8)}, {"CMAP", cmap}, {"BODY", body}}),
         IMG_ERR_FILE_READ},
    };
    for (const auto &c : cases) {
        Decoded d(decode_iff_ilbm, c.file);
        EXPECT_EQ(d.code, c.code) << c.name;
        // No pixels may be left behind after an error, whichever stage it came from.
        EXPECT_EQ(d.image.pixels, nullptr) << c.name;
    }

    raster_image image;
    raster_image_init(&image);
    EXPECT_EQ(read_iff_ilbm("/nonexistent/missing.iff", &image), IMG_ERR_FILE_OPEN);
}

TEST(IlbmReader, ThroughTheReadEntry)
{
    testsupport::TempDir dir;
    // Two pixels still take 2 bytes per plane row. The first bits are 01 in plane 0 and 11 in
    // plane 1, so the indices are 2 and 3, whose colours are expected below with red first.
    testsupport::write_bytes(dir.path() / "deluxe.iff",
                             make_iff({{"BMHD", bitmap_header(2, 1, 2)}, {"CMAP", colour_map(4)}, {"BODY", {0x01, 0x40, 0x00, 0x01, 0xC0, 0x00}}}));
    EXPECT_EQ(read_through_entry(dir.file("deluxe.iff")), (Rgb{2, 1, {20, 253, 6, 30, 252, 9}}));
}
