// The TIFF row of the format registry: the signature, the first directory's resolution read without
// decoding, and the codec of tiff.cpp.
#include <optional>
#include <string_view>

#include "tiff.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t *p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// The first directory's X resolution in its unit, read without decoding.
std::optional<int> tiff_resolution(std::span<const uint8_t> b)
{
    if (b.size() < 8)
        return {};
    const bool little = b[0] == 'I';
    auto u16 = [&](size_t at) -> uint32_t {
        return at + 2 > b.size() ? 0 : little ? uint32_t(b[at] | b[at + 1] << 8) : uint32_t(b[at] << 8 | b[at + 1]);
    };
    auto u32 = [&](size_t at) -> uint32_t { return at + 4 > b.size() ? 0 : little ? le32(&b[at]) : be32(&b[at]); };
    const size_t ifd = u32(4);
    const uint32_t entries = u16(ifd);
    double resolution = 0;
    uint32_t unit = 2; // inches unless said otherwise
    for (uint32_t e = 0; e < entries && ifd + 2 + size_t(e + 1) * 12 <= b.size(); ++e) {
        const size_t at = ifd + 2 + size_t(e) * 12;
        const uint32_t tag = u16(at);
        if (tag == 282 && u16(at + 2) == 5) {
            const size_t value = u32(at + 8);
            const uint32_t denominator = u32(value + 4);
            if (denominator != 0)
                resolution = double(u32(value)) / denominator;
        } else if (tag == 296) {
            unit = u16(at + 8);
        }
    }
    if (unit == 3)
        resolution *= 2.54;
    else if (unit != 2)
        return {};
    return ppi_from_per_inch(resolution);
}


} // namespace

constinit const Format format_rows::tif{
    .id = "tif", .name = "TIFF", .extensions = "tif tiff", .keeps_gray = true, .keeps_ppi = true,
    .keeps_texts = true,
    .caption = "TIF - Tagged Information File Format",
    .decode = decode_tiff,
    .encode = encode_tiff,
    .signature = [](std::span<const uint8_t> b) {
        using namespace std::string_view_literals;
        return starts_with(b, "II*\0"sv) || starts_with(b, "MM\0*"sv);
    },
    .resolution = tiff_resolution,
};

} // namespace arcvane
