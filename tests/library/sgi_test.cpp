// SGI image reading and writing.
#include <gtest/gtest.h>

#include <cstring>

#include "arcvane/imaging.h"
#include "core/format_rows.h"
#include "formats/sgi.h"
#include "image_oracles.h"
#include "reader_test_support.h"

using namespace testsupport;

namespace {

struct SgiFields {
    uint16_t magic = 474;
    uint8_t storage = 0;
    uint8_t bytes_per_channel = 1;
    uint16_t dimension = 3;
    uint16_t width = 1;
    uint16_t height = 1;
    uint16_t channels = 1;
    uint32_t colour_map = 0;
};

void put16(std::vector<uint8_t> &b, size_t at, unsigned v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

std::vector<uint8_t> sgi(const SgiFields &f, const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> b(512, 0);
    put16(b, 0, f.magic);
    b[2] = f.storage;
    b[3] = f.bytes_per_channel;
    put16(b, 4, f.dimension);
    put16(b, 6, f.width);
    put16(b, 8, f.height);
    put16(b, 10, f.channels);
    put32(b, 104, f.colour_map);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A run-length file of one channel whose rows are given as packet bytes.
std::vector<uint8_t> sgi_rle(uint16_t width, const std::vector<std::vector<uint8_t>> &rows)
{
    const size_t tables = 8 * rows.size();
    std::vector<uint8_t> body(tables, 0);
    uint32_t offset = uint32_t(512 + tables);
    for (size_t r = 0; r < rows.size(); ++r) {
        put32(body, 4 * r, offset);
        put32(body, 4 * (rows.size() + r), uint32_t(rows[r].size()));
        body.insert(body.end(), rows[r].begin(), rows[r].end());
        offset += uint32_t(rows[r].size());
    }
    return sgi({.storage = 1, .width = width, .height = uint16_t(rows.size()), .channels = 1}, body);
}

using arcvane::StatusCode;
using Decoded = readertest::DecodedImage;

Decoded decode(const std::vector<uint8_t> &bytes) { return Decoded(arcvane::decode_sgi, bytes); }

std::vector<uint8_t> row(const arcvane::Image &image, int y)
{
    const uint8_t *p = image.pixels.data() + size_t(y) * image.row_bytes();
    return {p, p + image.row_bytes()};
}

// The C interface's output for a planar picture, as the caller gets it.
std::vector<uint8_t> written_by_entry(const Planar &picture, const std::string &file)
{
    EXPECT_EQ(write_image_file(file.c_str(), IMG_FORMAT_SGI, picture.width, picture.height, picture.planes.data()), 1);
    return read_bytes(file);
}

arcvane::EncodeOptions as_colour()
{
    arcvane::EncodeOptions options;
    options.keep_gray = false;
    return options;
}

} // namespace

TEST(Sgi, FilesWrittenByImageMagickAndNetpbmReadExactly)
{
    const struct {
        const char *tool;
        std::string command; // {in} and {out} are replaced
        bool gray;
        uint8_t storage;
        uint16_t channels;
    } cases[] = {
        {"convert-im6.q16", "convert-im6.q16 {in} -depth 8 -compress None sgi:{out}", false, 0, 3},
        {"convert-im6.q16", "convert-im6.q16 {in} -depth 8 -compress None -type Grayscale sgi:{out}", true, 0, 1},
        {"convert-im6.q16", "convert-im6.q16 {in} -depth 8 -compress RLE sgi:{out}", false, 1, 3},
        {"pnmtosgi", "pnmtosgi -rle {in} > {out}", false, 1, 3},
        {"pnmtosgi", "pnmtosgi -rle {in} > {out}", true, 1, 1},
        {"pnmtosgi", "pnmtosgi -verbatim {in} > {out}", false, 0, 3},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command + (c.gray ? " (gray)" : ""));
        if (!readertest::have_tool(c.tool)) {
            std::printf("%s is not installed; skipping its case\n", c.tool);
            continue;
        }
        const Planar picture = test_picture(43, 21, c.gray);
        write_bytes(dir.file("in.pnm"), ppm_file(picture, c.gray));
        std::string command = c.command;
        command.replace(command.find("{in}"), 4, shell_quoted(dir.file("in.pnm")));
        command.replace(command.find("{out}"), 5, shell_quoted(dir.file("out.rgb")));
        ASSERT_TRUE(readertest::run(command));
        const std::vector<uint8_t> bytes = read_bytes(dir.file("out.rgb"));
        ASSERT_GE(bytes.size(), 512u);
        ASSERT_EQ(bytes[2], c.storage);
        ASSERT_EQ(bytes[11], c.channels);
        EXPECT_TRUE(same_picture(read_with_library(dir.file("out.rgb")), picture));
    }
}

TEST(Sgi, WrittenFilesAreReadByImageMagickNetpbmAndBack)
{
    const Planar picture = test_picture(41, 19);
    TempDir dir;
    const std::string out = dir.file("ours.rgb");
    written_by_entry(picture, out);
    EXPECT_TRUE(same_picture(read_with_library(out), picture));
    if (readertest::have_tool("sgitopnm")) {
        Planar netpbm;
        ASSERT_TRUE(decode_with_netpbm("sgitopnm", out, netpbm));
        EXPECT_TRUE(same_picture(netpbm, picture));
    }
    REQUIRE_TOOL("convert-im6.q16");
    Planar imagemagick;
    ASSERT_TRUE(decode_with_imagemagick(out, 41, 19, imagemagick));
    EXPECT_TRUE(same_picture(imagemagick, picture));
}

TEST(Sgi, WrittenHeaderAndSize)
{
    TempDir dir;
    const std::string out = dir.file("two.rgb");
    const std::vector<uint8_t> bytes = written_by_entry(test_picture(2, 2), out);
    ASSERT_EQ(bytes.size(), 512u + 12);
    const std::vector<uint8_t> header_start = {0x01, 0xDA, 0, 1, 0, 3, 0, 2, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 255};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), header_start);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + 24)), out.substr(0, 79));
    EXPECT_EQ(bytes[103], 0);
}

// The stored verbatim fixture is what the encoder writes for its picture, byte for byte; the C
// interface's file differs only by the name in the header (a gray picture is written as colour there).
TEST(Sgi, EncoderAndWriteEntryReproduceTheStoredFile)
{
    const std::vector<uint8_t> stored = read_bytes(std::string(ARCVANE_FIXTURE_DIR) + "/formats/verbatim.rgb");
    const Decoded d = decode(stored);
    ASSERT_TRUE(d.status.ok()) << d.status.message;
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(arcvane::encode_sgi(d.image, {}, encoded).ok());
    EXPECT_EQ(encoded, stored);

    const Planar planes = planar_of(d.image);
    TempDir dir;
    const std::string out = dir.file("again.rgb");
    std::vector<uint8_t> named = stored;
    std::strncpy(reinterpret_cast<char *>(named.data() + 24), out.c_str(), 79);
    EXPECT_EQ(written_by_entry(planes, out), named);

    // Gray is kept where the options keep it, spread to three planes where they do not.
    arcvane::Image gray = readertest::make_image(2, 1, {5, 9});
    ASSERT_TRUE(arcvane::encode_sgi(gray, {}, encoded).ok());
    EXPECT_EQ(encoded[5], 2);
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin() + 512, encoded.end()), (std::vector<uint8_t>{5, 9}));
    ASSERT_TRUE(arcvane::encode_sgi(gray, as_colour(), encoded).ok());
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin() + 512, encoded.end()), (std::vector<uint8_t>{5, 9, 5, 9, 5, 9}));
}

TEST(Sgi, RunLengthRowsDecodePacketByPacket)
{
    const Decoded d = decode(sgi_rle(5, {{0x03, 0x41, 0x82, 0x10, 0x20, 0x00}}));
    ASSERT_TRUE(d.status.ok());
    EXPECT_EQ(row(d.image, 0), (std::vector<uint8_t>{0x41, 0x41, 0x41, 0x10, 0x20}));

    // Runs longer than the row stop at its end; a short row leaves the rest 0. Rows are stored
    // bottom first.
    const Decoded clipped = decode(sgi_rle(3, {{0x7F, 9, 0x00}, {0x81, 5, 0x00}}));
    ASSERT_TRUE(clipped.status.ok());
    EXPECT_EQ(row(clipped.image, 1), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(row(clipped.image, 0), (std::vector<uint8_t>{5, 0, 0}));
    EXPECT_TRUE(clipped.image.warnings.empty());
}

TEST(Sgi, RunLengthRowsWithoutEndCountAreRefused)
{
    const std::vector<std::vector<uint8_t>> rows[] = {
        {{0x03, 0x41, 0x82, 0x10, 0x20}}, // last byte is not a zero count
        {{0x85, 1, 2}},                   // literal run longer than the row's data
        {{0x03}},                         // repeat without its value
        {{}},                             // empty row
    };
    for (const auto &r : rows) {
        const Decoded d = decode(sgi_rle(5, r));
        EXPECT_EQ(d.code(), StatusCode::corrupt);
        EXPECT_TRUE(d.image.pixels.empty());
    }
}

TEST(Sgi, UnsupportedHeadersAreRefused)
{
    const SgiFields cases[] = {{.bytes_per_channel = 2}, {.colour_map = 1}, {.magic = 0x01DB}, {.channels = 5}};
    for (const auto &f : cases)
        EXPECT_EQ(decode(sgi(f, std::vector<uint8_t>(5, 1))).code(), StatusCode::unsupported);
    EXPECT_EQ(decode(sgi({.width = 0}, {1})).code(), StatusCode::too_large);
}

TEST(Sgi, ChannelCountsGiveGrayOrColourWithoutAlpha)
{
    const Decoded gray = decode(sgi({.width = 2, .height = 1, .channels = 1}, {7, 200}));
    ASSERT_TRUE(gray.status.ok());
    EXPECT_EQ(gray.image.channels, 1);
    EXPECT_EQ(gray.image.pixels, (std::vector<uint8_t>{7, 200}));

    // Dimension 1 is a single row whatever the height field says.
    const Decoded line = decode(sgi({.dimension = 1, .width = 2, .height = 9, .channels = 1}, {1, 2}));
    ASSERT_TRUE(line.status.ok());
    EXPECT_EQ(line.image.height, 1);

    // Alpha is dropped: four channels give red, green, blue; gray and alpha give gray.
    const Decoded rgba = decode(sgi({.width = 1, .height = 1, .channels = 4}, {10, 20, 30, 40}));
    ASSERT_TRUE(rgba.status.ok());
    EXPECT_EQ(rgba.image.pixels, (std::vector<uint8_t>{10, 20, 30}));
    const Decoded gray_alpha = decode(sgi({.width = 1, .height = 1, .channels = 2}, {50, 60}));
    ASSERT_TRUE(gray_alpha.status.ok());
    EXPECT_EQ(gray_alpha.image.channels, 1);
    EXPECT_EQ(gray_alpha.image.pixels, (std::vector<uint8_t>{50}));
}

// Cut points over the whole file (the table test over formats shows the rows kept): a cut in the
// header or before any row fails as truncated, a later one keeps the rows it holds with a warning.
TEST(Sgi, EveryCutFailsAsTruncatedOrKeepsItsRowsWithAWarning)
{
    const std::vector<uint8_t> files[] = {
        sgi({.width = 2, .height = 2, .channels = 3}, std::vector<uint8_t>(12, 4)),
        sgi_rle(4, {{0x84, 1, 2, 3, 4, 0x00}, {0x04, 9, 0x00}}),
    };
    for (const auto &file : files) {
        ASSERT_TRUE(decode(file).status.ok());
        for (size_t cut = 0; cut < file.size(); ++cut) {
            const Decoded d = decode(std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(cut)));
            if (d.status.ok()) {
                EXPECT_TRUE(d.image.damaged()) << "cut at " << cut;
                EXPECT_EQ(d.image.width * d.image.height, d.image.width == 4 ? 8 : 4);
            } else {
                EXPECT_EQ(d.code(), StatusCode::truncated) << "cut at " << cut;
                EXPECT_TRUE(d.image.pixels.empty());
            }
        }
    }
}

TEST(Sgi, BadOffsetsAndHugeSizesFailAsTruncated)
{
    std::vector<uint8_t> file = sgi_rle(4, {{0x84, 1, 2, 3, 4, 0x00}});
    put32(file, 512, 0xFFFFFFF0u); // row start far past the end
    EXPECT_EQ(decode(file).code(), StatusCode::truncated);
    put32(file, 512, 520);
    put32(file, 516, 0xFFFFFFFFu); // row length past the end, but the row ends within the file
    const Decoded whole = decode(file);
    ASSERT_TRUE(whole.status.ok());
    EXPECT_EQ(row(whole.image, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(whole.image.warnings.empty());

    EXPECT_EQ(decode(sgi({.width = 65535, .height = 65535, .channels = 4}, {1, 2, 3})).code(), StatusCode::truncated);
    EXPECT_EQ(decode(sgi({.storage = 1, .width = 65535, .height = 65535, .channels = 4}, {1, 2, 3})).code(),
              StatusCode::truncated);
    // Within the data but above the caller's bound.
    const std::vector<uint8_t> wide = sgi({.width = 100, .height = 1}, std::vector<uint8_t>(100, 1));
    EXPECT_EQ(readertest::DecodedImage(arcvane::decode_sgi, wide, {.max_pixels = 99}).code(), StatusCode::too_large);
}

TEST(Sgi, WriteEntryReportsAFolderThatCannotBeWritten)
{
    TempDir dir;
    const Planar picture = test_picture(2, 2);
    EXPECT_EQ(write_image_file(dir.file("no/such/folder/x.rgb").c_str(), IMG_FORMAT_SGI, 2, 2, picture.planes.data()),
              IMG_WRITE_FAILED);
    EXPECT_EQ(get_last_error(), IMG_ERR_FILE_OPEN);
}
