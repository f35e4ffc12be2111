// The JPEG 2000 rows of the format registry (JP2 files and bare code streams): the signatures, the
// resolution of a JP2 file's header box read and written without OpenJPEG, the rate the encoder aims
// at, and the codec of jpeg2000.cpp.
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "jp2_boxes.h"
#include "jpeg2000.h"
#include "codec_support.h"
#include "../core/format_rows.h"

namespace arcvane {

double jpeg2000_rate(int width, int height)
{
    if (int64_t(width) * height <= 2500)
        return 1.0;
    constexpr double components = 3;
    const double raw = double(width) * double(height) * 3 * components;
    return (raw * 100 / 225 + 550 + 142 * (components - 1)) / raw;
}

std::optional<int> jp2_resolution(std::span<const uint8_t> bytes)
{
    const uint8_t *data = bytes.data();
    const size_t size = bytes.size();
    const uint8_t *header = nullptr, *header_end = nullptr, *res = nullptr, *res_end = nullptr, *r = nullptr,
                  *r_end = nullptr;
    if (!data || !find_box(data, data + size, box("jp2h"), header, header_end) ||
        !find_box(header, header_end, box("res "), res, res_end))
        return {};
    if (!find_box(res, res_end, box("resc"), r, r_end) && !find_box(res, res_end, box("resd"), r, r_end))
        return {};
    if (r_end - r < 10)
        return {};
    // Horizontal grid points per metre: numerator / denominator x 10^exponent.
    const unsigned numerator = unsigned(r[4] << 8 | r[5]), denominator = unsigned(r[6] << 8 | r[7]);
    const int exponent = int8_t(r[9]);
    if (denominator == 0 || exponent < -10 || exponent > 10)
        return {};
    return ppi_from_per_metre(double(numerator) / denominator * std::pow(10.0, exponent));
}

bool jp2_add_resolution(std::vector<uint8_t> &file, int ppi)
{
    const uint8_t *header = nullptr, *header_end = nullptr;
    if (ppi <= 0 || !find_box(file.data(), file.data() + file.size(), box("jp2h"), header, header_end) ||
        header - file.data() < 8 || be32(header - 8) < 8)
        return false;
    // Pixels per metre as a fraction that keeps the whole-inch value: ppi x 10000 / 254.
    uint32_t numerator = uint32_t(ppi) * 10000u, denominator = 254;
    int exponent = 0;
    while (numerator > 0xFFFF) {
        numerator /= 10;
        ++exponent;
    }
    const uint8_t capture[10] = {uint8_t(numerator >> 8), uint8_t(numerator), uint8_t(denominator >> 8),
                                 uint8_t(denominator), uint8_t(numerator >> 8), uint8_t(numerator),
                                 uint8_t(denominator >> 8), uint8_t(denominator), uint8_t(exponent),
                                 uint8_t(exponent)};
    std::vector<uint8_t> resolution = {0, 0, 0, 26, 'r', 'e', 's', ' ', 0, 0, 0, 18, 'r', 'e', 's', 'c'};
    resolution.insert(resolution.end(), capture, capture + 10);
    const size_t header_at = size_t(header - file.data()) - 8, insert_at = size_t(header_end - file.data());
    const uint32_t new_length = be32(&file[header_at]) + uint32_t(resolution.size());
    file.insert(file.begin() + std::ptrdiff_t(insert_at), resolution.begin(), resolution.end());
    for (int k = 0; k < 4; ++k)
        file[header_at + size_t(k)] = uint8_t(new_length >> (24 - 8 * k));
    return true;
}

// ---- the registry's rows ----

constinit const Format format_rows::jp2{
    .id = "jp2", .name = "JPEG 2000", .extensions = "jp2", .keeps_gray = true, .keeps_ppi = true, .keeps_texts = true,
    .caption = "JP2 - JPEG-2000 Part-1",
    .decode = decode_jp2, .encode = encode_jp2,
    .signature = [](std::span<const uint8_t> b) {
        using namespace std::string_view_literals;
        return starts_with(b, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv);
    },
    .resolution = jp2_resolution,
};
constinit const Format format_rows::jpc{
    .id = "jpc", .name = "JPEG 2000 code stream", .extensions = "jpc j2k j2c", .keeps_gray = true, .keeps_texts = true,
    .caption = "JPC - JPEG-2000 Code Stream",
    .decode = decode_jpc, .encode = encode_jpc,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "\xFF\x4F\xFF\x51"); },
};

} // namespace arcvane
