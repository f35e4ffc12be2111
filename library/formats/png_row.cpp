// The PNG row of the format registry: the signature, the pHYs resolution read without decoding, the
// decoder of png.cpp and the encoder of png_encode.cpp.
#include <cstring>
#include <optional>

#include "png.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The pHYs chunk's resolution, read from the chunks before the image data without decoding.
std::optional<int> png_resolution(std::span<const uint8_t> b)
{
    for (size_t at = 8; b.size() >= at + 12;) {
        const uint32_t length = be32(&b[at]);
        if (length > b.size() - at - 12)
            return {};
        if (std::memcmp(&b[at + 4], "pHYs", 4) == 0 && length == 9)
            return b[at + 16] == 1 ? ppi_from_per_metre(be32(&b[at + 8])) : std::nullopt;
        if (std::memcmp(&b[at + 4], "IDAT", 4) == 0)
            return {};
        at += 12 + size_t(length);
    }
    return {};
}

} // namespace

constinit const Format format_rows::png{
    .id = "png", .name = "PNG", .extensions = "png", .keeps_gray = true, .keeps_ppi = true, .keeps_texts = true,
    .caption = "PNG - Portable Network Graphics",
    .decode = decode_png,
    .encode = [](const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes) {
        return encode_png(image, options, bytes);
    },
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "\x89PNG\r\n\x1A\n"); },
    .resolution = png_resolution,
};

} // namespace arcvane
