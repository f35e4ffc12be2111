// What every format's row shares, and the registry's decode and encode: a file's bytes to an image that
// carries what the file says, and back. Every call works on its own data only: no settings, no last
// error, no messages, no buffers kept between calls.
#include <cstring>
#include <new>

#include "arcvane/image.hpp"
#include "format_rows.h"
#include "../formats/jpeg2000.h"

namespace arcvane {

namespace {

// An image with no pixels yet that carries what `source` said about itself.
Image with_metadata_of(const Image &source)
{
    Image image;
    image.ppi = source.ppi;
    image.comments = source.comments;
    image.nist_com = source.nist_com;
    image.source_format = source.source_format;
    image.lossy = source.lossy;
    image.warnings = source.warnings;
    return image;
}

} // namespace

bool starts_with(std::span<const uint8_t> bytes, std::string_view magic, size_t at)
{
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

Image pixels_to_write(const Image &image, const EncodeOptions &options, bool gray_only)
{
    Image pixels = gray_only || (image.channels == 1 && options.keep_gray) ? to_gray(image) : to_rgb(image);
    pixels.ppi = options.ppi ? options.ppi : options.keep_ppi ? image.ppi : std::nullopt;
    return pixels;
}

Image to_gray(const Image &image)
{
    if (image.channels == 1)
        return image;
    Image gray = with_metadata_of(image);
    gray.width = image.width;
    gray.height = image.height;
    gray.channels = 1;
    gray.pixels.resize(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < gray.pixels.size(); ++i) {
        const uint8_t *p = &image.pixels[3 * i];
        gray.pixels[i] = uint8_t((p[0] + p[1] + p[2]) / 3);
    }
    return gray;
}

Image to_rgb(const Image &image)
{
    if (image.channels == 3)
        return image;
    Image rgb = with_metadata_of(image);
    rgb.width = image.width;
    rgb.height = image.height;
    rgb.channels = 3;
    rgb.pixels.resize(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        std::memset(&rgb.pixels[3 * i], image.pixels[i], 3);
    return rgb;
}

Status decode_image(std::span<const uint8_t> bytes, const Format &format, const DecodeOptions &options,
                    Image &image)
{
    image = Image{};
    if (!format.readable())
        return failure(StatusCode::unsupported, std::string(format.name) + " is not read by the image library");
    Status status;
    try {
        status = format.decode(bytes, options, image);
    } catch (const std::bad_alloc &) {
        status = failure(StatusCode::out_of_memory, "out of memory");
    }
    if (!status) {
        image = Image{};
        return status;
    }
    if (!image.ppi && format.resolution)
        image.ppi = format.resolution(bytes);
    image.lossy = image.lossy || format.lossy;
    image.source_format = std::string(format.id);
    return {};
}

Status encode_image(const Image &image, const Format &format, const EncodeOptions &options,
                    std::vector<uint8_t> &bytes)
{
    bytes.clear();
    if (!format.writable())
        return failure(StatusCode::unsupported, std::string(format.name) + " is not written by the image library");
    if ((image.channels != 1 && image.channels != 3) || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != image.row_bytes() * size_t(image.height))
        return failure(StatusCode::bad_argument, "no image to write");
    Status status;
    try {
        status = format.encode(image, options, bytes);
    } catch (const std::bad_alloc &) {
        status = failure(StatusCode::out_of_memory, "out of memory");
    }
    if (!status)
        bytes.clear();
    return status;
}

bool encodes_lossy(const Format &format, const Image &image, const EncodeOptions &options)
{
    if (format.id == format_rows::jp2.id || format.id == format_rows::jpc.id)
        return options.jpeg2000_rate.value_or(jpeg2000_rate(image.width, image.height)) < 1;
    return format.lossy;
}

std::optional<int> stated_ppi(std::span<const uint8_t> bytes, const Format &format)
{
    return format.resolution ? format.resolution(bytes) : std::nullopt;
}

} // namespace arcvane
