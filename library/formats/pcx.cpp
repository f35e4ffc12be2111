#include "pcx.h"

#include <algorithm>
#include <vector>

#include "packbits.h"
#include "../core/format_rows.h"

namespace {

using arcvane::ByteReader;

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
    header.width = int(arcvane::get_le16(h + 8)) - int(arcvane::get_le16(h + 4)) + 1;
    header.height = int(arcvane::get_le16(h + 10)) - int(arcvane::get_le16(h + 6)) + 1;
    header.header_palette = h + 16;
    header.planes = h[65];
    header.bytes_per_line = arcvane::get_le16(h + 66);
    header.palette_info = arcvane::get_le16(h + 68);
    return header;
}

// Depth of the raster for a plane layout, 0 when the layout is not read. Planar 1-bit files hold
// the bits of each pixel's index across their planes and become 4-bit images.
unsigned raster_depth(const PcxHeader &h)
{
    if (h.planes == 1)
        return h.bits_per_plane;
    if (h.bits_per_plane == 8 && h.planes == 3)
        return 24;
    if (h.bits_per_plane == 1 && h.planes >= 2 && h.planes <= 4)
        return 4;
    return 0;
}

int read_palette(const PcxHeader &h, const uint8_t *data, size_t size, raster_image *image)
{
    if (image->bits_per_pixel == 8) {
        if (h.version != 5)
            return IMG_NO_ERROR; // no trailing palette: every entry stays black
        if (size < kTrailingPaletteBytes)
            return IMG_ERR_FILE_READ;
        const uint8_t *tail = data + size - kTrailingPaletteBytes;
        if (tail[0] != 12)
            return IMG_ERR_FORMAT_OPTION;
        for (size_t i = 0; i < 256; ++i)
            arcvane::set_palette_entry(image, i, tail[1 + 3 * i], tail[2 + 3 * i], tail[3 + 3 * i]);
    } else if (image->bits_per_pixel == 1 && h.palette_info == 0) {
        arcvane::set_palette_entry(image, 1, 255, 255, 255);
    } else if (image->bits_per_pixel < 8) {
        const size_t entries = std::min<size_t>(image->palette_count, 16);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t *rgb = h.header_palette + 3 * i;
            arcvane::set_palette_entry(image, i, rgb[0], rgb[1], rgb[2]);
        }
    }
    return IMG_NO_ERROR;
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
        if ((value & 0xC0) == 0xC0) {
            count = value & 0x3F;
            if (!in.u8(value))
                return false;
        }
        count = std::min(count, length - filled);
        std::fill_n(out + filled, count, value);
        filled += count;
    }
    return true;
}

} // namespace

int decode_pcx(const uint8_t *data, size_t size, raster_image *image)
{
    if (!image)
        return arcvane::reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    ByteReader in(data, size);
    const uint8_t *raw_header = in.take(kHeaderBytes);
    if (!raw_header)
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    const PcxHeader h = parse_header(raw_header);
    if (h.manufacturer != 10)
        return arcvane::reader_failure(image, IMG_ERR_FORMAT_OPTION);
    const unsigned depth = raster_depth(h);
    if (depth == 0)
        return arcvane::reader_failure(image, IMG_ERR_FORMAT_OPTION);

    // Every plane row holds at least the bytes of the picture's width; a shorter line length is a
    // broken header (and would let a few bytes stand for an image of any height).
    const uint64_t picture_bytes = depth == 24 ? uint64_t(std::max(h.width, 0))
                                                 : (uint64_t(std::max(h.width, 0)) * h.bits_per_plane + 7) / 8;
    if (h.bytes_per_line < picture_bytes)
        return arcvane::reader_failure(image, IMG_ERR_FORMAT_OPTION);

    const bool run_length = h.encoding == 1;
    const uint64_t row_min = uint64_t(h.planes) *
        (run_length ? (uint64_t(h.bytes_per_line) * 2 + 62) / 63 : h.bytes_per_line);
    if (h.width > 0 && h.height > 0 && !arcvane::data_can_fill(in.remaining(), uint64_t(h.height), row_min))
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);

    image->width = h.width > 0 ? uint32_t(h.width) : 0;
    image->height = h.height > 0 ? uint32_t(h.height) : 0;
    image->bits_per_pixel = uint8_t(depth);
    image->palette_count = 0;
    int code = raster_image_alloc(image);
    if (code != IMG_NO_ERROR)
        return arcvane::reader_failure(image, code);
    if ((code = read_palette(h, data, size, image)) != IMG_NO_ERROR)
        return arcvane::reader_failure(image, code);

    // Bytes of one plane that belong to the picture; the rest of a plane row is padding.
    const size_t plane_bytes = size_t(picture_bytes);
    std::vector<uint8_t> plane_row(h.bytes_per_line);
    std::vector<uint8_t> planar_bits(depth == 4 && h.planes > 1 ? size_t(h.planes) * plane_bytes : 0);
    for (uint32_t r = 0; r < image->height; ++r) {
        uint8_t *row = arcvane::raster_row(image, r);
        for (unsigned p = 0; p < h.planes; ++p) {
            if (!read_plane_row(in, run_length, plane_row.data(), plane_row.size()))
                return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
            if (depth == 24) {
                uint8_t *out = row + (2 - p);
                for (size_t x = 0; x < plane_bytes; ++x, out += 3)
                    *out = plane_row[x];
            } else if (h.planes == 1) {
                std::copy_n(plane_row.begin(), plane_bytes, row);
            } else {
                std::copy_n(plane_row.begin(), plane_bytes, planar_bits.begin() + p * plane_bytes);
            }
        }
        if (!planar_bits.empty()) {
            // Plane 0 holds the least significant bit of each index.
            for (uint32_t x = 0; x < image->width; ++x) {
                unsigned index = 0;
                for (unsigned p = 0; p < h.planes; ++p)
                    index |= ((planar_bits[p * plane_bytes + (x >> 3)] >> (7 - (x & 7))) & 1u) << p;
                row[x >> 1] |= uint8_t((x & 1) ? index : index << 4);
            }
        }
    }
    return IMG_NO_ERROR;
}

int read_pcx(const char *file_name, raster_image *image)
{
    return arcvane::read_file_with(file_name, image, decode_pcx);
}

// ---- the registry's row ----

constinit const arcvane::Format arcvane::format_rows::pcx{
    .id = "pcx", .name = "PCX", .extensions = "pcx",
    .caption = "PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)",
    .decode = decode_record_row<decode_pcx>,
    .signature = [](std::span<const uint8_t> b) { return b.size() >= 128 && b[0] == 0x0A && b[1] <= 5 && b[2] == 1; },
};
