// Helpers for the tests of the palette readers in the registry's shape (GIF, IFF ILBM, Animator):
// a decode into an image, seen as red, green and blue.
#ifndef ARCVANE_PALETTE_READER_SUPPORT_H
#define ARCVANE_PALETTE_READER_SUPPORT_H

#include <span>
#include <vector>

#include "arcvane/image.hpp"
#include "reader_test_support.h"

namespace readertest {

using RegistryDecoder = arcvane::Status (*)(std::span<const uint8_t>, const arcvane::DecodeOptions &, arcvane::Image &);

// An image (gray or red, green, blue) as red, green, blue.
inline Rgb image_rgb(const arcvane::Image &image)
{
    Rgb out{image.width, image.height, std::vector<uint8_t>(size_t(image.width) * image.height * 3)};
    for (size_t i = 0; i < size_t(image.width) * image.height; ++i)
        for (int c = 0; c < 3; ++c)
            out.pixels[3 * i + c] = image.pixels[image.channels == 3 ? 3 * i + c : i];
    return out;
}

struct DecodedImage {
    arcvane::Image image;
    arcvane::Status status;

    DecodedImage(RegistryDecoder decode, const std::vector<uint8_t> &bytes, const arcvane::DecodeOptions &options = {})
        : status(decode(bytes, options, image))
    {
    }
    Rgb rgb() const { return image_rgb(image); }
    // The red, green, blue of the pixel at (x, y) from the top.
    std::vector<uint8_t> at(int x, int y) const
    {
        const uint8_t *p = image.pixels.data() + (size_t(y) * image.width + x) * image.channels;
        return image.channels == 3 ? std::vector<uint8_t>{p[0], p[1], p[2]} : std::vector<uint8_t>{p[0], p[0], p[0]};
    }
};

} // namespace readertest

#endif
