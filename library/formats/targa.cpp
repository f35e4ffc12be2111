#include "targa.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "codec_support.h"
#include "palette_picture.h"
#include "../core/byte_reader.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

constexpr size_t kHeaderBytes = 18;
constexpr uint8_t kTopRowFirst = 0x20;
constexpr uint8_t kRightToLeft = 0x10;

struct TgaHeader {
    uint8_t id_length;
    uint8_t colour_map_type;
    uint8_t image_type;
    uint16_t map_length;
    uint8_t map_entry_bits;
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint8_t descriptor;

    explicit TgaHeader(const uint8_t *h)
        : id_length(h[0]), colour_map_type(h[1]), image_type(h[2]), map_length(get_le16(h + 5)),
          map_entry_bits(h[7]), width(get_le16(h + 12)), height(get_le16(h + 14)), depth(h[16]), descriptor(h[17])
    {
    }
    bool run_length() const { return image_type >= 9; }
    bool indexed() const { return image_type != 2 && image_type != 10; } // colour-mapped or gray
    bool has_map() const { return colour_map_type == 1; }
    size_t map_entry_bytes() const { return (size_t(map_entry_bits) + 7) / 8; }
    size_t pixel_bytes() const { return (size_t(depth) + 7) / 8; }
    bool bottom_first() const { return !(descriptor & kTopRowFirst); }
};

Status fail(StatusCode code, const std::string &message) { return failure(code, "Targa: " + message); }

// Rejects what the reader does not handle: unknown image types and depths, oversized colour maps, and
// the combinations that no Targa writer produces (indexed pixels other than 8 bits, 8-bit truecolour,
// colour-map entries other than 15, 16, 24 or 32 bits).
bool header_supported(const TgaHeader &h)
{
    switch (h.image_type) {
    case 1: case 2: case 3: case 9: case 10: case 11: break;
    default: return false;
    }
    switch (h.depth) {
    case 8: case 15: case 16: case 24: case 32: break;
    default: return false;
    }
    if (h.map_length > 256)
        return false;
    // Both sides must agree: indexed types need depth 8, and truecolour is left with 15, 16, 24 or
    // 32.
    if (h.indexed() != (h.depth == 8))
        return false;
    // The entry size is checked just for maps that get decoded; the map of a truecolour file is
    // merely skipped.
    if (h.indexed() && h.has_map()) {
        switch (h.map_entry_bits) {
        case 15: case 16: case 24: case 32: break;
        default: return false;
        }
    }
    return true;
}

// A 16-bit word of 5 bits per colour as red, green, blue.
std::array<uint8_t, 3> from_555(unsigned w)
{
    return {uint8_t(((w >> 10) & 0x1F) << 3), uint8_t(((w >> 5) & 0x1F) << 3), uint8_t((w << 3) & 0xF8)};
}

// Colour-map entries are stored like pixels: a 16-bit word with 5 bits per colour, or blue, green,
// red[, alpha] bytes. Without a map the indices are gray levels; entries past the map stay black.
Palette read_palette(const TgaHeader &h, const uint8_t *map)
{
    Palette palette;
    if (!h.has_map()) {
        for (unsigned i = 0; i < 256; ++i)
            palette.set(i, uint8_t(i), uint8_t(i), uint8_t(i));
        return palette;
    }
    const size_t in_bytes = h.map_entry_bytes();
    for (size_t i = 0; i < h.map_length; ++i, map += in_bytes) {
        if (in_bytes == 2)
            std::memcpy(palette.rgb[i], from_555(get_le16(map)).data(), 3);
        else
            palette.set(i, map[2], map[1], map[0]);
    }
    return palette;
}

// Run-length packets, which may run on from one row into the next, expanded a row at a time.
class RunReader {
public:
    RunReader(ByteReader in, size_t pixel_bytes) : in_(in), pixel_bytes_(pixel_bytes) {}

    // Fills `count` stored pixels; false when the data end first.
    bool row(uint8_t *out, size_t count)
    {
        while (count > 0) {
            if (left_ == 0) {
                uint8_t packet = 0;
                if (!in_.u8(packet))
                    return false;
                left_ = (packet & 0x7Fu) + 1;
                repeat_ = packet & 0x80;
                if (repeat_ && !(value_ = in_.take(pixel_bytes_)))
                    return false;
            }
            const size_t n = std::min(left_, count);
            if (repeat_) {
                for (size_t i = 0; i < n; ++i)
                    std::memcpy(out + i * pixel_bytes_, value_, pixel_bytes_);
            } else if (!in_.read(out, n * pixel_bytes_)) {
                return false;
            }
            out += n * pixel_bytes_;
            count -= n;
            left_ -= n;
        }
        return true;
    }

private:
    ByteReader in_;
    size_t pixel_bytes_;
    size_t left_ = 0;
    bool repeat_ = false;
    const uint8_t *value_ = nullptr;
};

// One stored row into image row `out` (red, green, blue), mirrored for right-to-left files. The
// pixel size is chosen once per row so each loop stays simple.
void place_row(const TgaHeader &h, const Palette &palette, const uint8_t *src, uint8_t *out)
{
    const size_t width = h.width, pixel_bytes = h.pixel_bytes();
    const bool mirrored = h.descriptor & kRightToLeft;
    if (pixel_bytes == 1) {
        palette.expand(src, width, out);
    } else if (pixel_bytes == 2) {
        for (size_t x = 0; x < width; ++x)
            std::memcpy(out + 3 * x, from_555(get_le16(src + 2 * x)).data(), 3);
    } else {
        for (size_t x = 0; x < width; ++x, src += pixel_bytes) {
            out[3 * x] = src[2];
            out[3 * x + 1] = src[1];
            out[3 * x + 2] = src[0];
        }
    }
    if (mirrored)
        for (size_t x = 0; x < width / 2; ++x)
            std::swap_ranges(out + 3 * x, out + 3 * x + 3, out + 3 * (width - 1 - x));
}

} // namespace

Status decode_tga(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    image = Image{};
    if (bytes.size() < kHeaderBytes)
        return fail(StatusCode::truncated, "the file is shorter than its 18-byte header");
    const TgaHeader h(bytes.data());
    if (!header_supported(h))
        return fail(StatusCode::unsupported, "image type " + std::to_string(h.image_type) + " of " +
                                                 std::to_string(h.depth) + " bits is not read");
    const size_t map_offset = kHeaderBytes + h.id_length;
    const size_t offset = map_offset + (h.has_map() ? h.map_length * h.map_entry_bytes() : 0);
    if (offset > bytes.size())
        return fail(StatusCode::truncated, "the file ends inside its colour map");

    // Refuse before allocating when the data cannot hold one row: uncompressed rows are stored whole,
    // and a run packet of 1 + pixel_bytes bytes yields at most 128 pixels.
    const size_t pixel_bytes = h.pixel_bytes(), available = bytes.size() - offset;
    const uint64_t row_min = h.run_length() ? (uint64_t(h.width) + 127) / 128 * (1 + pixel_bytes)
                                            : uint64_t(h.width) * pixel_bytes;
    if (h.width != 0 && h.height != 0 && available < row_min)
        return fail(StatusCode::truncated, "the pixel data is missing");
    // A cut file gives the rows it holds, but a few bytes cannot ask for a picture thousands of times
    // their size.
    if (!picture_can_start(uint64_t(h.width) * h.height * 3, available, h.height, row_min))
        return fail(StatusCode::too_large, "the file is far too small for a picture of " + std::to_string(h.width) +
                                               " x " + std::to_string(h.height) + " pixels");
    if (Status s = allocate_image(image, h.width, h.height, 3, options.max_pixels); !s)
        return fail(s.code, s.message);

    const Palette palette = h.indexed() ? read_palette(h, bytes.data() + map_offset) : Palette();
    const size_t width = h.width, height = h.height, file_row = width * pixel_bytes;
    ByteReader in(bytes.data() + offset, available);
    RunReader runs(in, pixel_bytes);
    std::vector<uint8_t> expanded(h.run_length() ? file_row : 0);
    size_t rows = 0;
    for (; rows < height; ++rows) {
        if (stop_requested(options)) {
            image = Image{};
            return stopped_failure("Targa");
        }
        const uint8_t *src = nullptr;
        if (!h.run_length())
            src = in.take(file_row);
        else if (runs.row(expanded.data(), width))
            src = expanded.data();
        if (!src)
            break;
        const size_t y = h.bottom_first() ? height - 1 - rows : rows;
        place_row(h, palette, src, image.pixels.data() + y * image.row_bytes());
    }
    if (rows == 0) {
        image = Image{};
        return fail(StatusCode::truncated, "the pixel data is missing");
    }
    if (rows < height)
        image.warnings.push_back({true, missing_rows_text(int(rows), int(height), h.bottom_first())});
    collapse_gray(image);
    return {};
}

namespace {

void put_le16(std::vector<uint8_t> &out, size_t at, unsigned v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

} // namespace

Status encode_tga(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &out)
{
    if (image.width > 0xFFFF || image.height > 0xFFFF)
        return failure(StatusCode::too_large, "Targa holds at most 65535 x 65535 pixels");
    const bool gray = write_as_gray(image, options);
    out.assign(kHeaderBytes, 0);
    out[2] = gray ? 3 : 2;
    put_le16(out, 12, unsigned(image.width));
    put_le16(out, 14, unsigned(image.height));
    out[16] = gray ? 8 : 24;
    out[17] = kTopRowFirst;
    if (gray) {
        out.insert(out.end(), image.pixels.begin(), image.pixels.end());
        return {};
    }
    const size_t count = size_t(image.width) * size_t(image.height), step = size_t(image.channels);
    out.resize(kHeaderBytes + 3 * count);
    uint8_t *dst = out.data() + kHeaderBytes;
    const uint8_t *src = image.pixels.data();
    for (size_t i = 0; i < count; ++i, src += step, dst += 3) {
        dst[0] = src[step == 3 ? 2 : 0];
        dst[1] = src[step == 3 ? 1 : 0];
        dst[2] = src[0];
    }
    return {};
}

constinit const Format format_rows::tga{
    .id = "tga", .name = "Targa", .extensions = "tga", .keeps_gray = true,
    .caption = "TGA - Truevision Targa Graphic",
    .decode = decode_tga, .encode = encode_tga,
};

} // namespace arcvane
