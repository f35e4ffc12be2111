// IFF ILBM reading: netpbm's files of 1 to 8 bit planes against its own decoding, and hand-made
// files for the chunk rules, ByteRun1 coding, masking and errors. Cut files:
// truncated_palette_readers_test.cpp.
#include <gtest/gtest.h>

#include "formats/iff_ilbm.h"
#include "reader_test_support.h"

using namespace readertest;
using arcvane::decode_iff_ilbm;
using arcvane::StatusCode;

namespace {

// One chunk for make_iff to write. The id is put down as it stands and data is the payload without
// its pad byte. length_field lets a test announce a length the payload does not have; 0xFFFFFFFF
// means unset, so 0xFFFFFFFE is the largest length that can be forced.
struct Chunk {
    const char *id;
    std::vector<uint8_t> data;
    uint32_t length_field = 0xFFFFFFFF; // the data's own length unless set
};

// Builds the 20 bytes of a BMHD chunk. The defaults describe an unmasked, ByteRun1 coded picture,
// so a test names only the fields it is about. The width and height are repeated at the end as the
// page size.
std::vector<uint8_t> bitmap_header(int width, int height, int planes, int masking = 0, int compression = 1,
                                   int transparent = 0)
{
    std::vector<uint8_t> b;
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
    for (int i = 0; i < n; ++i)
        put_bytes(b, {10 * i & 0xFF, 255 - i, 3 * i & 0xFF});
    return b;
}

// Joins the chunks in the given order into a FORM file. Nothing is checked or sorted, so tests can
// leave chunks out, misorder them or give them wrong lengths.
std::vector<uint8_t> make_iff(const std::vector<Chunk> &chunks, const char *type = "ILBM")
{
    std::vector<uint8_t> body;
    put_text(body, type);
    for (const Chunk &c : chunks) {
        put_text(body, c.id);
        // A forced length changes this field alone; the payload below is still written in full.
        put_be32(body, c.length_field != 0xFFFFFFFF ? c.length_field : uint32_t(c.data.size()));
        body.insert(body.end(), c.data.begin(), c.data.end());
        // Chunks start at even offsets, and the pad byte is not counted in the chunk's own length:
        // a CRNG of 3 bytes says 3 but takes up 4.
        if (c.data.size() & 1)
            body.push_back(0);
    }
    std::vector<uint8_t> file;
    put_text(file, "FORM");
    // The FORM length covers the type, the chunk headers, the payloads and the pad bytes, but not
    // the 8 bytes of FORM and the length itself.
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

// The colour colour_map gives index i.
std::vector<uint8_t> colour_of(int i) { return {uint8_t(10 * i), uint8_t(255 - i), uint8_t(3 * i)}; }

} // namespace

TEST(IlbmReader, MatchesNetpbmFromOneToEightPlanes)
{
    REQUIRE_TOOL("ppmtoilbm");
    REQUIRE_TOOL("ilbmtoppm");
    testsupport::TempDir dir;
    // The plane count is the smallest that can number the colours: 5 colours need 3 planes, since
    // 2 planes stop at 4, and 200 need 8.
    const struct { int colours; int planes; const char *options; } cases[] = {
        {2, 1, ""}, {5, 3, ""}, {16, 4, ""}, {32, 5, ""}, {200, 8, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours " + c.options);
        // A width of 37 is no multiple of 16, so each plane row is padded to 48 bits (6 bytes) and
        // the reader has to drop the last 11 bits.
        write_ppm(dir.path() / "source.ppm", pattern(37, 11, c.colours));
        ASSERT_TRUE(run("ppmtoilbm -maxplanes 8 " + std::string(c.options) + " " + dir.file("source.ppm") + " > " + dir.file("t.iff")));
        ASSERT_TRUE(run("ilbmtoppm " + dir.file("t.iff") + " > " + dir.file("t.ppm")));
        const std::vector<uint8_t> bytes = testsupport::read_bytes(dir.path() / "t.iff");
        // Checks that the tool made the plane count this case is for. The FORM header takes 12
        // bytes and the BMHD chunk header 8, and the count is byte 8 of the payload: 12 + 8 + 8 =
        // 0x1C.
        ASSERT_EQ(bytes[0x1C], c.planes);
        DecodedImage d(decode_iff_ilbm, bytes);
        ASSERT_TRUE(d.status) << d.status.message;
        EXPECT_TRUE(d.image.warnings.empty());
        EXPECT_EQ(d.rgb(), read_pnm(dir.path() / "t.ppm"));
    }
}

TEST(IlbmReader, InterleavedPlanesAndChunkRules)
{
    const std::vector<uint8_t> header = bitmap_header(16, 2, 2);
    // Colour cycling and Amiga mode chunks are passed over; an odd CMAP length has a pad byte.
    const std::vector<uint8_t> file = make_iff({{"BMHD", header}, {"CAMG", {0, 0, 0x80, 0}}, {"CRNG", {1, 2, 3}},
                                                {"CMAP", colour_map(5)}, {"BODY", two_plane_body()}});
    DecodedImage d(decode_iff_ilbm, file);
    ASSERT_TRUE(d.status) << d.status.message;
    // The first plane holds the lowest bit of the index. Pixel 2 of row 0 has 0 in plane 0 (0x55)
    // and 1 in plane 1 (0x33), which gives index 2.
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(d.at(x, 0), colour_of(x % 4)) << x;
        EXPECT_EQ(d.at(x, 1), colour_of(3)) << x;
    }

    // A mask plane after each row's bit planes carries no colour; an index past the colour map shows
    // black.
    const std::vector<uint8_t> masked = make_iff({{"BMHD", bitmap_header(16, 1, 1, 1)}, {"CMAP", colour_map(1)},
                                                  {"BODY", {0x01, 0xF0, 0x0F, 0x01, 0xFF, 0xFF}}});
    DecodedImage m(decode_iff_ilbm, masked);
    ASSERT_TRUE(m.status) << m.status.message;
    // The bits F0 0F give index 1 to pixels 0 to 3 and 12 to 15, and the map holds index 0 only,
    // so those are black. Were the mask row FF FF taken for picture data, the body would not fit
    // its single row.
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(m.at(x, 0), (x < 4 || x >= 12) ? std::vector<uint8_t>(3, 0) : colour_of(0)) << x;

    // Planes stored as they are (no compression) are not read.
    DecodedImage stored(decode_iff_ilbm, make_iff({{"BMHD", bitmap_header(16, 2, 2, 0, 0)}, {"CMAP", colour_map(5)},
                                                    {"BODY", {0x55, 0x55, 0x33, 0x33, 0xFF, 0xFF, 0xFF, 0xFF}}}));
    EXPECT_EQ(stored.status.code, arcvane::StatusCode::unsupported) << stored.status.message;
}

// A control byte of 0 to 127 copies the next n + 1 bytes, and a negative one repeats the next byte
// 1 - n times: 0xFD is -3, so 05 is written 4 times. 0xFB asks for 6 bytes where 3 are left and is
// cut, while a literal run that overshoots is an error.
TEST(IlbmReader, ByteRunRows)
{
    // 32 pixels of 1 plane: 4 bytes per plane row.
    const struct { std::vector<uint8_t> body; std::vector<uint8_t> row; bool ok; } cases[] = {
        {{0xFD, 0x05}, {5, 5, 5, 5}, true},
        {{0x02, 0x01, 0x02, 0x03, 0x00, 0x04}, {1, 2, 3, 4}, true},
        {{0x00, 0xAA, 0xFB, 0xBB}, {0xAA, 0xBB, 0xBB, 0xBB}, true},       // repeat cut at the row's end
        {{0x80, 0xFD, 0x05}, {5, 5, 5, 5}, true},                         // -128 does nothing
        {{0x04, 1, 2, 3, 4, 5}, {}, false},                               // literal past the end
        {{0xFD, 0x05, 0x00}, {}, false},                                  // body longer than its rows
        {{0x01, 0x05, 0x06}, {}, false},                                  // body shorter than its rows
    };
    for (const auto &c : cases) {
        DecodedImage d(decode_iff_ilbm, make_iff({{"BMHD", bitmap_header(32, 1, 1)}, {"CMAP", colour_map(2)}, {"BODY", c.body}}));
        // Failing cases have an empty expected row, so the loop must go on before the pixels are
        // compared.
        if (!c.ok) {
            EXPECT_EQ(d.status.code, StatusCode::corrupt);
            continue;
        }
        ASSERT_TRUE(d.status) << d.status.message;
        // The leftmost pixel is the highest bit of its byte. In a byte of 5 (00000101), pixels 5
        // and 7 have index 1 and the others index 0.
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(d.at(x, 0), colour_of((c.row[x / 8] >> (7 - x % 8)) & 1)) << x;
    }
}

TEST(IlbmReader, TransparentColourShowsItsColour)
{
    // Masking 2 names a transparent colour; the alpha is dropped, so index 0 keeps its colour.
    DecodedImage d(decode_iff_ilbm, make_iff({{"BMHD", bitmap_header(16, 2, 2, 2, 1, 0)}, {"CMAP", colour_map(4)},
                                              {"BODY", two_plane_body()}}));
    ASSERT_TRUE(d.status) << d.status.message;
    EXPECT_EQ(d.at(0, 0), colour_of(0));
    EXPECT_EQ(d.at(1, 0), colour_of(1));
}

TEST(IlbmReader, GrayColourMapGivesGray)
{
    DecodedImage d(decode_iff_ilbm, make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", {0, 0, 0, 9, 9, 9, 80, 80, 80, 255, 255, 255}},
                                              {"BODY", two_plane_body()}}));
    ASSERT_TRUE(d.status) << d.status.message;
    // Every map entry has equal red, green and blue, so the picture comes out with one channel.
    // This must hold before the pixels are read below, as they are taken as one byte each.
    ASSERT_EQ(d.image.channels, 1);
    EXPECT_EQ(std::vector<uint8_t>(d.image.pixels.begin(), d.image.pixels.begin() + 5), (std::vector<uint8_t>{0, 9, 80, 255, 0}));
}

TEST(IlbmReader, BadInput)
{
    const std::vector<uint8_t> cmap = colour_map(4), body = two_plane_body();
    // The codes tell apart what the reader does not handle (9 planes, compression 2) from what
    // breaks its rules. An overlong length is truncated on a skipped chunk but corrupt on BODY.
    // The 65535 x 65535 case pairs a huge size with a 10-byte body and is refused as corrupt.
    const struct { const char *name; std::vector<uint8_t> file; StatusCode code; } cases[] = {
        {"chunky PBM form", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", cmap}, {"BODY", body}}, "PBM "),
         StatusCode::corrupt},
        {"annotation chunk", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"ANNO", {'h', 'i'}}, {"CMAP", cmap}, {"BODY", body}}),
         StatusCode::corrupt},
        {"9 planes", make_iff({{"BMHD", bitmap_header(16, 2, 9)}, {"CMAP", cmap}, {"BODY", body}}), StatusCode::unsupported},
        {"compression 2", make_iff({{"BMHD", bitmap_header(16, 2, 2, 0, 2)}, {"CMAP", cmap}, {"BODY", body}}),
         StatusCode::unsupported},
        {"body before colour map", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"BODY", body}}), StatusCode::corrupt},
        {"no body", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", cmap}}), StatusCode::corrupt},
        {"empty body", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", cmap}, {"BODY", {}}}), StatusCode::corrupt},
        {"empty picture", make_iff({{"BMHD", bitmap_header(0, 2, 2)}, {"CMAP", cmap}, {"BODY", body}}), StatusCode::too_large},
        {"short bitmap header", make_iff({{"BMHD", {0, 16, 0, 2}}, {"CMAP", cmap}, {"BODY", body}}), StatusCode::corrupt},
        {"chunk length 2^32 - 1", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CRNG", {1, 2}, 0xFFFFFFFF - 1}}),
         StatusCode::truncated},
        {"body length 2^32 - 1", make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", cmap}, {"BODY", body, 0xFFFFFFFE}}),
         StatusCode::corrupt},
        {"65535 x 65535", make_iff({{"BMHD", bitmap_header(65535, 65535, 8)}, {"CMAP", cmap}, {"BODY", body}}),
         StatusCode::corrupt},
    };
    for (const auto &c : cases) {
        DecodedImage d(decode_iff_ilbm, c.file);
        EXPECT_EQ(d.status.code, c.code) << c.name << ": " << d.status.message;
        EXPECT_FALSE(d.status.message.empty()) << c.name;
        // A failed decode leaves no pixels behind, so a caller cannot take a partial picture for a
        // whole one.
        EXPECT_TRUE(d.image.pixels.empty()) << c.name;
    }

    // The caller's bound on pixels is kept before anything is allocated.
    arcvane::DecodeOptions bounded;
    // The picture has 16 x 2 = 32 pixels, one more than this bound.
    bounded.max_pixels = 31;
    EXPECT_EQ(DecodedImage(decode_iff_ilbm, make_iff({{"BMHD", bitmap_header(16, 2, 2)}, {"CMAP", cmap}, {"BODY", body}}),
                           bounded).status.code, StatusCode::too_large);
}

// Two pixels still take a 16-bit row in each plane. Plane 0 is 0x40 (bits 01) and plane 1 is 0xC0
// (bits 11), so the indices are 2 and 3, which colour_map turns into (20, 253, 6) and (30, 252,
// 9).
TEST(IlbmReader, ThroughTheReadEntry)
{
    testsupport::TempDir dir;
    testsupport::write_bytes(dir.path() / "deluxe.iff",
                             make_iff({{"BMHD", bitmap_header(2, 1, 2)}, {"CMAP", colour_map(4)}, {"BODY", {0x01, 0x40, 0x00, 0x01, 0xC0, 0x00}}}));
    EXPECT_EQ(read_through_entry(dir.file("deluxe.iff")), (Rgb{2, 1, {20, 253, 6, 30, 252, 9}}));
}
