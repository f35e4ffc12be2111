// The shared bodies of the reader fuzz targets: raster readers decode into a record prepared as the
// read entry prepares it and expand modest results the way the read entry does.
#ifndef ARCVANE_READER_FUZZ_SUPPORT_H
#define ARCVANE_READER_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "arcvane/image.hpp"
#include "core/raster_image.h"
#include "formats/pixel_convert.h"

// Pictures above this many pixels are decoded but not expanded, so one input cannot take gigabytes.
inline constexpr uint64_t kFuzzExpandPixels = uint64_t(1) << 22;

template <typename Decode> int fuzz_reader(Decode decode, const uint8_t *data, size_t size)
{
    raster_image image;
    raster_image_init(&image);
    image.rows_padded = 1;
    if (decode(data, size, &image) == 0 && uint64_t(image.width) * image.height <= kFuzzExpandPixels) {
        raster_image direct;
        raster_image_init(&direct);
        expand_to_truecolor(&image, &direct);
        raster_image_free(&direct);
    }
    raster_image_free(&image);
    return 0;
}

// The shared body of the image codec targets (PNG, JPEG, TIFF, BMP, icons): decode, bounded as above.
template <typename Decode> int fuzz_image_decoder(Decode decode, const uint8_t *data, size_t size)
{
    arcvane::Image image;
    const arcvane::Status status = decode(std::span<const uint8_t>(data, size), image, kFuzzExpandPixels);
    if (!status && (status.message.empty() || status.offset.value_or(0) > size))
        std::abort(); // a failure says what and, when it says where, a place inside the file
    return 0;
}

// The shared body of the targets of readers in the registry's shape (GIF, IFF ILBM, Animator):
// decode within the bound above; a failure must say what, a success hold a whole picture.
template <typename Decode> int fuzz_registry_decoder(Decode decode, const uint8_t *data, size_t size)
{
    arcvane::DecodeOptions options;
    options.max_pixels = kFuzzExpandPixels;
    arcvane::Image image;
    const arcvane::Status status = decode(std::span<const uint8_t>(data, size), options, image);
    if (!status && (status.message.empty() || !image.pixels.empty()))
        std::abort();
    if (status && (image.width < 1 || image.height < 1 || (image.channels != 1 && image.channels != 3) ||
                   image.pixels.size() != image.row_bytes() * size_t(image.height)))
        std::abort();
    return 0;
}

#endif
