// Sample-by-sample comparison of two decoded pictures: the figures the command line's compare and the
// window's loss preview report, and the amplified difference picture.
#include <algorithm>
#include <cstdlib>

#include "arcvane/image.hpp"

namespace arcvane {

namespace {

bool holds_pixels(const Image &image)
{
    return image.width > 0 && image.height > 0 && (image.channels == 1 || image.channels == 3) &&
           image.pixels.size() == image.row_bytes() * size_t(image.height);
}

bool comparable(const Image &a, const Image &b)
{
    return holds_pixels(a) && holds_pixels(b) && a.width == b.width && a.height == b.height;
}

// Calls visit(pixel, sample, value of a, value of b) for every sample, gray read as colour against colour.
template <typename Visit> void for_each_sample(const Image &a, const Image &b, int channels, Visit visit)
{
    const size_t pixels = size_t(a.width) * size_t(a.height);
    for (size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < channels; ++c)
            visit(p, c, a.pixels[p * a.channels + (a.channels == 1 ? 0 : c)],
                  b.pixels[p * b.channels + (b.channels == 1 ? 0 : c)]);
}

} // namespace

ImageDifference compare_images(const Image &a, const Image &b)
{
    ImageDifference d;
    if (!comparable(a, b))
        return d;
    d.comparable = true;
    d.channels = std::max(a.channels, b.channels);
    d.pixels = uint64_t(a.width) * uint64_t(a.height);
    uint64_t sum = 0, squares = 0, unequal = 0;
    size_t last_unequal = size_t(-1);
    for_each_sample(a, b, d.channels, [&](size_t p, int, uint8_t x, uint8_t y) {
        const int diff = std::abs(int(x) - int(y));
        if (diff) {
            if (p != last_unequal)
                ++unequal;
            last_unequal = p;
        }
        d.max_difference = std::max(d.max_difference, diff);
        sum += uint64_t(diff);
        squares += uint64_t(diff * diff);
    });
    const double samples = double(d.pixels) * d.channels;
    d.equal_pixels = d.pixels - unequal;
    d.mean_difference = double(sum) / samples;
    d.mean_squared = double(squares) / samples;
    return d;
}

int difference_gain(const ImageDifference &difference)
{
    return difference.max_difference > 0 ? std::max(1, 255 / difference.max_difference) : 1;
}

Image difference_image(const Image &a, const Image &b, int gain)
{
    Image out;
    if (!comparable(a, b))
        return out;
    out.width = a.width;
    out.height = a.height;
    out.channels = std::max(a.channels, b.channels);
    out.pixels.resize(size_t(out.width) * size_t(out.height) * size_t(out.channels));
    if (a.ppi && b.ppi && *a.ppi == *b.ppi)
        out.ppi = a.ppi;
    const int64_t g = std::max(1, gain);
    for_each_sample(a, b, out.channels, [&](size_t p, int c, uint8_t x, uint8_t y) {
        out.pixels[p * out.channels + c] = uint8_t(std::min<int64_t>(255, std::abs(int(x) - int(y)) * g));
    });
    return out;
}

} // namespace arcvane
