#include "iff_ilbm.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec_support.h"
#include "packbits.h"
#include "palette_picture.h"
#include "../core/byte_reader.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

constexpr size_t kBitmapHeaderBytes = 20;
constexpr uint8_t kMaskPlane = 1; // masking: a mask plane follows each row's bit planes
constexpr uint8_t kByteRun1 = 1; // the one compression read: planes stored as they are are refused

Status fail(StatusCode code, const std::string &reason) { return failure(code, "IFF: " + reason); }

struct BitmapHeader {
    bool seen = false;
    uint16_t width = 0, height = 0;
    uint8_t planes = 0, masking = 0, compression = 0;

    // Bytes of one plane row: each is padded to a multiple of 16 bits.
    size_t plane_row_bytes() const { return (size_t(width) + 15) / 16 * 2; }
    unsigned planes_per_row() const { return planes + (masking == kMaskPlane ? 1 : 0); }
    // The fewest bytes a ByteRun1 row of all its planes takes.
    uint64_t least_row_bytes() const { return planes_per_row() * packbits_min_bytes(plane_row_bytes()); }
};

bool is_id(const uint8_t *p, const char *id) { return std::memcmp(p, id, 4) == 0; }

Status read_bitmap_header(ByteReader &chunk, BitmapHeader &h)
{
    const uint8_t *b = chunk.take(kBitmapHeaderBytes);
    if (!b)
        return fail(StatusCode::corrupt, "the bitmap header is too short");
    h.seen = true;
    h.width = get_be16(b);
    h.height = get_be16(b + 2);
    h.planes = b[8];
    h.masking = b[9];
    h.compression = b[10];
    if (h.planes < 1 || h.planes > 8)
        return fail(StatusCode::unsupported, "pictures of " + std::to_string(h.planes) + " bit planes are not read");
    return {};
}

// Byte b of a plane row as the 8 pixels it covers, one byte each: 1 where its bit is set, first pixel
// first. Shifted by the plane's number, it is that plane's share of the 8 indices.
constexpr std::array<uint64_t, 256> kSpreadBits = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        std::array<uint8_t, 8> pixels{};
        for (unsigned j = 0; j < 8; ++j)
            pixels[j] = uint8_t((b >> (7 - j)) & 1);
        table[b] = std::bit_cast<uint64_t>(pixels);
    }
    return table;
}();

// Rows of interleaved bit planes (plane 0 first, then the mask plane if any), each plane row
// ByteRun1-coded on its own; a pixel's index has plane p's bit as its bit p. `rows_read`
// counts the rows completed; a failure only for data that is wrong, not for a file that ends early.
Status read_body(ByteReader &body, bool body_inside_file, const BitmapHeader &h, const Palette &palette,
                 Image &image, int &rows_read)
{
    const size_t plane_bytes = h.plane_row_bytes();
    std::vector<uint8_t> plane(plane_bytes);
    std::vector<uint8_t> indices(plane_bytes * 8);
    rows_read = 0;
    for (int r = 0; r < image.height; ++r) {
        std::fill(indices.begin(), indices.end(), 0);
        for (unsigned p = 0; p < h.planes_per_row(); ++p) {
            const RunStatus run = unpack_bits_row(body, plane.data(), plane_bytes, false);
            if (run == RunStatus::LiteralPastEnd)
                return fail(StatusCode::corrupt, "a run passes the end of row " + std::to_string(r + 1));
            const bool ended = run == RunStatus::OutOfData;
            if (ended && body_inside_file)
                return fail(StatusCode::corrupt, "the picture data is shorter than its rows");
            if (ended)
                return {};
            if (p >= h.planes)
                continue; // the mask plane carries no colour
            for (size_t k = 0; k < plane_bytes; ++k) {
                uint64_t eight = 0;
                std::memcpy(&eight, &indices[8 * k], 8);
                eight |= kSpreadBits[plane[k]] << p;
                std::memcpy(&indices[8 * k], &eight, 8);
            }
        }
        palette.expand(indices.data(), size_t(image.width), image.pixels.data() + size_t(r) * image.row_bytes());
        rows_read = r + 1;
    }
    // The rows must use up the chunk exactly, which a chunk reaching past the file's end cannot.
    if (body.remaining() != 0 || !body_inside_file)
        return fail(StatusCode::corrupt, "the picture data is longer than its rows");
    return {};
}

} // namespace

Status decode_iff_ilbm(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    image = Image{};
    ByteReader in(bytes.data(), bytes.size());
    const uint8_t *form = in.take(4);
    if (form && !is_id(form, "FORM"))
        return fail(StatusCode::corrupt, "not an IFF file");
    uint32_t form_length = 0;
    const uint8_t *type = form && in.be32(form_length) ? in.take(4) : nullptr;
    if (!type)
        return fail(StatusCode::truncated, "the data ends inside the header");
    if (!is_id(type, "ILBM"))
        return fail(StatusCode::corrupt, "the file holds no interleaved bitmap (ILBM) picture");

    BitmapHeader h;
    Palette palette;
    std::optional<BitmapHeader> at_colour_map; // the bitmap header as the colour map found it
    bool body_read = false, file_ends_early = false;
    // The count starts at 8 as the format's early readers did, which tolerates a FORM length a
    // few bytes longer than its chunks.
    for (uint64_t consumed = 8; consumed < form_length;) {
        const uint8_t *id = in.take(4);
        uint32_t length = 0;
        if (!id || !in.be32(length)) {
            if ((file_ends_early = body_read)) // the picture is whole; only the file's end is missing
                break;
            return fail(StatusCode::truncated, "the data ends inside a chunk header");
        }
        consumed += 8 + uint64_t(length) + (length & 1);
        const bool inside_file = length <= in.remaining();
        ByteReader chunk = in.sub(length);
        Status status;
        const bool known = is_id(id, "BMHD") || is_id(id, "CMAP") || is_id(id, "CRNG") || is_id(id, "CAMG");
        if (known && !inside_file) {
            if ((file_ends_early = body_read))
                break;
            status = fail(StatusCode::truncated, "the data ends inside the " + std::string(reinterpret_cast<const char *>(id), 4) + " chunk");
        } else if (is_id(id, "BMHD")) {
            status = read_bitmap_header(chunk, h);
        } else if (is_id(id, "CMAP")) {
            const size_t entries = std::min<size_t>(chunk.size() / 3, 256);
            const uint8_t *rgb = chunk.take(entries * 3);
            for (size_t i = 0; i < entries; ++i)
                palette.set(i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
            at_colour_map = h;
        } else if (is_id(id, "BODY")) {
            if (h.compression != kByteRun1)
                status = fail(StatusCode::unsupported, "compression " + std::to_string(h.compression) + " is not read");
            else if (!at_colour_map)
                status = fail(StatusCode::corrupt, "the picture comes before its colour map");
            else if (at_colour_map->width != h.width || at_colour_map->height != h.height)
                status = fail(StatusCode::corrupt, "the bitmap header changed after the colour map");
            else if (h.width == 0 || h.height == 0 || data_can_start(chunk.size(), h.height, h.least_row_bytes()))
                status = allocate_image(image, h.width, h.height, 3, options.max_pixels); // refuses an empty one
            else if (inside_file)
                status = fail(StatusCode::corrupt, "the picture data is far shorter than its rows");
            else
                status = fail(StatusCode::truncated, "the file is far too small for a picture of " +
                                                         std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels");
            int rows = 0;
            if (status)
                status = read_body(chunk, inside_file, h, palette, image, rows);
            if (status && rows == 0)
                status = fail(StatusCode::truncated, "the data ends before the first row");
            else if (status && rows < image.height)
                image.warnings.push_back({true, missing_rows_text(rows, image.height, false)});
            body_read = bool(status);
            if (status && rows < image.height)
                break; // the file ends inside the picture
        } else if (!known) {
            status = fail(StatusCode::corrupt, "a chunk of an unknown kind");
        }
        if (!status) {
            image = Image{};
            return status;
        }
        // A missing pad byte after the last chunk is tolerated; a chunk that needs it reads on.
        in.skip(std::min<uint64_t>(length & 1, in.remaining()));
    }
    if (!body_read)
        return fail(StatusCode::corrupt, "the file holds no picture data");
    if (file_ends_early)
        image.warnings.push_back({false, "every row was read, but the file does not end properly"});
    collapse_gray(image);
    return {};
}

// ---- the registry's row ----

constinit const Format format_rows::iff{
    .id = "iff", .name = "Amiga IFF ILBM", .extensions = "iff ilbm lbm",
    .caption = "IFF - Amiga Bitmap Graphic",
    .decode = decode_iff_ilbm,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "FORM") && (starts_with(b, "ILBM", 8) || starts_with(b, "PBM ", 8)); },
};

} // namespace arcvane
