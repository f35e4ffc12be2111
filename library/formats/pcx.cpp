#include "pcx.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec_support.h"
#include "palette_picture.h"
#include "../core/byte_reader.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kTrailingPaletteBytes = 769; // marker 12, then 256 x red, green, blue

struct PcxHeader {
    uint8_t manufacturer, version, encoding, bits_per_plane, planes;
    int width, height;
    uint16_t bytes_per_line, palette_info;
    const uint8_t *header_palette; // 16 x red, green, blue
};

PcxHeader parse_header(const uint8_t *h)
{
    PcxHeader header{};
    header.manufacturer = h[0];
    header.version = h[1];
    header.encoding = h[2];
    header.bits_per_plane = h[3];
    header.width = int(get_le16(h + 8)) - int(get_le16(h + 4)) + 1;
    header.height = int(get_le16(h + 10)) - int(get_le16(h + 6)) + 1;
    header.header_palette = h + 16;
    header.planes = h[65];
    header.bytes_per_line = get_le16(h + 66);
    header.palette_info = get_le16(h + 68);
    return header;
}

Status fail(StatusCode code, const std::string &message) { return failure(code, "PCX: " + message); }

// Bits of a pixel for a plane layout, 0 when the layout is not read. Planar 1-bit files hold the bits
// of each pixel's index across their planes.
unsigned pixel_bits(const PcxHeader &h)
{
    if (h.planes == 1 && (h.bits_per_plane == 1 || h.bits_per_plane == 4 || h.bits_per_plane == 8))
        return h.bits_per_plane;
    if (h.bits_per_plane == 8 && h.planes == 3)
        return 24;
    if (h.bits_per_plane == 1 && h.planes >= 2 && h.planes <= 4)
        return 4;
    return 0;
}

// 8-bit files of version 5 keep 256 colours after the pixel data (older ones have none: every entry
// stays black); 1-bit files without palette information are black and white; the others take the
// header's 16 colours.
Status read_palette(const PcxHeader &h, unsigned bits, std::span<const uint8_t> bytes, Palette &palette)
{
    palette = Palette();
    if (bits == 8) {
        if (h.version != 5)
            return {};
        if (bytes.size() < kHeaderBytes + kTrailingPaletteBytes)
            return fail(StatusCode::truncated, "the file is too short for its palette");
        const uint8_t *tail = bytes.data() + bytes.size() - kTrailingPaletteBytes;
        if (tail[0] != 12)
            return fail(StatusCode::unsupported, "the 256-colour palette at the end of the file is missing");
        for (size_t i = 0; i < 256; ++i)
            palette.set(i, tail[1 + 3 * i], tail[2 + 3 * i], tail[3 + 3 * i]);
    } else if (bits == 1 && h.palette_info == 0) {
        palette.set(1, 255, 255, 255);
    } else if (bits < 8) {
        for (size_t i = 0; i < (bits == 1 ? 2u : 16u); ++i)
            std::memcpy(palette.rgb[i], h.header_palette + 3 * i, 3);
    }
    return {};
}

// One plane row of `bytes_per_line` bytes; a run never carries past the row's end.
bool read_plane_row(ByteReader &in, bool run_length, uint8_t *out, size_t length)
{
    if (!run_length)
        return in.read(out, length);
    size_t filled = 0;
    while (filled < length) {
        uint8_t value = 0;
        if (!in.u8(value))
            return false;
        size_t count = 1;
        // Two set top bits mark a run: 0xC5 0x20 gives five bytes of 0x20. A literal of 0xC0 or
        // more therefore has to be stored as a run of one, and a run of zero uses up two bytes but
        // writes nothing.
        if ((value & 0xC0) == 0xC0) {
            count = value & 0x3F;
            if (!in.u8(value))
                return false;
        }
        // With 4 bytes left, a run of 10 writes 4 and the other 6 are dropped, which keeps the
        // fill inside the buffer.
        count = std::min(count, length - filled);
        std::fill_n(out + filled, count, value);
        filled += count;
    }
    return true;
}

// The palette index of pixel x in a row of `bits`-bit pixels; planar files take bit x of each plane,
// plane 0 holding the least significant bit.
unsigned index_at(const uint8_t *planes, size_t plane_bytes, unsigned plane_count, unsigned bits, size_t x)
{
    if (bits == 8)
        return planes[x];
    if (plane_count == 1)
        return bits == 4 ? (planes[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F : (planes[x >> 3] >> (7 - (x & 7))) & 1u;
    unsigned index = 0;
    for (unsigned p = 0; p < plane_count; ++p)
        index |= ((planes[p * plane_bytes + (x >> 3)] >> (7 - (x & 7))) & 1u) << p;
    return index;
}

} // namespace

Status decode_pcx(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    image = Image{};
    ByteReader in(bytes.data(), bytes.size());
    const uint8_t *raw_header = in.take(kHeaderBytes);
    if (!raw_header)
        return fail(StatusCode::truncated, "the file is shorter than its 128-byte header");
    const PcxHeader h = parse_header(raw_header);
    if (h.manufacturer != 10)
        return fail(StatusCode::unsupported, "not a PCX file");
    const unsigned bits = pixel_bits(h);
    if (bits == 0)
        return fail(StatusCode::unsupported, std::to_string(h.planes) + " planes of " +
                                                 std::to_string(h.bits_per_plane) + " bits are not read");

    // Every plane row holds at least the bytes of the picture's width; a shorter line length is a
    // broken header (and would let a few bytes stand for an image of any height).
    const uint64_t plane_bytes = bits == 24 ? uint64_t(std::max(h.width, 0))
                                            : (uint64_t(std::max(h.width, 0)) * h.bits_per_plane + 7) / 8;
    if (h.bytes_per_line < plane_bytes)
        return fail(StatusCode::unsupported, "the line length is shorter than the picture's width");

    // Refuse before allocating when the data cannot hold one row (a run of 2 bytes gives at most 63).
    const bool run_length = h.encoding == 1;
    const uint64_t row_min = uint64_t(h.planes) *
        (run_length ? (uint64_t(h.bytes_per_line) * 2 + 62) / 63 : h.bytes_per_line);
    if (h.width > 0 && h.height > 0 && in.remaining() < row_min)
        return fail(StatusCode::truncated, "the pixel data is missing");
    // A cut file gives the rows it holds, but a few bytes cannot ask for a picture thousands of times
    // their size.
    if (h.width > 0 && h.height > 0 &&
        !picture_can_start(uint64_t(h.width) * uint64_t(h.height) * 3, in.remaining(), uint64_t(h.height), row_min))
        return fail(StatusCode::too_large, "the file is far too small for a picture of " + std::to_string(h.width) +
                                               " x " + std::to_string(h.height) + " pixels");
    if (Status s = allocate_image(image, h.width, h.height, 3, options.max_pixels); !s)
        return fail(s.code, s.message);
    Palette palette;
    if (Status s = read_palette(h, bits, bytes, palette); !s) {
        image = Image{};
        return s;
    }

    const size_t width = size_t(h.width), height = size_t(h.height), line = h.bytes_per_line;
    std::vector<uint8_t> planes(size_t(h.planes) * line);
    size_t rows = 0;
    for (; rows < height; ++rows) {
        if (stop_requested(options)) {
            image = Image{};
            return stopped_failure("PCX");
        }
        bool whole = true;
        for (unsigned p = 0; p < h.planes && whole; ++p)
            whole = read_plane_row(in, run_length, planes.data() + p * line, line);
        if (!whole)
            break;
        uint8_t *out = image.pixels.data() + rows * image.row_bytes();
        if (bits == 24) {
            for (size_t x = 0; x < width; ++x, out += 3)
                for (unsigned c = 0; c < 3; ++c)
                    out[c] = planes[c * line + x];
            continue;
        }
        for (size_t x = 0; x < width; ++x, out += 3)
            std::memcpy(out, palette.rgb[index_at(planes.data(), line, h.planes, bits, x)], 3);
    }
    if (rows == 0) {
        image = Image{};
        return fail(StatusCode::truncated, "the pixel data is missing");
    }
    if (rows < height)
        image.warnings.push_back({true, missing_rows_text(int(rows), int(height), false)});
    collapse_gray(image);
    return {};
}

constinit const Format format_rows::pcx{
    .id = "pcx", .name = "PCX", .extensions = "pcx",
    .caption = "PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)",
    .decode = decode_pcx,
    .signature = [](std::span<const uint8_t> b) { return b.size() >= 128 && b[0] == 0x0A && b[1] <= 5 && b[2] == 1; },
};

} // namespace arcvane
