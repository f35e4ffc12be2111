#include "psd.h"

#include <algorithm>
#include <vector>

#include "packbits.h"
#include "../core/format_rows.h"

namespace {

using arcvane::ByteReader;

enum ColourMode : uint16_t { Bitmap = 0, Grayscale = 1, Indexed = 2, Rgb = 3, Duotone = 8 };

constexpr size_t kHeaderBytes = 26;
constexpr size_t kColourTableBytes = 768; // 256 reds, 256 greens, 256 blues

struct PsdHeader {
    uint16_t channels;
    uint32_t height, width;
    uint16_t depth, mode;
};

// Header rules in the order they are checked; IMG_NO_ERROR when the file can be read.
int check_header(const uint8_t *h, PsdHeader &header)
{
    if (std::memcmp(h, "8BPS", 4) != 0 || arcvane::get_be16(h + 4) != 1)
        return IMG_ERR_CORRUPT_FILE;
    header.channels = arcvane::get_be16(h + 12);
    header.height = arcvane::get_be32(h + 14);
    header.width = arcvane::get_be32(h + 18);
    header.depth = arcvane::get_be16(h + 22);
    header.mode = arcvane::get_be16(h + 24);
    if (header.channels == 0 || header.channels > 4)
        return IMG_ERR_FORMAT_OPTION;
    // Only 8 bits per channel are read (16-bit, 32-bit and 1-bit data are refused).
    if (header.depth != 8)
        return IMG_ERR_FORMAT_OPTION;
    if (header.mode != Grayscale && header.mode != Indexed && header.mode != Rgb && header.mode != Duotone)
        return IMG_ERR_FORMAT_OPTION;
    if (header.mode == Rgb && header.channels < 3)
        return IMG_ERR_FORMAT_OPTION;
    return IMG_NO_ERROR;
}

int read_colour_mode_data(ByteReader &in, const PsdHeader &h, raster_image *image)
{
    uint32_t length = 0;
    if (!in.be32(length))
        return IMG_ERR_FILE_READ;
    if (length != 0 && h.mode != Indexed && h.mode != Duotone)
        return IMG_ERR_FORMAT_OPTION;
    if (h.mode == Indexed && length != 0) {
        if (length < kColourTableBytes)
            return IMG_ERR_CORRUPT_FILE;
        const uint8_t *table = in.take(kColourTableBytes);
        if (!table)
            return IMG_ERR_FILE_READ;
        for (size_t i = 0; i < 256; ++i)
            arcvane::set_palette_entry(image, i, table[i], table[256 + i], table[512 + i]);
        length -= uint32_t(kColourTableBytes);
    }
    if (!in.skip(length))
        return IMG_ERR_FILE_READ;
    if (h.mode == Grayscale || h.mode == Duotone)
        for (size_t i = 0; i < 256; ++i)
            arcvane::set_palette_entry(image, i, uint8_t(i), uint8_t(i), uint8_t(i));
    return IMG_NO_ERROR;
}

// Where channel k's bytes go inside a pixel: red, green, blue to bytes 2, 1, 0, a fourth channel
// to byte 3; the other modes store their first channel only.
int channel_offset(const PsdHeader &h, unsigned k)
{
    if (h.mode != Rgb)
        return k == 0 ? 0 : -1;
    return k < 3 ? int(2 - k) : 3;
}

void store_row(raster_image *image, uint32_t row_from_top, int offset, const uint8_t *bytes)
{
    const unsigned step = image->bits_per_pixel / 8;
    uint8_t *out = arcvane::raster_row(image, row_from_top) + offset;
    for (uint32_t x = 0; x < image->width; ++x, out += step)
        *out = bytes[x];
}

// One PackBits row that must take exactly its byte count.
int read_packbits_row(ByteReader &in, uint16_t byte_count, uint8_t *row, size_t width)
{
    const bool inside_file = byte_count <= in.remaining();
    ByteReader part = in.sub(byte_count);
    const arcvane::RunStatus status = arcvane::unpack_bits_row(part, row, width, true);
    if (status == arcvane::RunStatus::OutOfData)
        return inside_file ? IMG_ERR_CORRUPT_FILE : IMG_ERR_FILE_READ;
    // Some writers (ImageMagick among them) end every row with a no-op header byte 0x80.
    uint8_t no_op = 0x80;
    while (part.remaining() != 0 && no_op == 0x80)
        part.u8(no_op);
    return no_op == 0x80 ? IMG_NO_ERROR : IMG_ERR_CORRUPT_FILE;
}

int read_packbits_planes(ByteReader &in, const PsdHeader &h, raster_image *image)
{
    const size_t rows = size_t(h.channels) * h.height;
    const uint8_t *counts = in.take(uint64_t(rows) * 2);
    if (!counts)
        return IMG_ERR_FILE_READ;
    std::vector<uint8_t> row(image->width);
    for (unsigned k = 0; k < h.channels; ++k) {
        const int offset = channel_offset(h, k);
        if (offset < 0)
            break; // alpha and spot channels of the other modes are not shown
        for (uint32_t r = 0; r < h.height; ++r) {
            const int code = read_packbits_row(in, arcvane::get_be16(counts + 2 * (size_t(k) * h.height + r)),
                                               row.data(), row.size());
            if (code != IMG_NO_ERROR)
                return code;
            store_row(image, r, offset, row.data());
        }
    }
    return IMG_NO_ERROR;
}

int read_raw_planes(ByteReader &in, const PsdHeader &h, raster_image *image)
{
    for (unsigned k = 0; k < h.channels; ++k) {
        const int offset = channel_offset(h, k);
        if (offset < 0)
            break;
        for (uint32_t r = 0; r < h.height; ++r) {
            const uint8_t *bytes = in.take(image->width);
            if (!bytes)
                return IMG_ERR_FILE_READ;
            store_row(image, r, offset, bytes);
        }
    }
    return IMG_NO_ERROR;
}

} // namespace

int decode_psd(const uint8_t *data, size_t size, raster_image *image)
{
    if (!image)
        return arcvane::reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    ByteReader in(data, size);
    const uint8_t *raw_header = in.take(kHeaderBytes);
    if (!raw_header)
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    PsdHeader h{};
    int code = check_header(raw_header, h);
    if (code != IMG_NO_ERROR)
        return arcvane::reader_failure(image, code);

    // The pixel data must at least hold one byte-count entry per row and channel, or the planes
    // themselves when raw, whichever is less, for each decoded row.
    const unsigned shown_channels = h.mode == Rgb ? h.channels : 1;
    const uint64_t row_min = std::min<uint64_t>(2 + arcvane::packbits_min_bytes(h.width), h.width);
    if (!arcvane::data_can_fill(in.remaining(), uint64_t(h.height) * shown_channels, row_min))
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);

    image->width = h.width;
    image->height = h.height;
    image->bits_per_pixel = uint8_t(h.mode == Rgb ? 8 * h.channels : 8);
    image->palette_count = h.mode == Rgb ? 0 : 256;
    if ((code = raster_image_alloc(image)) != IMG_NO_ERROR)
        return arcvane::reader_failure(image, code);
    if ((code = read_colour_mode_data(in, h, image)) != IMG_NO_ERROR)
        return arcvane::reader_failure(image, code);

    uint32_t length = 0;
    uint16_t compression = 0;
    for (int section = 0; section < 2; ++section) // image resources, then layer and mask information
        if (!in.be32(length) || !in.skip(length))
            return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    if (!in.be16(compression))
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    code = compression != 0 ? read_packbits_planes(in, h, image) : read_raw_planes(in, h, image);
    if (code != IMG_NO_ERROR)
        return arcvane::reader_failure(image, code);
    return IMG_NO_ERROR;
}

int read_psd(const char *file_name, raster_image *image)
{
    return arcvane::read_file_with(file_name, image, decode_psd);
}

// ---- the registry's row ----

constinit const arcvane::Format arcvane::format_rows::psd{
    .id = "psd", .name = "Photoshop", .extensions = "psd",
    .caption = "PSD - Photoshop",
    .decode = decode_record_row<decode_psd>,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "8BPS"); },
};
