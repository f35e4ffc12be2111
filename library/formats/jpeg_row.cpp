// The JPEG row of the format registry: the signature, the JFIF density read without decoding, and the
// codec of jpeg.cpp.
#include <cmath>
#include <cstring>
#include <optional>

#include "jpeg.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

// The JFIF segment's density, when it gives one in dots per inch or centimetre.
std::optional<int> jfif_resolution(std::span<const uint8_t> b)
{
    if (b.size() < 18 || b[2] != 0xFF || b[3] != 0xE0 || std::memcmp(&b[6], "JFIF\0", 5) != 0)
        return {};
    const unsigned density = unsigned(b[14] << 8 | b[15]);
    if (density == 0)
        return {};
    if (b[13] == 1)
        return int(density);
    return b[13] == 2 ? std::optional<int>(int(std::lround(density * 2.54))) : std::nullopt;
}

} // namespace

constinit const Format format_rows::jpg{
    .id = "jpg", .name = "JPEG", .extensions = "jpg jpeg", .keeps_gray = true, .keeps_ppi = true,
    .keeps_texts = true, .lossy = true,
    .caption = "JPG - Joint Photographic Experts Group",
    .decode = decode_jpeg,
    .encode = encode_jpeg,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "\xFF\xD8\xFF"); },
    .resolution = jfif_resolution,
};

} // namespace arcvane
