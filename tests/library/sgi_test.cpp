// SGI image reading and writing.
#include <gtest/gtest.h>

#include <cstring>

#include "core/raster_image.h"
#include "formats/sgi.h"
#include "image_oracles.h"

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

int decode(const std::vector<uint8_t> &bytes, Record &r) { return decode_sgi(bytes.data(), bytes.size(), &r.image); }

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
    Record r;
    fill_record(picture, r);
    TempDir dir;
    const std::string out = dir.file("ours.rgb");
    ASSERT_EQ(write_sgi_rgb(out.c_str(), &r.image), IMG_NO_ERROR);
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
    Record r;
    fill_record(test_picture(2, 2), r);
    TempDir dir;
    const std::string out = dir.file("two.rgb");
    ASSERT_EQ(write_sgi_rgb(out.c_str(), &r.image), IMG_NO_ERROR);
    const std::vector<uint8_t> bytes = read_bytes(out);
    ASSERT_EQ(bytes.size(), 512u + 12);
    const std::vector<uint8_t> header_start = {0x01, 0xDA, 0, 1, 0, 3, 0, 2, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 255};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), header_start);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + 24)), out.substr(0, 79));
    EXPECT_EQ(bytes[103], 0);
}

TEST(Sgi, RunLengthRowsDecodePacketByPacket)
{
    Record r;
    ASSERT_EQ(decode(sgi_rle(5, {{0x03, 0x41, 0x82, 0x10, 0x20, 0x00}}), r), IMG_NO_ERROR);
    EXPECT_EQ(std::vector<uint8_t>(r.row(0), r.row(0) + 5), (std::vector<uint8_t>{0x41, 0x41, 0x41, 0x10, 0x20}));

    // Runs longer than the row stop at its end; a short row leaves the rest 0.
    Record clipped;
    ASSERT_EQ(decode(sgi_rle(3, {{0x7F, 9, 0x00}, {0x81, 5, 0x00}}), clipped), IMG_NO_ERROR);
    EXPECT_EQ(std::vector<uint8_t>(clipped.row(0), clipped.row(0) + 3), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(std::vector<uint8_t>(clipped.row(1), clipped.row(1) + 3), (std::vector<uint8_t>{5, 0, 0}));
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
        Record image;
        EXPECT_EQ(decode(sgi_rle(5, r), image), IMG_ERR_FORMAT_OPTION);
        EXPECT_EQ(image.image.pixels, nullptr);
    }
}

TEST(Sgi, UnsupportedHeadersAreRefused)
{
    const SgiFields cases[] = {{.bytes_per_channel = 2}, {.colour_map = 1}, {.magic = 0x01DB}};
    for (const auto &f : cases) {
        Record r;
        EXPECT_EQ(decode(sgi(f, {1}), r), IMG_ERR_FORMAT_OPTION);
    }
    Record five;
    EXPECT_EQ(decode(sgi({.channels = 5}, std::vector<uint8_t>(5, 0)), five), IMG_ERR_BITS_PER_PIXEL);
}

TEST(Sgi, ChannelCountsGiveGrayColourAndAlphaImages)
{
    // One channel: 8-bit indices with a gray palette.
    Record gray;
    ASSERT_EQ(decode(sgi({.width = 2, .height = 1, .channels = 1}, {7, 200}), gray), IMG_NO_ERROR);
    EXPECT_EQ(gray.image.bits_per_pixel, 8);
    EXPECT_EQ(gray.row(0)[1], 200);
    ASSERT_EQ(gray.image.palette_count, 256);
    for (int i : {0, 77, 255})
        EXPECT_EQ(std::memcmp(gray.image.palette + i * gray.image.palette_entry_size,
                              std::vector<uint8_t>(3, uint8_t(i)).data(), 3),
                  0);

    // Dimension 1 is a single row whatever the height field says.
    Record line;
    ASSERT_EQ(decode(sgi({.dimension = 1, .width = 2, .height = 9, .channels = 1}, {1, 2}), line), IMG_NO_ERROR);
    EXPECT_EQ(line.image.height, 1u);

    // Four channels keep alpha in the fourth byte; gray and alpha becomes the same 32-bit layout.
    Record rgba, gray_alpha;
    ASSERT_EQ(decode(sgi({.width = 1, .height = 1, .channels = 4}, {10, 20, 30, 40}), rgba), IMG_NO_ERROR);
    EXPECT_EQ(std::memcmp(rgba.row(0), "\x1e\x14\x0a\x28", 4), 0);
    ASSERT_EQ(decode(sgi({.width = 1, .height = 1, .channels = 2}, {50, 60}), gray_alpha), IMG_NO_ERROR);
    EXPECT_EQ(gray_alpha.image.bits_per_pixel, 32);
    EXPECT_EQ(std::memcmp(gray_alpha.row(0), "\x32\x32\x32\x3c", 4), 0);
}

TEST(Sgi, EveryTruncationFailsAsAReadError)
{
    const std::vector<uint8_t> files[] = {
        sgi({.width = 2, .height = 2, .channels = 3}, std::vector<uint8_t>(12, 4)),
        sgi_rle(4, {{0x84, 1, 2, 3, 4, 0x00}, {0x04, 9, 0x00}}),
    };
    for (const auto &file : files) {
        Record whole;
        ASSERT_EQ(decode(file, whole), IMG_NO_ERROR);
        for (size_t cut = 0; cut < file.size(); ++cut) {
            Record r;
            EXPECT_EQ(decode(std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(cut)), r), IMG_ERR_FILE_READ)
                << "cut at " << cut;
            EXPECT_EQ(r.image.pixels, nullptr);
        }
    }
}

TEST(Sgi, BadOffsetsAndHugeSizesFailAsReadErrors)
{
    std::vector<uint8_t> file = sgi_rle(4, {{0x84, 1, 2, 3, 4, 0x00}});
    put32(file, 512, 0xFFFFFFF0u); // row start far past the end
    Record r;
    EXPECT_EQ(decode(file, r), IMG_ERR_FILE_READ);
    put32(file, 512, 520);
    put32(file, 516, 0xFFFFFFFFu); // row length past the end
    EXPECT_EQ(decode(file, r), IMG_ERR_FILE_READ);

    Record huge;
    EXPECT_EQ(decode(sgi({.width = 65535, .height = 65535, .channels = 4}, {1, 2, 3}), huge), IMG_ERR_FILE_READ);
    EXPECT_EQ(decode(sgi({.storage = 1, .width = 65535, .height = 65535, .channels = 4}, {1, 2, 3}), huge),
              IMG_ERR_FILE_READ);
}

TEST(Sgi, FileEntriesReturnTheirErrorCodes)
{
    TempDir dir;
    Record r;
    EXPECT_EQ(read_sgi_rgb(dir.file("missing.rgb").c_str(), &r.image), IMG_ERR_FILE_OPEN);
    EXPECT_EQ(read_sgi_rgb(dir.file("missing.rgb").c_str(), nullptr), IMG_ERR_IMAGE_POINTER);
    Record source;
    fill_record(test_picture(2, 2), source);
    EXPECT_EQ(write_sgi_rgb(dir.file("no/such/folder/x.rgb").c_str(), &source.image), IMG_ERR_FILE_OPEN);
}
