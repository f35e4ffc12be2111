// The GIF row of the format registry: the signature and the decoder of gif.cpp.
#include "gif.h"
#include "../core/format_rows.h"

namespace arcvane {

constinit const Format format_rows::gif{
    .id = "gif", .name = "GIF", .extensions = "gif",
    .caption = "GIF - Compuserve Graphic Interchange Format",
    .decode = decode_gif,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "GIF87a") || starts_with(b, "GIF89a"); },
};

} // namespace arcvane
