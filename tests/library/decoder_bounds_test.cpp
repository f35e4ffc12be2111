// Small files made to cost a decoder far more than their size: a header claiming a huge picture the
// data cannot come near filling, rows sharing the same bytes, endless progressive scans. Each is made
// here by code and decoded in a child process, whose peak memory the parent reads; the child is
// killed by an alarm should it run away. Then the caller's stop request, and a PNG whose header is
// refused inside libpng's callback (no C++ object may be alive in a frame libpng jumps over; the
// sanitizer build's leak check sees one that was).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arcvane/image.hpp"
#include "test_support.h"

#include "../status_assert.h"

using arcvane::StatusCode;

namespace {

using Bytes = std::vector<uint8_t>;

void be16(Bytes &b, unsigned v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void be32(Bytes &b, uint32_t v) { be16(b, v >> 16), be16(b, v & 0xFFFF); }
void le16(Bytes &b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void le32(Bytes &b, uint32_t v) { le16(b, v & 0xFFFF), le16(b, v >> 16); }
void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// A run-length SGI file whose every row points at the same `row` bytes after the offset tables.
Bytes sgi_shared_rows(unsigned width, unsigned height, const Bytes &row, uint32_t row_at = 0)
{
    Bytes b;
    be16(b, 474);
    b.insert(b.end(), {1, 1}); // run-length, one byte per sample
    be16(b, 3), be16(b, width), be16(b, height), be16(b, 1);
    be32(b, 0), be32(b, 255);
    b.resize(512, 0);
    const uint32_t data = row_at ? row_at : uint32_t(512 + 8 * height);
    for (unsigned r = 0; r < height; ++r)
        be32(b, data);
    for (unsigned r = 0; r < height; ++r)
        be32(b, uint32_t(row.size()));
    append(b, row);
    return b;
}

// An uncompressed SGI colour file, and a 24-bit BMP, of width x height whose data hold one row.
Bytes sgi_one_row(unsigned width, unsigned height)
{
    Bytes b;
    be16(b, 474);
    b.insert(b.end(), {0, 1});
    be16(b, 3), be16(b, width), be16(b, height), be16(b, 3);
    be32(b, 0), be32(b, 255);
    b.resize(512 + width, 0x80);
    return b;
}

Bytes bmp_one_row(int32_t width, int32_t height)
{
    Bytes b{'B', 'M'};
    le32(b, 0), le32(b, 0), le32(b, 54);
    le32(b, 40), le32(b, uint32_t(width)), le32(b, uint32_t(height)), le16(b, 1), le16(b, 24);
    b.resize(54, 0); // uncompressed, no palette
    b.resize(54 + (size_t(width) * 3 + 3) / 4 * 4, 0x40);
    return b;
}

// A bottom-up run-length BMP (RLE4 with 16 gray entries, or RLE8 with 256 colours) of `data`.
Bytes rle_bmp(int32_t width, int32_t height, bool four, const Bytes &data)
{
    const unsigned colours = four ? 16 : 256;
    Bytes info;
    le32(info, 40), le32(info, uint32_t(width)), le32(info, uint32_t(height));
    le16(info, 1), le16(info, four ? 4 : 8), le32(info, four ? 2 : 1), le32(info, uint32_t(data.size()));
    le32(info, 2835), le32(info, 2835), le32(info, colours), le32(info, 0);
    for (unsigned i = 0; i < colours; ++i)
        info.insert(info.end(), {uint8_t(i * 16), uint8_t(four ? i * 16 : 255 - i), uint8_t(i), 0});
    Bytes b{'B', 'M'};
    le32(b, uint32_t(14 + info.size() + data.size())), le32(b, 0), le32(b, uint32_t(14 + info.size()));
    append(b, info);
    append(b, data);
    return b;
}

// An FLI file whose first frame holds one part: `part` with its type.
Bytes fli_one_part(unsigned width, unsigned height, unsigned type, const Bytes &part)
{
    Bytes b;
    le32(b, 0), le16(b, 0xAF11), le16(b, 1), le16(b, width), le16(b, height), le16(b, 8);
    b.resize(128, 0);
    le32(b, uint32_t(16 + 6 + part.size())), le16(b, 0xF1FA), le16(b, 1);
    b.resize(b.size() + 8, 0);
    le32(b, uint32_t(6 + part.size())), le16(b, type);
    append(b, part);
    return b;
}

// A run-length gray Targa file of width x height whose runs of 128 pixels fill one row.
Bytes targa_one_row(unsigned width, unsigned height)
{
    Bytes b(18, 0);
    b[2] = 11;
    b[12] = uint8_t(width), b[13] = uint8_t(width >> 8), b[14] = uint8_t(height), b[15] = uint8_t(height >> 8);
    b[16] = 8;
    for (unsigned filled = 0; filled < width; filled += 128)
        b.insert(b.end(), {0xFF, 0x80});
    return b;
}

// A run-length 8-bit PCX file of width x height without a palette whose data fill one row.
Bytes pcx_one_row(unsigned width, unsigned height)
{
    Bytes b(128, 0);
    b[0] = 10, b[1] = 0, b[2] = 1, b[3] = 8;
    b[8] = uint8_t(width - 1), b[9] = uint8_t((width - 1) >> 8), b[10] = uint8_t(height - 1), b[11] = uint8_t((height - 1) >> 8);
    b[65] = 1;
    const unsigned line = (width + 1) / 2 * 2;
    b[66] = uint8_t(line), b[67] = uint8_t(line >> 8);
    for (unsigned filled = 0; filled < line; filled += 63)
        b.insert(b.end(), {0xFF, 0x40});
    return b;
}

// An uncompressed Photoshop RGB file of width x height whose data hold one row of one plane.
Bytes psd_one_row(uint32_t width, uint32_t height)
{
    Bytes b{'8', 'B', 'P', 'S'};
    be16(b, 1);
    b.resize(12, 0);
    be16(b, 3), be32(b, height), be32(b, width), be16(b, 8), be16(b, 3);
    be32(b, 0), be32(b, 0), be32(b, 0), be16(b, 0); // no colour data, resources or layers; raw
    b.resize(b.size() + width, 0x40);
    return b;
}

// An uncompressed RGB TIFF of width x height in strips of one row, all pointing at the same one row.
Bytes tiff_shared_strips(uint32_t width, uint32_t height)
{
    Bytes b{'I', 'I', 42, 0};
    le32(b, 8);
    const uint32_t tags = 9, offsets = 8 + 2 + tags * 12 + 4, counts = offsets + 4 * height, data = counts + 4 * height;
    le16(b, tags);
    const auto tag = [&](unsigned id, unsigned type, uint32_t count, uint32_t value) {
        le16(b, id), le16(b, type), le32(b, count);
        le32(b, type == 3 && count == 1 ? value & 0xFFFF : value);
    };
    tag(256, 4, 1, width), tag(257, 4, 1, height), tag(258, 3, 1, 8), tag(259, 3, 1, 1), tag(262, 3, 1, 2);
    tag(273, 4, height, offsets), tag(277, 3, 1, 3), tag(278, 4, 1, 1), tag(279, 4, height, counts);
    le32(b, 0);
    for (uint32_t r = 0; r < height; ++r)
        le32(b, data);
    for (uint32_t r = 0; r < height; ++r)
        le32(b, 3 * width);
    b.resize(b.size() + 3 * width, 0x40);
    return b;
}

void segment(Bytes &b, unsigned marker, const Bytes &body)
{
    be16(b, marker);
    be16(b, unsigned(body.size() + 2));
    append(b, body);
}

// A gray JPEG 2000 code stream of one tile whose packets are empty; the tile as tall as the picture
// unless `tile_height` says otherwise.
Bytes empty_code_stream(uint32_t side, uint32_t tile_height = 0)
{
    Bytes b{0xFF, 0x4F}, siz, cod{0, 0, 0, 1, 0, 5, 4, 4, 0, 0}, qcd(17, 0x40);
    be16(siz, 0);
    for (uint32_t v : {side, side, 0u, 0u, side, tile_height ? tile_height : side, 0u, 0u})
        be32(siz, v);
    be16(siz, 1);
    siz.insert(siz.end(), {7, 1, 1});
    segment(b, 0xFF51, siz);
    segment(b, 0xFF52, cod);
    segment(b, 0xFF5C, qcd);
    be16(b, 0xFF90), be16(b, 10), be16(b, 0), be32(b, 12 + 2 + 4), b.insert(b.end(), {0, 1});
    b.insert(b.end(), {0xFF, 0x93, 0, 0, 0, 0, 0xFF, 0xD9});
    return b;
}

// A code stream of `tiles` x 1 pixels of `components` components, each pixel a tile, with one
// tile-part.
Bytes tile_per_pixel_code_stream(uint32_t tiles, unsigned components)
{
    Bytes b{0xFF, 0x4F}, siz, cod{0, 0, 0, 1, 0, 0, 4, 4, 0, 1};
    be16(siz, 0);
    for (uint32_t v : {tiles, 1u, 0u, 0u, 1u, 1u, 0u, 0u})
        be32(siz, v);
    be16(siz, components);
    for (unsigned k = 0; k < components; ++k)
        siz.insert(siz.end(), {7, 1, 1});
    segment(b, 0xFF51, siz);
    segment(b, 0xFF52, cod);
    segment(b, 0xFF5C, {0x40, 0x40});
    be16(b, 0xFF90), be16(b, 10), be16(b, 0), be32(b, 12 + 2 + 4), b.insert(b.end(), {0, 1});
    b.insert(b.end(), {0xFF, 0x93, 0, 0, 0, 0, 0xFF, 0xD9});
    return b;
}

// A colour code stream of 1 x 2056 pixels in 257 tiles of 381 layers whose one tile-part, found past
// bytes of no known marker, claims 3.8 GB while the file ends a few bytes later.
Bytes tile_part_past_unknown_bytes()
{
    Bytes b{0xFF, 0x4F}, siz, cod{0, 0, 0x01, 0x7D, 0, 0, 4, 4, 0, 0}, qcd(17, 0x40);
    be16(siz, 0);
    for (uint32_t v : {1u, 2056u, 0u, 0u, 16u, 8u, 0u, 0u})
        be32(siz, v);
    be16(siz, 3);
    for (int k = 0; k < 3; ++k)
        siz.insert(siz.end(), {7, 1, 1});
    segment(b, 0xFF51, siz);
    segment(b, 0xFF52, cod);
    segment(b, 0xFF5C, qcd);
    b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0x35, 0x2E, 0x37});
    be16(b, 0xFF90), be16(b, 10), be16(b, 0), be32(b, 0xE3000025), b.insert(b.end(), {0, 1});
    b.insert(b.end(), {0xFF, 0x93, 0x80, 0x80, 0x80, 0x80, 0xFF, 0xD9});
    return b;
}

// A progressive gray JPEG of side x side pixels: a first DC scan, then `ac_scans` times the same
// empty AC scan, each block of it passed over by end-of-band runs of 32767 blocks.
Bytes progressive_jpeg(unsigned side, int ac_scans)
{
    Bytes b{0xFF, 0xD8}, dqt(65, 1), sof;
    dqt[0] = 0;
    segment(b, 0xFFDB, dqt);
    sof.push_back(8), be16(sof, side), be16(sof, side), sof.insert(sof.end(), {1, 1, 0x11, 0});
    segment(b, 0xFFC2, sof);
    Bytes dc{0x00, 1}, ac{0x10, 1};
    dc.resize(17, 0), ac.resize(17, 0);
    dc.push_back(0x00); // one code of one bit: a difference of 0
    ac.push_back(0xE0); // one code of one bit: an end-of-band run of 2^14 and more
    segment(b, 0xFFC4, dc);
    segment(b, 0xFFC4, ac);
    const size_t blocks = size_t(side / 8) * (side / 8);
    segment(b, 0xFFDA, {1, 1, 0x00, 0, 0, 0});
    b.resize(b.size() + (blocks + 7) / 8, 0);
    // Each run: the code bit 0, then 14 bits of ones (32767 blocks); padded with ones.
    std::vector<bool> bits;
    for (size_t covered = 0; covered < blocks; covered += 32767) {
        bits.push_back(false);
        bits.insert(bits.end(), 14, true);
    }
    while (bits.size() % 8)
        bits.push_back(true);
    Bytes scan;
    segment(scan, 0xFFDA, {1, 1, 0x00, 1, 63, 0});
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 8; ++k)
            byte = uint8_t(byte << 1 | bits[i + k]);
        scan.push_back(byte);
        if (byte == 0xFF)
            scan.push_back(0); // stuffed
    }
    for (int i = 0; i < ac_scans; ++i)
        append(b, scan);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

uint32_t crc32(const Bytes &bytes)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        c ^= byte;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// A sequential colour JPEG of side x side pixels whose data end after a few bytes of its one scan.
Bytes cut_baseline_jpeg(unsigned side)
{
    Bytes b{0xFF, 0xD8}, dqt(65, 1), sof, dc{0x00, 1}, ac{0x10, 1};
    dqt[0] = 0;
    segment(b, 0xFFDB, dqt);
    sof.push_back(8), be16(sof, side), be16(sof, side), sof.insert(sof.end(), {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
    segment(b, 0xFFC0, sof);
    dc.resize(17, 0), ac.resize(17, 0);
    dc.push_back(0), ac.push_back(0);
    segment(b, 0xFFC4, dc);
    segment(b, 0xFFC4, ac);
    segment(b, 0xFFDA, {3, 1, 0, 2, 0, 3, 0, 0, 63, 0});
    b.resize(b.size() + 10, 0);
    return b;
}

// A PNG of the given header whose image data is a few bytes of nothing.
Bytes png_header_only(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour)
{
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
    be32(ihdr, width), be32(ihdr, height), ihdr.insert(ihdr.end(), {depth, colour, 0, 0, 0});
    auto chunk = [&](const char *type, const Bytes &data) {
        be32(b, uint32_t(data.size()));
        Bytes typed(type, type + 4);
        append(typed, data);
        append(b, typed);
        be32(b, crc32(typed));
    };
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return b;
}

struct ChildResult {
    int status_code = -1; // the decode's StatusCode; -1 when the child was killed
    long peak_kib = 0;
};

// Decodes in a child process that an alarm ends after `seconds`; returns its status and peak memory.
ChildResult decode_in_child(const arcvane::Format &format, const Bytes &bytes, unsigned seconds = 60)
{
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        arcvane::Image image;
        const arcvane::Status s = arcvane::decode_image(bytes, format, {}, image);
        _exit(int(s.code));
    }
    int raw = 0;
    rusage usage{};
    ChildResult result;
    if (pid > 0 && wait4(pid, &raw, 0, &usage) == pid) {
        result.status_code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.peak_kib = usage.ru_maxrss;
    }
    return result;
}

Bytes fixture(const char *name) { return testsupport::read_bytes(std::string(ARCVANE_FIXTURE_DIR) + "/" + name); }

} // namespace

// Every file is refused as too large before its picture is allocated, and quickly: the child's peak
// memory stays far below the picture the header claims (hundreds of megabytes to gigabytes).
TEST(DecoderBounds, SmallFilesClaimingHugePicturesAreRefusedBeforeAllocating)
{
    Bytes long_row; // 400,000 bytes of packets that each row of the picture would read again
    for (int i = 0; i < 200000; ++i)
        long_row.insert(long_row.end(), {0x01, 0x05});
    long_row.push_back(0);
    const struct {
        const char *what, *format, *says; // says: a part of the refusal's message
        std::function<Bytes()> make;
    } bombs[] = {
        {"SGI 65535 x 65535, every row the same two bytes", "rgb", "far too small",
         [] { return sgi_shared_rows(65535, 65535, {0, 0}, 516); }},
        {"SGI 16383 x 16383 within the pixel cap, every row the same run", "rgb", "far too small",
         [] { return sgi_shared_rows(16383, 16383, {0x7F, 0x05, 0x00}); }},
        {"SGI 1 x 20000, every row the same 400 KB of packets", "rgb", "more often",
         [&] { return sgi_shared_rows(1, 20000, long_row); }},
        {"uncompressed SGI 16383 x 16383 holding one row", "rgb", "far too small",
         [] { return sgi_one_row(16383, 16383); }},
        {"24-bit BMP 16383 x 16383 holding one row", "bmp", "far too small", [] { return bmp_one_row(16383, 16383); }},
        {"PPM 16383 x 16383 holding one row", "ppm", "far too small",
         [] {
             const std::string header = "P6\n16383 16383\n255\n";
             Bytes b(header.begin(), header.end());
             b.resize(b.size() + 3 * 16383, 0x40);
             return b;
         }},
        {"RLE4 BMP 16383 x 16383 of 124 bytes", "bmp", "far too small",
         [] { return rle_bmp(16383, 16383, true, {4, 0x12, 0, 0, 0, 1}); }},
        {"RLE8 colour BMP 16383 x 16383 ending at once", "bmp", "far too small",
         [] { return rle_bmp(16383, 16383, false, {0, 1}); }},
        {"FLI 16383 x 16383 of 150 bytes, a black frame", "cel", "far too small",
         [] { return fli_one_part(16383, 16383, 13, {}); }},
        {"FLI 16383 x 16383, a palette alone", "cel", "far too small",
         [] {
             Bytes colours{1, 0, 0, 0};
             colours.resize(4 + 768, 0);
             return fli_one_part(16383, 16383, 4, colours);
         }},
        {"run-length Targa 16383 x 16383 holding one row", "tga", "far too small",
         [] { return targa_one_row(16383, 16383); }},
        {"run-length PCX 16383 x 16383 holding one row", "pcx", "far too small", [] { return pcx_one_row(16383, 16383); }},
        {"Photoshop RGB 16383 x 16383 holding a row of one plane", "psd", "far too small",
         [] { return psd_one_row(16383, 16383); }},
        {"TIFF 16383 x 16383 in strips of a row, all the same row", "tif", "far too small",
         [] { return tiff_shared_strips(16383, 16383); }},
        {"JPEG 2000 code stream of 16000 x 16000 in 100 bytes", "jpc", "far too small",
         [] { return empty_code_stream(16000); }},
        {"JPEG 2000 code stream of 16 x 16 in a tile of 16 x 2^29", "jpc", "tiles are larger",
         [] { return empty_code_stream(16, 1u << 29); }},
        {"JPEG 2000 code stream of 257 tiles, a tile-part past unknown bytes claiming 3.8 GB", "jpc",
         "tile-part claims", [] { return tile_part_past_unknown_bytes(); }},
        {"JPEG 2000 code stream of 65535 tiles of 16 components in 130 bytes", "jpc", "tiles and their components",
         [] { return tile_per_pixel_code_stream(65535, 16); }},
        {"JPEG 2000 code stream of 16384 tiles in 90 bytes", "jpc", "far too small for 16384 tiles",
         [] { return tile_per_pixel_code_stream(16384, 3); }},
        {"JPEG of 100,000 empty progressive scans", "jpg", "more scans",
         [] { return progressive_jpeg(2048, 100000); }},
        {"JPEG 16000 x 16000 colour of 158 bytes, cut in its scan", "jpg", "far too small",
         [] { return cut_baseline_jpeg(16000); }},
        {"PNG 12000 x 12000 16-bit RGBA of a few bytes", "png", "far too small",
         [] { return png_header_only(12000, 12000, 16, 6); }},
    };
    for (const auto &bomb : bombs) {
        SCOPED_TRACE(bomb.what);
        const Bytes bytes = bomb.make();
        ASSERT_LT(bytes.size(), size_t(2) << 20);
        const ChildResult r = decode_in_child(*arcvane::format_by_id(bomb.format), bytes);
        EXPECT_EQ(r.status_code, int(StatusCode::too_large));
        EXPECT_LT(r.peak_kib, 200L << 10) << "peak memory of the decode, KiB";
        arcvane::Image image;
        const arcvane::Status s = arcvane::decode_image(bytes, *arcvane::format_by_id(bomb.format), {}, image);
        EXPECT_NE(s.message.find(bomb.says), std::string::npos) << s.message;
    }
}

// What the bounds leave alone: a blank JPEG 2000 picture codes to a few hundred bytes, a progressive
// JPEG of up to 100 scans decodes (its damage, the repeated scans, is reported), and run-length data
// as dense as the format codes a blank picture.
TEST(DecoderBounds, HighlyCompressedSoundPicturesStillDecode)
{
    arcvane::Image image;
    ASSERT_TRUE(Succeeded(arcvane::decode_image(empty_code_stream(2000), *arcvane::format_by_id("jpc"), {}, image)));
    EXPECT_EQ(image.width, 2000);
    ASSERT_TRUE(Succeeded(arcvane::decode_image(progressive_jpeg(256, 99), *arcvane::format_by_id("jpg"), {}, image)));
    EXPECT_EQ(image.width, 256);
    Bytes runs; // a row of 255 pixels in one run, then its end, 255 times
    for (int r = 0; r < 255; ++r)
        runs.insert(runs.end(), {255, 0x12, 0, 0});
    ASSERT_TRUE(Succeeded(arcvane::decode_image(rle_bmp(255, 255, true, runs), *arcvane::format_by_id("bmp"), {}, image)));
    EXPECT_EQ(image.height, 255);
    EXPECT_TRUE(image.warnings.empty());
}

// A stop request set before decoding ends each long decoder at its first row, scan or band with `stopped`;
// the same bytes decode without one.
TEST(DecoderBounds, AStopRequestEndsTheDecodeBetweenRows)
{
    const struct {
        const char *what, *format;
        Bytes bytes;
    } inputs[] = {
        {"verbatim SGI", "rgb", fixture("formats/verbatim.rgb")},
        {"run-length SGI", "rgb", fixture("formats/rgb_rle.rgb")},
        {"run-length BMP", "bmp", fixture("formats/rle4.bmp")},
        {"palette BMP", "bmp", fixture("formats/palette4.bmp")},
        {"PNG", "png", fixture("formats/seed.png")},
        {"baseline JPEG", "jpg", fixture("formats/seed.jpg")},
        {"progressive JPEG", "jpg", progressive_jpeg(64, 5)},
        {"run-length Targa", "tga", fixture("formats/palette_rle.tga")},
        {"PCX", "pcx", fixture("readers/truecolor.pcx")},
        {"Photoshop", "psd", fixture("readers/gray_rle.psd")},
        {"TIFF", "tif", fixture("formats/bilevel_g4.tif")},
    };
    const std::atomic<bool> stop{true};
    arcvane::DecodeOptions stopping;
    stopping.stop = &stop;
    for (const auto &input : inputs) {
        SCOPED_TRACE(input.what);
        const arcvane::Format &format = *arcvane::format_by_id(input.format);
        arcvane::Image image;
        ASSERT_TRUE(Succeeded(arcvane::decode_image(input.bytes, format, {}, image)));
        const arcvane::Status s = arcvane::decode_image(input.bytes, format, stopping, image);
        EXPECT_EQ(s.code, StatusCode::stopped) << s.message;
        EXPECT_NE(s.message.find("stopped on request"), std::string::npos) << s.message;
        EXPECT_TRUE(image.pixels.empty());
    }
}

// libpng's header callback refuses the picture (above the caller's pixel bound, or far larger than the
// data): a clean error, nothing left allocated.
TEST(DecoderBounds, APngRefusedInItsHeaderCallbackFailsCleanly)
{
    arcvane::DecodeOptions small;
    small.max_pixels = 16;
    arcvane::Image image;
    arcvane::Status s = arcvane::decode_image(fixture("formats/seed.png"), *arcvane::format_by_id("png"), small, image);
    EXPECT_EQ(s.code, StatusCode::too_large);
    EXPECT_NE(s.message.find("PNG: a picture of"), std::string::npos) << s.message;
    EXPECT_TRUE(image.pixels.empty());
    s = arcvane::decode_image(png_header_only(40000, 40000, 8, 0), *arcvane::format_by_id("png"), {}, image);
    EXPECT_EQ(s.code, StatusCode::too_large);
    EXPECT_NE(s.message.find("far too small"), std::string::npos) << s.message;
}
