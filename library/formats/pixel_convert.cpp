/*
 * Changes the pixel depth of rasters and expands palettes into colour. expand_to_truecolor is the
 * main path: deep images go through copy_image and, at 16 bits, convert_16_to_24, while indexed
 * ones are unpacked to one byte per pixel if needed and then looked up in the palette.
 * pack_palette_image goes the other way and shrinks 8-bit indices. The in-place conversions build
 * a new block first and swap it in only when it is complete, so a failed allocation leaves the
 * image as it was.
 */
#include "pixel_convert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "arcvane/imaging.h"
#include "../core/checked_size.h"

namespace {

// Lets a unique_ptr own a malloc block, which must be released with free and not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// Releases whatever the destination holds and passes the code on, so a failing step can clean up
// and return in one statement.
int fail_expand(raster_image *destination, int code)
{
    raster_image_free(destination);
    return code;
}

} // namespace

// The leftmost pixel is the top bit: pixel 10 is byte 1 shifted right by 5. Output rows are packed
// with no padding, so the destination needs width x height bytes.
void unpack_1bit_indices(uint32_t width, uint32_t height, const uint8_t *source, size_t source_stride,
                         uint8_t *destination)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = source + size_t(y) * source_stride;
        uint8_t *out = destination + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x)
            out[x] = uint8_t((row[x >> 3] >> (7 - (x & 7))) & 1);
    }
}

// Even pixels come from the high half of a byte and odd ones from the low half, so 0x3A gives 3,
// then 10.
void unpack_4bit_indices(uint32_t width, uint32_t height, const uint8_t *source, size_t source_stride,
                         uint8_t *destination)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = source + size_t(y) * source_stride;
        uint8_t *out = destination + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x)
            out[x] = uint8_t((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    }
}

// The destination must already be initialised, since its old contents are freed first, and it must
// not be the source itself. An allocation error is returned without further cleanup.
int copy_image(const raster_image *source, raster_image *destination)
{
    raster_image_free(destination);
    destination->width = source->width;
    destination->height = source->height;
    destination->bits_per_pixel = source->bits_per_pixel;
    destination->palette_count = source->palette_count;
    destination->palette_entry_size = source->palette_entry_size;
    destination->rows_padded = source->rows_padded;
    destination->transparent_index = source->transparent_index;
    // An empty picture succeeds with its fields copied but no pixels or palette.
    if (source->width == 0 || source->height == 0)
        return IMG_NO_ERROR;
    const int code = raster_image_alloc(destination);
    if (code != IMG_NO_ERROR)
        return code;
    // The destination's layout follows from the same fields, so its row length is the source's
    // whenever the source was allocated the same way; copy no more than both hold.
    const size_t rows = std::min(source->row_bytes, destination->row_bytes);
    for (uint32_t y = 0; y < source->height; ++y)
        std::memcpy(destination->pixels + size_t(y) * destination->row_bytes,
                    source->pixels + size_t(y) * source->row_bytes, rows);
    // Entry sizes may differ, so entries are copied one by one, each by the smaller size.
    if (source->palette_count != 0 && source->palette && destination->palette) {
        const size_t entry = std::min(source->palette_entry_size, destination->palette_entry_size);
        for (size_t i = 0; i < source->palette_count; ++i)
            std::memcpy(destination->palette + i * destination->palette_entry_size,
                        source->palette + i * source->palette_entry_size, entry);
    }
    return IMG_NO_ERROR;
}

int convert_16_to_24(raster_image *image)
{
    if (image->bits_per_pixel != 16)
        return IMG_ERR_BITS_PER_PIXEL;
    // Computed in 64 bits so that a large width cannot wrap. Padded rows round up to a multiple of
    // 4: 5 pixels take 15 bytes, stored as 16.
    uint64_t row_bytes = uint64_t(image->width) * 3;
    if (image->rows_padded != 0)
        row_bytes = (row_bytes + 3) & ~uint64_t(3);
    uint64_t total = 0;
    if (row_bytes > UINT32_MAX || !arcvane::checked_mul(row_bytes, image->height, total) ||
        total > arcvane::kMaxBlockBytes)
        return IMG_ERR_MEMORY;
    // At least one byte is requested, so a null result means failure even for an empty picture.
    // Zeroing also clears the row padding.
    auto *out = static_cast<uint8_t *>(std::calloc(total ? size_t(total) : 1, 1));
    if (!out)
        return IMG_ERR_MEMORY;
    for (uint32_t y = 0; y < image->height; ++y) {
        const uint8_t *src = image->pixels + size_t(y) * image->row_bytes;
        uint8_t *dst = out + size_t(y) * row_bytes;
        for (uint32_t x = 0; x < image->width; ++x) {
            // The word is low byte first with 5 bits per channel, and its top bit is ignored. Each
            // channel moves to the top of its byte with the low 3 bits zero: 0x03E0 gives 0, 248,
            // 0, and full intensity is 248, not 255.
            const unsigned w = unsigned(src[2 * x]) | (unsigned(src[2 * x + 1]) << 8);
            dst[3 * x + 0] = uint8_t((w << 3) & 0xF8);
            dst[3 * x + 1] = uint8_t(((w >> 5) & 0x1F) << 3);
            dst[3 * x + 2] = uint8_t(((w >> 10) & 0x1F) << 3);
        }
    }
    std::free(image->pixels);
    image->pixels = out;
    image->row_bytes = uint32_t(row_bytes);
    image->bits_per_pixel = 24;
    return IMG_NO_ERROR;
}

// An image that does not qualify is left alone and still reports success, so callers can run this
// on any raster. The palette itself is not changed.
int pack_palette_image(raster_image *image)
{
    if (image->bits_per_pixel != 8 || !image->palette || image->palette_count == 0 || image->palette_count > 16)
        return IMG_NO_ERROR;
    // Two colours or fewer fit 1 bit and 3 to 16 need 4 bits. At 1 bit, 9 pixels take 2 bytes, or
    // 4 when rows are padded.
    const unsigned depth = image->palette_count <= 2 ? 1 : 4;
    uint64_t row_bytes = (uint64_t(depth) * image->width + 7) / 8;
    if (image->rows_padded > 0)
        row_bytes = (row_bytes + 3) & ~uint64_t(3);
    // The pixels are ORed in below, so the block has to start zeroed; the extra byte keeps the
    // request above zero.
    auto *out = static_cast<uint8_t *>(std::calloc(size_t(row_bytes * image->height) + 1, 1));
    if (!out)
        return IMG_ERR_MEMORY;
    for (uint32_t y = 0; y < image->height; ++y) {
        const uint8_t *src = image->pixels + size_t(y) * image->row_bytes;
        uint8_t *dst = out + size_t(y) * row_bytes;
        for (uint32_t x = 0; x < image->width; ++x) {
            // Indices are masked to the new depth, so a value outside it loses its upper bits.
            if (depth == 1)
                dst[x >> 3] |= uint8_t((src[x] & 1) << (7 - (x & 7)));
            else
                dst[x >> 1] |= uint8_t((x & 1) ? (src[x] & 0x0F) : (src[x] & 0x0F) << 4);
        }
    }
    std::free(image->pixels);
    image->pixels = out;
    image->row_bytes = uint32_t(row_bytes);
    image->bits_per_pixel = uint8_t(depth);
    return IMG_NO_ERROR;
}

int expand_to_truecolor(const raster_image *source, raster_image *destination)
{
    if (!source || !destination)
        return IMG_ERR_IMAGE_POINTER;
    if (source->width == 0 || source->height == 0)
        return IMG_ERR_IMAGE_SIZE;
    // Initialises without freeing, so the destination must not own anything on entry. It comes
    // before the first fail_expand, which would otherwise free unset pointers.
    raster_image_init(destination);

    if (source->bits_per_pixel > 8) {
        int code = copy_image(source, destination);
        if (code != IMG_NO_ERROR)
            return fail_expand(destination, code);
        // 16-bit pixels are the only deep ones changed; 24 and 32 bits stay as copied.
        if (destination->bits_per_pixel == 16 && (code = convert_16_to_24(destination)) != IMG_NO_ERROR)
            return fail_expand(destination, code);
        return IMG_NO_ERROR;
    }

    destination->width = source->width;
    destination->height = source->height;
    destination->rows_padded = source->rows_padded;
    // A negative transparent index means none is set; 0 is a valid one.
    const bool with_alpha = source->transparent_index >= 0;
    destination->bits_per_pixel = with_alpha ? 32 : 24;
    int code = raster_image_alloc(destination);
    if (code != IMG_NO_ERROR)
        return fail_expand(destination, code);

    const uint8_t *indices = source->pixels;
    size_t stride = source->row_bytes;
    std::unique_ptr<uint8_t, FreeDeleter> unpacked;
    // 8-bit indices are read in place with the source's own stride; shallower ones go to a
    // temporary buffer whose stride is exactly the width.
    if (source->bits_per_pixel != 8) {
        size_t bytes = 0;
        if (!arcvane::image_bytes(source->width, source->height, 1, bytes))
            return fail_expand(destination, IMG_ERR_MEMORY);
        unpacked.reset(static_cast<uint8_t *>(std::malloc(bytes)));
        if (!unpacked)
            return fail_expand(destination, IMG_ERR_MEMORY);
        if (source->bits_per_pixel == 1)
            unpack_1bit_indices(source->width, source->height, source->pixels, source->row_bytes, unpacked.get());
        else
            unpack_4bit_indices(source->width, source->height, source->pixels, source->row_bytes, unpacked.get());
        indices = unpacked.get();
        stride = source->width;
    }

    // An index past the palette's end shows as black rather than reading beyond the palette.
    const unsigned entries = source->palette ? source->palette_count : 0;
    // Palette entries may be wider than the 3 colour bytes copied below, so the step between them
    // comes from the image.
    const unsigned entry_size = source->palette_entry_size;
    const unsigned out_bpp = with_alpha ? 4 : 3;
    for (uint32_t y = 0; y < source->height; ++y) {
        const uint8_t *in = indices + size_t(y) * stride;
        uint8_t *out = destination->pixels + size_t(y) * destination->row_bytes;
        for (uint32_t x = 0; x < source->width; ++x, out += out_bpp) {
            const unsigned index = in[x];
            if (index < entries)
                std::memcpy(out, source->palette + size_t(index) * entry_size, 3);
            // Alpha depends on the index alone: with transparent index 5, pixels of index 5 keep
            // their palette colour but get alpha 0, and the others get 255, even those past the
            // palette's end.
            if (with_alpha)
                out[3] = (int(index) == source->transparent_index) ? 0 : 255;
        }
    }
    return IMG_NO_ERROR;
}
