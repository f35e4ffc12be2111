#include "raster_image.h"

#include <cstdlib>

#include "arcvane/imaging.h"
#include "checked_size.h"

namespace {

constexpr const char *kErrorMessages[IMG_ERROR_COUNT] = {
    "No Error",
    "Corrupted file or invalid file format",
    "Invalid bits per pixel for this file format",
    "Memory allocation error",
    "Invalid requested image size",
    "Invalid bitmap handle",
    "Windows API Error",
    "Unable to open file",
    "Unsupported file format option",
    "Invalid pointer to an image record",
    "Unsupported file extension",
    "Error reading file",
    "Error writing to the output file",
    "Invalid pointer to a GeoTIFF structure",
    "The background image is undefined",
    "The background image is too small",
    "Corrupt File",
};

} // namespace

const char *arcvane::error_message(int code)
{
    return kErrorMessages[(code >= 0 && code < IMG_ERROR_COUNT) ? code : IMG_ERR_CORRUPT_OR_INVALID_FORMAT];
}

raster_image *raster_image_init(raster_image *image)
{
    image->width = 0;
    image->height = 0;
    image->bits_per_pixel = 0;
    image->pixels = nullptr;
    image->palette_count = 0;
    image->palette_entry_size = 0;
    image->palette = nullptr;
    image->row_bytes = 0;
    image->rows_padded = 0;
    image->transparent_index = -1;
    return image;
}

void raster_image_free(raster_image *image)
{
    std::free(image->pixels);
    std::free(image->palette);
    raster_image_init(image);
}

int raster_image_alloc(raster_image *image)
{
    if (uint64_t(image->width) * image->height == 0)
        return IMG_ERR_IMAGE_SIZE;
    switch (image->bits_per_pixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return IMG_ERR_BITS_PER_PIXEL;
    }
    std::free(image->pixels);
    std::free(image->palette);
    image->pixels = nullptr;
    image->palette = nullptr;

    // The size is checked before anything is allocated.
    uint64_t row_bytes = (uint64_t(image->bits_per_pixel) * image->width + 7) / 8;
    if (image->rows_padded != 0)
        row_bytes = (row_bytes + 3) & ~uint64_t(3);
    uint64_t total = 0;
    if (row_bytes > UINT32_MAX || !arcvane::checked_mul(row_bytes, image->height, total) ||
        total > arcvane::kMaxBlockBytes)
        return IMG_ERR_MEMORY;

    if (image->bits_per_pixel > 8) {
        image->palette_entry_size = 0;
        image->palette_count = 0;
    } else {
        image->palette_entry_size = (image->rows_padded > 0 || image->palette_entry_size > 3) ? 4 : 3;
        if (image->palette_count == 0)
            image->palette_count = uint16_t(1u << image->bits_per_pixel);
        image->palette = static_cast<uint8_t *>(std::calloc(image->palette_count, image->palette_entry_size));
        if (!image->palette)
            return IMG_ERR_MEMORY;
    }

    image->row_bytes = uint32_t(row_bytes);
    image->pixels = static_cast<uint8_t *>(std::calloc(size_t(total), 1));
    if (!image->pixels) {
        std::free(image->palette);
        image->palette = nullptr;
        return IMG_ERR_MEMORY;
    }
    return IMG_NO_ERROR;
}
