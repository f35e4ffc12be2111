#include "iff_ilbm.h"

#include <algorithm>
#include <vector>

#include "packbits.h"
#include "../core/format_rows.h"

namespace {

using arcvane::ByteReader;

constexpr size_t kBitmapHeaderBytes = 20;
constexpr uint8_t kMaskPlane = 1;      // masking: a mask plane follows each row's bit planes
constexpr uint8_t kTransparentColour = 2; // masking: the transparent colour field applies
constexpr uint8_t kByteRun1 = 1;

struct BitmapHeader {
    bool seen = false;
    uint16_t width = 0, height = 0;
    uint8_t planes = 0, masking = 0, compression = 0;
    uint16_t transparent_colour = 0;

    // Bytes of one plane row: each is padded to a multiple of 16 bits.
    size_t plane_row_bytes() const { return (size_t(width) + 15) / 16 * 2; }
    unsigned planes_per_row() const { return planes + (masking == kMaskPlane ? 1 : 0); }
};

bool is_id(const uint8_t *p, const char *id) { return std::memcmp(p, id, 4) == 0; }

int read_bitmap_header(ByteReader &chunk, BitmapHeader &h)
{
    const uint8_t *b = chunk.take(kBitmapHeaderBytes);
    if (!b)
        return IMG_ERR_CORRUPT_FILE;
    h.seen = true;
    h.width = arcvane::get_be16(b);
    h.height = arcvane::get_be16(b + 2);
    h.planes = b[8];
    h.masking = b[9];
    h.compression = b[10];
    h.transparent_colour = arcvane::get_be16(b + 12);
    if (h.planes < 1 || h.planes > 8 || h.compression == 0)
        return IMG_ERR_FORMAT_OPTION;
    return IMG_NO_ERROR;
}

// The colour map allocates the image; `rest_of_file` is what follows the chunk header.
int read_colour_map(ByteReader &chunk, const BitmapHeader &h, size_t rest_of_file, raster_image *image)
{
    // Other compressions are refused when their body arrives; the raster is not even reserved.
    if (h.seen && h.compression != kByteRun1)
        return IMG_ERR_FORMAT_OPTION;
    if (h.seen && !arcvane::data_can_fill(rest_of_file, uint64_t(h.height) * h.planes_per_row(),
                                          arcvane::packbits_min_bytes(h.plane_row_bytes())))
        return IMG_ERR_FILE_READ;
    const size_t entries = std::min<size_t>(chunk.size() / 3, 256);
    image->width = h.width;
    image->height = h.height;
    image->bits_per_pixel = 8;
    image->palette_count = uint16_t(entries);
    image->transparent_index = -1;
    if (h.masking == kTransparentColour && h.transparent_colour < 256)
        image->transparent_index = int16_t(h.transparent_colour);
    const int code = raster_image_alloc(image);
    if (code != IMG_NO_ERROR)
        return code;
    const uint8_t *rgb = chunk.take(entries * 3);
    for (size_t i = 0; i < entries; ++i)
        arcvane::set_palette_entry(image, i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return IMG_NO_ERROR;
}

// Rows of interleaved bit planes (plane 0 first, then the mask plane if any), each plane row
// ByteRun1-coded on its own; a pixel's index has plane p's bit as its bit p.
int read_body(ByteReader &body, bool body_inside_file, const BitmapHeader &h, raster_image *image)
{
    if (h.width != image->width || h.height != image->height)
        return IMG_ERR_CORRUPT_FILE; // the bitmap header changed after the colour map
    std::memset(image->pixels, 0, size_t(image->row_bytes) * image->height);
    const size_t plane_bytes = h.plane_row_bytes();
    std::vector<uint8_t> plane(plane_bytes);
    const int out_of_data = body_inside_file ? IMG_ERR_CORRUPT_FILE : IMG_ERR_FILE_READ;
    for (uint32_t r = 0; r < image->height; ++r) {
        uint8_t *row = arcvane::raster_row(image, r);
        for (unsigned p = 0; p < h.planes_per_row(); ++p) {
            switch (arcvane::unpack_bits_row(body, plane.data(), plane_bytes, false)) {
            case arcvane::RunStatus::OutOfData: return out_of_data;
            case arcvane::RunStatus::LiteralPastEnd: return IMG_ERR_CORRUPT_FILE;
            case arcvane::RunStatus::Done: break;
            }
            if (p >= h.planes)
                continue; // the mask plane carries no colour
            const uint8_t bit = uint8_t(1u << p);
            for (uint32_t x = 0; x < image->width; ++x)
                if (plane[x >> 3] & (0x80 >> (x & 7)))
                    row[x] |= bit;
        }
    }
    // The rows must use up the chunk exactly, which a chunk reaching past the file's end cannot.
    return body.remaining() == 0 && body_inside_file ? IMG_NO_ERROR : IMG_ERR_CORRUPT_FILE;
}

} // namespace

int decode_iff_ilbm(const uint8_t *data, size_t size, raster_image *image)
{
    if (!image)
        return arcvane::reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    ByteReader in(data, size);
    const uint8_t *form = in.take(4);
    if (form && !is_id(form, "FORM"))
        return arcvane::reader_failure(image, IMG_ERR_CORRUPT_FILE);
    uint32_t form_length = 0;
    const uint8_t *type = form && in.be32(form_length) ? in.take(4) : nullptr;
    if (!type)
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    if (!is_id(type, "ILBM"))
        return arcvane::reader_failure(image, IMG_ERR_CORRUPT_FILE);

    BitmapHeader h;
    bool body_read = false;
    // The count starts at 8 as the format's early readers did, which tolerates a FORM length a
    // few bytes longer than its chunks.
    for (uint64_t consumed = 8; consumed < form_length;) {
        const uint8_t *id = in.take(4);
        uint32_t length = 0;
        if (!id || !in.be32(length))
            return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
        consumed += 8 + uint64_t(length) + (length & 1);
        const bool inside_file = length <= in.remaining();
        const size_t rest_of_file = in.remaining();
        ByteReader chunk = in.sub(length);
        int code = IMG_NO_ERROR;
        const bool known = is_id(id, "BMHD") || is_id(id, "CMAP") || is_id(id, "CRNG") || is_id(id, "CAMG");
        if (known && !inside_file) {
            code = IMG_ERR_FILE_READ;
        } else if (is_id(id, "BMHD")) {
            code = read_bitmap_header(chunk, h);
        } else if (is_id(id, "CMAP")) {
            code = read_colour_map(chunk, h, rest_of_file, image);
        } else if (is_id(id, "BODY")) {
            if (h.compression != kByteRun1)
                code = IMG_ERR_FORMAT_OPTION;
            else if (!image->pixels)
                code = IMG_ERR_CORRUPT_FILE; // no colour map before the picture
            else
                code = read_body(chunk, inside_file, h, image);
            body_read = code == IMG_NO_ERROR;
        } else if (!known) {
            code = IMG_ERR_CORRUPT_FILE;
        }
        // A missing pad byte after the last chunk is tolerated; a chunk that needs it reads on.
        in.skip(std::min<uint64_t>(length & 1, in.remaining()));
        if (code != IMG_NO_ERROR)
            return arcvane::reader_failure(image, code);
    }
    if (!body_read)
        return arcvane::reader_failure(image, IMG_ERR_CORRUPT_FILE);
    return IMG_NO_ERROR;
}

int read_iff_ilbm(const char *file_name, raster_image *image)
{
    return arcvane::read_file_with(file_name, image, decode_iff_ilbm);
}

// ---- the registry's row ----

constinit const arcvane::Format arcvane::format_rows::iff{
    .id = "iff", .name = "Amiga IFF ILBM", .extensions = "iff ilbm lbm",
    .caption = "IFF - Amiga Bitmap Graphic",
    .decode = decode_record_row<decode_iff_ilbm>,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "FORM") && (starts_with(b, "ILBM", 8) || starts_with(b, "PBM ", 8)); },
};
