#include "psd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec_support.h"
#include "packbits.h"
#include "palette_picture.h"
#include "../core/byte_reader.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

enum ColourMode : uint16_t { Bitmap = 0, Grayscale = 1, Indexed = 2, Rgb = 3, Duotone = 8 };

constexpr size_t kHeaderBytes = 26;
constexpr size_t kColourTableBytes = 768; // 256 reds, 256 greens, 256 blues

// Header fields in host byte order. Once check_header has returned IMG_NO_ERROR, channels is 1 to
// 4 and depth is 8; width and height are not limited there.
struct PsdHeader {
    uint16_t channels;
    uint32_t height, width;
    uint16_t depth, mode;
};

Status fail(StatusCode code, const std::string &message) { return failure(code, "Photoshop: " + message); }

// Header rules in the order they are checked.
Status check_header(const uint8_t *h, PsdHeader &header)
{
    if (std::memcmp(h, "8BPS", 4) != 0 || get_be16(h + 4) != 1)
        return fail(StatusCode::corrupt, "not a Photoshop file of version 1");
    header.channels = get_be16(h + 12);
    header.height = get_be32(h + 14);
    header.width = get_be32(h + 18);
    header.depth = get_be16(h + 22);
    header.mode = get_be16(h + 24);
    if (header.channels == 0 || header.channels > 4)
        return fail(StatusCode::unsupported, std::to_string(header.channels) + " channels are not read");
    // Only 8 bits per channel are read (16-bit, 32-bit and 1-bit data are refused).
    if (header.depth != 8)
        return fail(StatusCode::unsupported, std::to_string(header.depth) + "-bit channels are not read");
    if (header.mode != Grayscale && header.mode != Indexed && header.mode != Rgb && header.mode != Duotone)
        return fail(StatusCode::unsupported, "colour mode " + std::to_string(header.mode) + " is not read");
    if (header.mode == Rgb && header.channels < 3)
        return fail(StatusCode::unsupported, "an RGB file needs three channels");
    return {};
}

// The colour table of indexed files (an indexed file without one shows black); duotone data is skipped.
Status read_colour_mode_data(ByteReader &in, const PsdHeader &h, Palette &palette)
{
    palette = Palette();
    uint32_t length = 0;
    if (!in.be32(length))
        return fail(StatusCode::truncated, "the file ends before its colour mode data");
    if (length != 0 && h.mode != Indexed && h.mode != Duotone)
        return fail(StatusCode::unsupported, "colour mode data in a file of mode " + std::to_string(h.mode));
    if (h.mode == Indexed && length != 0) {
        if (length < kColourTableBytes)
            return fail(StatusCode::corrupt, "the colour table is shorter than 768 bytes");
        const uint8_t *table = in.take(kColourTableBytes);
        if (!table)
            return fail(StatusCode::truncated, "the file ends inside its colour table");
        for (size_t i = 0; i < 256; ++i)
            palette.set(i, table[i], table[256 + i], table[512 + i]);
        length -= uint32_t(kColourTableBytes);
    }
    if (!in.skip(length))
        return fail(StatusCode::truncated, "the file ends inside its colour mode data");
    return {};
}

// Where the decoded channels go: RGB files store channel k as sample k of each pixel; the others keep
// their first channel, as indices (indexed files, expanded at the end) or gray levels.
struct Target {
    Image &image;
    unsigned shown;   // channels decoded
    unsigned stride;  // samples per pixel of the image

    void store(unsigned k, uint32_t row, const uint8_t *bytes) const
    {
        uint8_t *out = image.pixels.data() + size_t(row) * image.row_bytes() + k;
        if (stride == 1) {
            std::memcpy(out, bytes, size_t(image.width));
            return;
        }
        for (size_t x = 0; x < size_t(image.width); ++x, out += stride)
            *out = bytes[x];
    }
};

// One PackBits row that must take exactly its byte count; false (with `status` unset) when the file
// ends inside it.
bool read_packbits_row(ByteReader &in, uint16_t byte_count, uint8_t *row, size_t width, Status &status)
{
    const bool inside_file = byte_count <= in.remaining();
    ByteReader part = in.sub(byte_count);
    if (unpack_bits_row(part, row, width, true) == RunStatus::OutOfData) {
        if (inside_file)
            status = fail(StatusCode::corrupt, "a PackBits row does not fill the picture's width");
        return false;
    }
    // Some writers (ImageMagick among them) end every row with a no-op header byte 0x80.
    uint8_t no_op = 0x80;
    while (part.remaining() != 0 && no_op == 0x80)
        part.u8(no_op);
    if (no_op != 0x80) {
        status = fail(StatusCode::corrupt, "a PackBits row holds more than the picture's width");
        return false;
    }
    return true;
}

// Decodes the shown channels in file order until the data end; `rows` gets the rows read of each.
Status read_planes(ByteReader &in, const PsdHeader &h, bool packbits, const Target &target, const DecodeOptions &options,
                   std::vector<uint32_t> &rows)
{
    const uint8_t *counts = packbits ? in.take(uint64_t(h.channels) * h.height * 2) : nullptr;
    if (packbits && !counts)
        return fail(StatusCode::truncated, "the file ends inside its table of row lengths");
    std::vector<uint8_t> row(packbits ? h.width : 0);
    for (unsigned k = 0; k < target.shown; ++k)
        for (uint32_t r = 0; r < h.height; ++r, ++rows[k]) {
            if (stop_requested(options))
                return stopped_failure("Photoshop");
            const uint8_t *bytes = nullptr;
            Status status;
            if (!packbits)
                bytes = in.take(h.width);
            else if (read_packbits_row(in, get_be16(counts + 2 * (size_t(k) * h.height + r)), row.data(), row.size(), status))
                bytes = row.data();
            if (!status)
                return status;
            if (!bytes)
                return {};
            target.store(k, r, bytes);
        }
    return {};
}

} // namespace

Status decode_psd(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    image = Image{};
    ByteReader in(bytes.data(), bytes.size());
    const uint8_t *raw_header = in.take(kHeaderBytes);
    if (!raw_header)
        return fail(StatusCode::truncated, "the file is shorter than its 26-byte header");
    PsdHeader h{};
    if (Status s = check_header(raw_header, h); !s)
        return s;
    Palette palette;
    if (Status s = read_colour_mode_data(in, h, palette); !s)
        return s;
    uint32_t length = 0;
    uint16_t compression = 0;
    for (int section = 0; section < 2; ++section) // image resources, then layer and mask information
        if (!in.be32(length) || !in.skip(length))
            return fail(StatusCode::truncated, "the file ends inside its resources or layers");
    if (!in.be16(compression))
        return fail(StatusCode::truncated, "the file ends before its image data");

    // Refuse before allocating when the data cannot hold one row: raw rows are stored whole, PackBits
    // ones after a table of two bytes per row and channel.
    const bool packbits = compression != 0;
    const uint64_t row_min = packbits ? uint64_t(h.channels) * h.height * 2 + packbits_min_bytes(h.width) : h.width;
    if (h.width != 0 && h.height != 0 && in.remaining() < row_min)
        return fail(StatusCode::truncated, "the pixel data is missing");
    // A cut file gives the rows it holds, but a few bytes cannot ask for a picture thousands of times
    // their size: the planes shown, a row of each per picture row, after the table of row lengths.
    const unsigned shown = h.mode == Rgb ? 3 : 1;
    const uint64_t table = packbits ? uint64_t(h.channels) * h.height * 2 : 0;
    if (h.width != 0 && h.height != 0 &&
        !picture_can_start(uint64_t(h.width) * h.height * (h.mode == Indexed ? 4 : shown), in.remaining() - table,
                           uint64_t(h.height) * shown, packbits ? packbits_min_bytes(h.width) : h.width))
        return fail(StatusCode::too_large, "the file is far too small for a picture of " + std::to_string(h.width) +
                                               " x " + std::to_string(h.height) + " pixels");
    if (Status s = allocate_image(image, h.width, h.height, h.mode == Rgb ? 3 : 1, options.max_pixels); !s)
        return fail(s.code, s.message);

    std::vector<uint32_t> rows(shown, 0);
    if (Status s = read_planes(in, h, packbits, {image, shown, shown}, options, rows); !s) {
        image = Image{};
        return s;
    }
    if (rows[0] == 0) {
        image = Image{};
        return fail(StatusCode::truncated, "the pixel data is missing");
    }
    const uint32_t complete = *std::min_element(rows.begin(), rows.end());
    if (complete < h.height)
        image.warnings.push_back({true, missing_rows_text(int(complete), int(h.height), false)});

    if (h.mode == Indexed) {
        Image rgb;
        if (Status s = allocate_image(rgb, h.width, h.height, 3, options.max_pixels); !s)
            return fail(s.code, s.message);
        // Rows past the cut stay black rather than taking colour 0.
        palette.expand(image.pixels.data(), size_t(rows[0]) * h.width, rgb.pixels.data());
        rgb.warnings = std::move(image.warnings);
        image = std::move(rgb);
    }
    collapse_gray(image);
    return {};
}

constinit const Format format_rows::psd{
    .id = "psd", .name = "Photoshop", .extensions = "psd",
    .caption = "PSD - Photoshop",
    .decode = decode_psd,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "8BPS"); },
};

} // namespace arcvane
