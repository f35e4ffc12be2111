#include "sgi.h"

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

constexpr size_t kHeaderBytes = 512;
constexpr uint16_t kMagic = 474;
constexpr size_t kNameBytes = 80;

uint16_t be16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void put16(uint8_t *p, unsigned v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

struct SgiHeader {
    uint16_t magic;
    uint8_t storage;
    uint8_t bytes_per_channel;
    uint16_t dimension;
    uint16_t width;
    uint16_t height;
    uint16_t channels;
    int32_t colour_map;

    explicit SgiHeader(const uint8_t *h)
        : magic(be16(h)), storage(h[2]), bytes_per_channel(h[3]), dimension(be16(h + 4)), width(be16(h + 6)),
          height(dimension == 1 ? 1 : be16(h + 8)), channels(be16(h + 10)), colour_map(int32_t(be32(h + 104)))
    {
    }
};

// Where channel c of a pixel goes in the raster record: red, green, blue land in bytes 2, 1, 0 and
// alpha in byte 3. A gray-and-alpha file becomes a 32-bit image whose gray is spread afterwards.
struct ChannelLayout {
    size_t pixel_bytes;
    size_t offset[4];
};

ChannelLayout layout_for(unsigned channels)
{
    switch (channels) {
    case 1: return {1, {0}};
    case 2: return {4, {0, 3}};
    case 3: return {3, {2, 1, 0}};
    default: return {4, {2, 1, 0, 3}};
    }
}

uint8_t depth_for(unsigned channels)
{
    return channels >= 1 && channels <= 4 ? uint8_t(channels == 2 ? 32 : 8 * channels) : 0;
}

// Copies the gray byte of gray-and-alpha pixels into green and red.
void spread_gray(raster_image *image)
{
    for (size_t r = 0; r < image->height; ++r) {
        uint8_t *p = image->pixels + r * image->row_bytes;
        for (size_t x = 0; x < image->width; ++x, p += 4)
            p[1] = p[2] = p[0];
    }
}

void decode_verbatim(const uint8_t *planes, const ChannelLayout &layout, unsigned channels, raster_image *image)
{
    const size_t width = image->width, plane_bytes = width * image->height;
    if (channels == 1) {
        for (size_t r = 0; r < image->height; ++r)
            std::memcpy(image->pixels + r * image->row_bytes, planes + r * width, width);
        return;
    }
    for (size_t r = 0; r < image->height; ++r) {
        uint8_t *row = image->pixels + r * image->row_bytes;
        for (unsigned c = 0; c < channels; ++c) {
            const uint8_t *src = planes + c * plane_bytes + r * width;
            uint8_t *dst = row + layout.offset[c];
            for (size_t x = 0; x < width; ++x)
                dst[x * layout.pixel_bytes] = src[x];
        }
    }
}

// One run-length row of one channel: packets until a zero count, which must come within the row's
// data. Output past the row's width is dropped.
bool decode_rle_row(const uint8_t *p, const uint8_t *end, uint8_t *dst, size_t stride, size_t width)
{
    size_t x = 0;
    for (;;) {
        if (p == end)
            return false;
        const uint8_t packet = *p++;
        const size_t count = packet & 0x7F;
        if (count == 0)
            return true;
        const size_t kept = std::min(count, width - x);
        if (packet & 0x80) {
            if (size_t(end - p) < count)
                return false;
            for (size_t i = 0; i < kept; ++i)
                dst[(x + i) * stride] = p[i];
            p += count;
        } else {
            if (p == end)
                return false;
            const uint8_t value = *p++;
            for (size_t i = 0; i < kept; ++i)
                dst[(x + i) * stride] = value;
        }
        x += kept;
    }
}

int decode_run_length(const uint8_t *data, size_t size, const ChannelLayout &layout, unsigned channels,
                      raster_image *image)
{
    const size_t rows = image->height, entries = rows * channels;
    const uint8_t *starts = data + kHeaderBytes, *lengths = starts + 4 * entries;
    for (size_t r = 0; r < rows; ++r) {
        uint8_t *row = image->pixels + r * image->row_bytes;
        for (unsigned c = 0; c < channels; ++c) {
            const size_t index = c * rows + r;
            const uint32_t start = be32(starts + 4 * index), length = be32(lengths + 4 * index);
            if (start > size || length > size - start)
                return IMG_ERR_FILE_READ;
            if (!decode_rle_row(data + start, data + start + length, row + layout.offset[c], layout.pixel_bytes,
                                image->width))
                return IMG_ERR_FORMAT_OPTION;
        }
    }
    return IMG_NO_ERROR;
}

int decode_into(const uint8_t *data, size_t size, raster_image *image)
{
    if (size < kHeaderBytes)
        return IMG_ERR_FILE_READ;
    const SgiHeader h(data);
    if (h.magic != kMagic || h.colour_map >= 1 || h.bytes_per_channel == 2)
        return IMG_ERR_FORMAT_OPTION;

    const unsigned channels = h.channels;
    const uint8_t depth = depth_for(channels);
    const size_t pixel_count = size_t(h.width) * h.height;
    // Refuse data that cannot fill the picture before allocating it: verbatim planes are stored whole,
    // run-length files need their two offset tables.
    if (pixel_count > 0 && depth != 0) {
        const size_t available = size - kHeaderBytes;
        const size_t needed = h.storage == 0 ? pixel_count * channels : size_t(h.height) * channels * 8;
        if (needed > available)
            return IMG_ERR_FILE_READ;
    }

    image->width = h.width;
    image->height = h.height;
    image->bits_per_pixel = depth;
    if (const int status = raster_image_alloc(image); status != IMG_NO_ERROR)
        return status;

    const ChannelLayout layout = layout_for(channels);
    if (h.storage == 0) {
        decode_verbatim(data + kHeaderBytes, layout, channels, image);
    } else if (const int status = decode_run_length(data, size, layout, channels, image); status != IMG_NO_ERROR) {
        return status;
    }
    if (channels == 2)
        spread_gray(image);
    if (channels == 1) {
        for (size_t i = 0; i < image->palette_count; ++i)
            std::memset(image->palette + i * image->palette_entry_size, int(i), 3);
    }
    return IMG_NO_ERROR;
}

} // namespace

int decode_sgi(const uint8_t *data, size_t size, raster_image *image)
{
    if (!image)
        return arcvane::reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    const int status = decode_into(data, size, image);
    return status == IMG_NO_ERROR ? status : arcvane::reader_failure(image, status);
}

int read_sgi_rgb(const char *file_name, raster_image *image)
{
    return arcvane::read_file_with(file_name, image, decode_sgi);
}

int write_sgi_rgb(const char *file_name, const raster_image *image)
{
    if (!image)
        return IMG_ERR_IMAGE_POINTER;
    if ((image->bits_per_pixel != 24 && image->bits_per_pixel != 32) || !image->pixels)
        return IMG_ERR_BITS_PER_PIXEL;
    if (image->width == 0 || image->height == 0 || image->width > 0xFFFF || image->height > 0xFFFF)
        return IMG_ERR_IMAGE_SIZE;
    const unsigned channels = image->bits_per_pixel / 8;

    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(arcvane::open_file(file_name, "wb"), std::fclose);
    if (!file)
        return IMG_ERR_FILE_OPEN;
    uint8_t header[kHeaderBytes] = {};
    put16(header, kMagic);
    header[3] = 1;
    put16(header + 4, 3);
    put16(header + 6, image->width);
    put16(header + 8, image->height);
    put16(header + 10, channels);
    header[19] = 255;
    std::strncpy(reinterpret_cast<char *>(header + 24), file_name, kNameBytes - 1);
    if (std::fwrite(header, 1, kHeaderBytes, file.get()) != kHeaderBytes)
        return IMG_ERR_FILE_WRITE;

    const size_t width = image->width, plane_bytes = width * image->height;
    std::unique_ptr<uint8_t[]> planes(new (std::nothrow) uint8_t[plane_bytes * channels]);
    if (!planes)
        return IMG_ERR_MEMORY;
    const ChannelLayout layout = layout_for(channels);
    for (size_t r = 0; r < image->height; ++r) {
        const uint8_t *row = image->pixels + r * image->row_bytes;
        for (unsigned c = 0; c < channels; ++c) {
            const uint8_t *src = row + layout.offset[c];
            uint8_t *dst = planes.get() + c * plane_bytes + r * width;
            for (size_t x = 0; x < width; ++x)
                dst[x] = src[x * channels];
        }
    }
    if (std::fwrite(planes.get(), 1, plane_bytes * channels, file.get()) != plane_bytes * channels)
        return IMG_ERR_FILE_WRITE;
    if (std::fclose(file.release()) != 0)
        return IMG_ERR_FILE_WRITE;
    return IMG_NO_ERROR;
}

// ---- the registry's row ----

namespace arcvane {

namespace {

void put_be16(std::vector<uint8_t> &out, size_t at, unsigned v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

Status encode_sgi_row(const Image &source, const EncodeOptions &options, std::vector<uint8_t> &out)
{
    const Image image = pixels_to_write(source, options, false);
    if (image.width > 0xFFFF || image.height > 0xFFFF)
        return failure(StatusCode::too_large, "SGI RGB holds at most 65535 x 65535 pixels");
    out.assign(512, 0);
    put_be16(out, 0, 474);
    out[3] = 1;                                       // one byte per sample
    put_be16(out, 4, image.channels == 1 ? 2 : 3);    // dimensions
    put_be16(out, 6, unsigned(image.width));
    put_be16(out, 8, unsigned(image.height));
    put_be16(out, 10, unsigned(image.channels));
    out[15] = 0;
    out[19] = 255;                                    // largest sample value
    const size_t width = size_t(image.width), height = size_t(image.height), channels = size_t(image.channels);
    out.resize(512 + width * height * channels);
    uint8_t *dst = out.data() + 512;
    for (size_t c = 0; c < channels; ++c)
        for (size_t y = height; y-- > 0;) {
            const uint8_t *src = image.pixels.data() + y * width * channels + c;
            for (size_t x = 0; x < width; ++x)
                *dst++ = src[x * channels];
        }
    return {};
}

} // namespace

constinit const Format format_rows::rgb{
    .id = "rgb", .name = "SGI RGB", .extensions = "rgb sgi", .keeps_gray = true,
    .caption = "RGB - Silicon Graphics International true color",
    .decode = decode_record_row<decode_sgi>, .encode = encode_sgi_row,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "\x01\xDA"); },
};

} // namespace arcvane
