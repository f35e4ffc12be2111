#include "targa.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "arcvane/imaging.h"
#include "packbits.h"
#include "../core/file_io.h"
#include "../core/format_rows.h"

namespace {

constexpr size_t kHeaderBytes = 18;
constexpr uint8_t kTopRowFirst = 0x20;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kEightAlphaBits = 0x08;

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

struct TgaHeader {
    uint8_t id_length;
    uint8_t colour_map_type;
    uint8_t image_type;
    uint16_t map_length;
    uint8_t map_entry_bits;
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint8_t descriptor;

    explicit TgaHeader(const uint8_t *h)
        : id_length(h[0]), colour_map_type(h[1]), image_type(h[2]), map_length(le16(h + 5)),
          map_entry_bits(h[7]), width(le16(h + 12)), height(le16(h + 14)), depth(h[16]), descriptor(h[17])
    {
    }
    bool run_length() const { return image_type >= 9; }
    bool indexed() const { return image_type != 2 && image_type != 10; } // colour-mapped or gray
    bool has_map() const { return colour_map_type == 1; }
    size_t map_entry_bytes() const { return (size_t(map_entry_bits) + 7) / 8; }
    size_t file_pixel_bytes() const { return (size_t(depth) + 7) / 8; }
};

// Rejects what the reader does not handle: unknown image types and depths, oversized colour maps, and
// the combinations that no Targa writer produces (indexed pixels other than 8 bits, 8-bit truecolour,
// colour-map entries other than 15, 16, 24 or 32 bits).
bool header_supported(const TgaHeader &h)
{
    switch (h.image_type) {
    case 1: case 2: case 3: case 9: case 10: case 11: break;
    default: return false;
    }
    switch (h.depth) {
    case 8: case 15: case 16: case 24: case 32: break;
    default: return false;
    }
    if (h.map_length > 256)
        return false;
    if (h.indexed() != (h.depth == 8))
        return false;
    if (h.indexed() && h.has_map()) {
        switch (h.map_entry_bits) {
        case 15: case 16: case 24: case 32: break;
        default: return false;
        }
    }
    return true;
}

// Palette entries are kept blue, green, red (and a fourth byte for 4-byte entries). Colour-map entries
// are stored like pixels: a 16-bit word with 5 bits per colour, or blue, green, red[, alpha] bytes.
void decode_palette(const TgaHeader &h, const uint8_t *map, raster_image *image)
{
    const size_t entry = image->palette_entry_size;
    if (!h.has_map()) {
        const unsigned step = 256u / image->palette_count;
        for (unsigned i = 0; i < image->palette_count; ++i)
            std::memset(image->palette + i * entry, int(uint8_t(i * step)), 3);
        return;
    }
    const size_t in_bytes = h.map_entry_bytes();
    for (size_t i = 0; i < h.map_length; ++i, map += in_bytes) {
        uint8_t *out = image->palette + i * entry;
        if (in_bytes == 2) {
            const unsigned w = le16(map);
            out[0] = uint8_t(w << 3);
            out[1] = uint8_t(((w >> 5) & 31) << 3);
            out[2] = uint8_t((w >> 7) & 0xF8);
        } else {
            out[0] = map[0];
            out[1] = map[1];
            out[2] = map[2];
            if (in_bytes == 4 && entry == 4)
                out[3] = map[3];
        }
    }
}

// Expands run-length packets into `out` (pixel values of `pixel_bytes` bytes, as stored in the file).
// Returns false when the data ends before the picture is complete.
bool decode_runs(const uint8_t *p, const uint8_t *end, size_t pixel_bytes, uint8_t *out, size_t pixel_count)
{
    size_t done = 0;
    while (done < pixel_count) {
        if (p == end)
            return false;
        const uint8_t packet = *p++;
        const size_t count = std::min<size_t>((packet & 0x7F) + 1u, pixel_count - done);
        uint8_t *dst = out + done * pixel_bytes;
        if (packet & 0x80) {
            if (size_t(end - p) < pixel_bytes)
                return false;
            for (size_t i = 0; i < count; ++i)
                std::memcpy(dst + i * pixel_bytes, p, pixel_bytes);
            p += pixel_bytes;
        } else {
            const size_t bytes = count * pixel_bytes;
            if (size_t(end - p) < bytes)
                return false;
            std::memcpy(dst, p, bytes);
            p += bytes;
        }
        done += count;
    }
    return true;
}

// Copies file rows into the bottom-up image rows, keeping the first `kept` bytes of each stored pixel.
void place_rows(const TgaHeader &h, const uint8_t *source, size_t pixel_bytes, raster_image *image)
{
    const size_t width = h.width, kept = image->bits_per_pixel / 8;
    const size_t file_row = width * pixel_bytes;
    const bool mirrored = h.descriptor & kRightToLeft;
    for (size_t n = 0; n < h.height; ++n, source += file_row) {
        const size_t row = (h.descriptor & kTopRowFirst) ? h.height - 1 - n : n;
        uint8_t *dst = image->pixels + row * image->row_bytes;
        if (!mirrored && kept == pixel_bytes) {
            std::memcpy(dst, source, file_row);
            continue;
        }
        for (size_t x = 0; x < width; ++x) {
            const size_t to = mirrored ? width - 1 - x : x;
            std::memcpy(dst + to * kept, source + x * pixel_bytes, kept);
        }
    }
}

int decode_into(const uint8_t *data, size_t size, raster_image *image)
{
    if (size < kHeaderBytes)
        return IMG_ERR_FILE_READ;
    const TgaHeader h(data);
    if (!header_supported(h))
        return IMG_ERR_FORMAT_OPTION;

    const size_t map_offset = kHeaderBytes + h.id_length;
    const size_t offset = map_offset + (h.has_map() ? h.map_length * h.map_entry_bytes() : 0);
    if (offset > size)
        return IMG_ERR_FILE_READ;

    const size_t pixel_bytes = h.file_pixel_bytes();
    const size_t pixel_count = size_t(h.width) * h.height;
    const size_t available = size - offset;
    // Refuse before allocating when the data cannot possibly fill the picture: uncompressed pixels are
    // stored whole, and a run packet of 1 + pixel_bytes bytes yields at most 128 pixels.
    if (pixel_count > 0) {
        const bool too_short = h.run_length() ? pixel_count / 128 > available / (1 + pixel_bytes)
                                              : pixel_count > available / pixel_bytes;
        if (too_short)
            return IMG_ERR_FILE_READ;
    }

    image->width = h.width;
    image->height = h.height;
    image->bits_per_pixel = h.depth == 15 ? 16 : h.depth;
    if (h.depth == 32 && !(h.descriptor & kEightAlphaBits))
        image->bits_per_pixel = 24;
    image->palette_count = h.has_map() ? h.map_length : 0;
    if (const int status = raster_image_alloc(image); status != IMG_NO_ERROR)
        return status;
    if (h.indexed())
        decode_palette(h, data + map_offset, image);

    const uint8_t *pixels = data + offset;
    std::vector<uint8_t> expanded;
    if (h.run_length()) {
        try {
            expanded.resize(pixel_count * pixel_bytes);
        } catch (const std::bad_alloc &) {
            return IMG_ERR_MEMORY;
        }
        if (!decode_runs(pixels, data + size, pixel_bytes, expanded.data(), pixel_count))
            return IMG_ERR_FILE_READ;
        pixels = expanded.data();
    }
    place_rows(h, pixels, pixel_bytes, image);
    return IMG_NO_ERROR;
}

} // namespace

int decode_tga(const uint8_t *data, size_t size, raster_image *image)
{
    if (!image)
        return arcvane::reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    const int status = decode_into(data, size, image);
    return status == IMG_NO_ERROR ? status : arcvane::reader_failure(image, status);
}

int read_tga(const char *file_name, raster_image *image)
{
    return arcvane::read_file_with(file_name, image, decode_tga);
}

int write_tga(const char *file_name, const raster_image *image)
{
    if (!image)
        return IMG_ERR_IMAGE_POINTER;
    if (image->bits_per_pixel != 24 || !image->pixels)
        return IMG_ERR_BITS_PER_PIXEL;
    if (image->width == 0 || image->height == 0 || image->width > 0xFFFF || image->height > 0xFFFF)
        return IMG_ERR_IMAGE_SIZE;

    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(arcvane::open_file(file_name, "wb"), std::fclose);
    if (!file)
        return IMG_ERR_FILE_OPEN;
    uint8_t header[kHeaderBytes] = {};
    header[2] = 2;
    header[12] = uint8_t(image->width);
    header[13] = uint8_t(image->width >> 8);
    header[14] = uint8_t(image->height);
    header[15] = uint8_t(image->height >> 8);
    header[16] = 24;
    header[17] = kTopRowFirst;
    if (std::fwrite(header, 1, kHeaderBytes, file.get()) != kHeaderBytes)
        return IMG_ERR_FILE_WRITE;
    const size_t row_length = size_t(image->width) * 3;
    for (size_t row = image->height; row-- > 0;) {
        if (std::fwrite(image->pixels + row * image->row_bytes, 1, row_length, file.get()) != row_length)
            return IMG_ERR_FILE_WRITE;
    }
    if (std::fclose(file.release()) != 0)
        return IMG_ERR_FILE_WRITE;
    return IMG_NO_ERROR;
}

// ---- the registry's row ----

namespace arcvane {

namespace {

void put_le16(std::vector<uint8_t> &out, size_t at, unsigned v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

Status encode_tga_row(const Image &source, const EncodeOptions &options, std::vector<uint8_t> &out)
{
    const Image image = pixels_to_write(source, options, false);
    if (image.width > 0xFFFF || image.height > 0xFFFF)
        return failure(StatusCode::too_large, "Targa holds at most 65535 x 65535 pixels");
    out.assign(18, 0);
    out[2] = image.channels == 1 ? 3 : 2;
    put_le16(out, 12, unsigned(image.width));
    put_le16(out, 14, unsigned(image.height));
    out[16] = uint8_t(8 * image.channels);
    out[17] = 0x20; // top row first
    out.reserve(18 + image.pixels.size());
    if (image.channels == 1) {
        out.insert(out.end(), image.pixels.begin(), image.pixels.end());
        return {};
    }
    for (size_t i = 0; i < image.pixels.size(); i += 3) {
        const uint8_t bgr[3] = {image.pixels[i + 2], image.pixels[i + 1], image.pixels[i]};
        out.insert(out.end(), bgr, bgr + 3);
    }
    return {};
}

} // namespace

constinit const Format format_rows::tga{
    .id = "tga", .name = "Targa", .extensions = "tga", .keeps_gray = true,
    .caption = "TGA - Truevision Targa Graphic",
    .decode = decode_record_row<decode_tga>, .encode = encode_tga_row,
};

} // namespace arcvane
