#include "cel_flic.h"

#include <algorithm>

#include "packbits.h"
#include "../core/format_rows.h"

namespace {

using arcvane::ByteReader;

constexpr uint16_t kCelMagic = 0x9119;
constexpr uint16_t kFliMagic = 0xAF11;
constexpr uint16_t kFlcMagic = 0xAF12;
constexpr size_t kCelHeaderBytes = 32;
constexpr size_t kFlicHeaderBytes = 128;
constexpr size_t kChunkHeaderBytes = 16;
constexpr size_t kSubChunkHeaderBytes = 6;
constexpr uint16_t kFrameChunk = 0xF1FA;

enum SubChunk : uint16_t {
    Colour256 = 4, DeltaFli = 7, Colour64 = 11, DeltaFlc = 12, Black = 13, ByteRun = 15, Literal = 16,
    PostageStamp = 18,
};

bool prepare_image(raster_image *image, uint16_t width, uint16_t height, int &code)
{
    image->width = width;
    image->height = height;
    image->bits_per_pixel = 8;
    image->palette_count = 256;
    code = raster_image_alloc(image);
    return code == IMG_NO_ERROR;
}

// What the first frames have given so far. The raster is allocated when a picture arrives (or at the
// end, for a palette alone), so a header cannot make the reader reserve a raster its data never fills.
struct FlicState {
    uint16_t width = 0, height = 0;
    uint8_t palette[256][3] = {};
    bool palette_found = false;
    bool picture_found = false;

    int allocate(raster_image *image) const
    {
        int code = IMG_NO_ERROR;
        if (!image->pixels)
            prepare_image(image, width, height, code);
        return code;
    }
};

// Colour packets: a skip count, a copy count (0 for 256) and that many red, green, blue entries.
int read_colours(ByteReader &in, uint32_t data_length, unsigned shift, FlicState &state)
{
    const size_t start = in.position();
    uint16_t packets = 0;
    if (!in.le16(packets))
        return IMG_ERR_FILE_READ;
    size_t entry = 0;
    for (unsigned p = 0; p < packets; ++p) {
        const uint8_t *counts = in.take(2);
        if (!counts)
            return IMG_ERR_FILE_READ;
        entry += counts[0];
        const size_t copy = counts[1] ? counts[1] : 256;
        const uint8_t *rgb = in.take(3 * copy);
        if (!rgb)
            return IMG_ERR_FILE_READ;
        for (size_t i = 0; i < copy; ++i, ++entry)
            if (entry < 256)
                for (int c = 0; c < 3; ++c)
                    state.palette[entry][c] = uint8_t(rgb[3 * i + c] << shift);
    }
    const size_t used = in.position() - start;
    // Writers pad chunks to an even length, so one byte more than the packets take is accepted.
    return (used == data_length || used + 1 == data_length) ? IMG_NO_ERROR : IMG_ERR_CORRUPT_FILE;
}

// Byte-run frame: per row a packet count (unused), then signed packets until the row is full: n > 0
// repeats the next byte n times, n <= 0 copies -n bytes. Nothing is written past a row's end.
int read_byte_run(ByteReader &in, uint32_t data_length, const FlicState &state, raster_image *image)
{
    // A row takes at least its count byte and two bytes per run of up to 127 pixels.
    if (!arcvane::data_can_fill(in.remaining(), state.height, 1 + 2 * ((uint64_t(state.width) + 126) / 127)))
        return IMG_ERR_FILE_READ;
    int code = state.allocate(image);
    if (code != IMG_NO_ERROR)
        return code;
    const size_t start = in.position();
    const uint32_t width = image->width;
    for (uint32_t r = 0; r < image->height; ++r) {
        uint8_t *row = arcvane::raster_row(image, r);
        if (!in.skip(1))
            return IMG_ERR_FILE_READ;
        for (uint32_t x = 0; x < width;) {
            uint8_t header = 0;
            if (!in.u8(header))
                return IMG_ERR_FILE_READ;
            const int n = int8_t(header);
            if (n > 0) {
                uint8_t value = 0;
                if (!in.u8(value))
                    return IMG_ERR_FILE_READ;
                const uint32_t count = std::min<uint32_t>(uint32_t(n), width - x);
                std::fill_n(row + x, count, value);
                x += count;
            } else {
                const uint8_t *bytes = in.take(uint32_t(-n));
                if (!bytes)
                    return IMG_ERR_FILE_READ;
                const uint32_t count = std::min<uint32_t>(uint32_t(-n), width - x);
                std::copy_n(bytes, count, row + x);
                x += count;
            }
        }
    }
    const size_t used = in.position() - start;
    return (used == data_length || used + 1 == data_length) ? IMG_NO_ERROR : IMG_ERR_CORRUPT_FILE;
}

int read_literal_frame(ByteReader &in, uint32_t data_length, const FlicState &state, raster_image *image)
{
    if (uint64_t(state.width) * state.height != data_length)
        return IMG_ERR_CORRUPT_FILE;
    if (in.remaining() < data_length)
        return IMG_ERR_FILE_READ;
    const int code = state.allocate(image);
    if (code != IMG_NO_ERROR)
        return code;
    for (uint32_t r = 0; r < image->height; ++r)
        std::copy_n(in.take(image->width), image->width, arcvane::raster_row(image, r));
    return IMG_NO_ERROR;
}

int read_black_frame(const FlicState &state, raster_image *image)
{
    if (image->pixels) // an earlier picture of the same frame
        std::memset(image->pixels, 0, size_t(image->row_bytes) * image->height);
    return state.allocate(image);
}

int read_frame(ByteReader &in, uint16_t sub_chunks, raster_image *image, FlicState &state)
{
    for (unsigned i = 0; i < sub_chunks && !(state.palette_found && state.picture_found); ++i) {
        const size_t start = in.position();
        uint32_t size = 0;
        uint16_t type = 0;
        if (!in.le32(size) || !in.le16(type))
            return IMG_ERR_FILE_READ;
        if (size < kSubChunkHeaderBytes)
            return IMG_ERR_CORRUPT_FILE;
        const uint32_t data_length = size - uint32_t(kSubChunkHeaderBytes);
        int code = IMG_NO_ERROR;
        switch (type) {
        case Colour256:
        case Colour64:
            code = read_colours(in, data_length, type == Colour64 ? 2 : 0, state);
            state.palette_found = true;
            break;
        case DeltaFli:
        case DeltaFlc:
        case PostageStamp:
            break;
        case Black:
            code = read_black_frame(state, image);
            state.picture_found = true;
            break;
        case ByteRun:
            code = read_byte_run(in, data_length, state, image);
            state.picture_found = true;
            break;
        case Literal:
            code = read_literal_frame(in, data_length, state, image);
            state.picture_found = true;
            break;
        default:
            code = IMG_ERR_FORMAT_OPTION;
        }
        if (code != IMG_NO_ERROR)
            return code;
        if (!in.seek(uint64_t(start) + size))
            return IMG_ERR_FILE_READ;
    }
    return IMG_NO_ERROR;
}

} // namespace

int decode_cel(const uint8_t *data, size_t size, raster_image *image)
{
    if (!image)
        return arcvane::reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    ByteReader in(data, size);
    const uint8_t *h = in.take(kCelHeaderBytes);
    if (!h)
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    if (arcvane::get_le16(h) != kCelMagic || h[10] != 8 || h[11] != 0)
        return arcvane::reader_failure(image, IMG_ERR_FORMAT_OPTION);
    const uint16_t width = arcvane::get_le16(h + 2), height = arcvane::get_le16(h + 4);
    if (!arcvane::data_can_fill(in.remaining(), 1, 768 + uint64_t(width) * height))
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    int code = IMG_NO_ERROR;
    if (!prepare_image(image, width, height, code))
        return arcvane::reader_failure(image, code);
    // Palette values run from 0 to 63.
    const uint8_t *rgb = in.take(768);
    for (size_t i = 0; i < 256; ++i)
        arcvane::set_palette_entry(image, i, uint8_t(rgb[3 * i] << 2), uint8_t(rgb[3 * i + 1] << 2),
                                   uint8_t(rgb[3 * i + 2] << 2));
    for (uint32_t r = 0; r < height; ++r)
        std::copy_n(in.take(width), width, arcvane::raster_row(image, r));
    return IMG_NO_ERROR;
}

int decode_flic(const uint8_t *data, size_t size, raster_image *image)
{
    if (!image)
        return arcvane::reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    ByteReader in(data, size);
    const uint8_t *h = in.take(kFlicHeaderBytes);
    if (!h)
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    const uint16_t magic = arcvane::get_le16(h + 4);
    if ((magic != kFliMagic && magic != kFlcMagic) || arcvane::get_le16(h + 12) != 8)
        return arcvane::reader_failure(image, IMG_ERR_FORMAT_OPTION);
    FlicState state;
    state.width = arcvane::get_le16(h + 8);
    state.height = arcvane::get_le16(h + 10);
    if (state.width == 0 || state.height == 0)
        return arcvane::reader_failure(image, IMG_ERR_IMAGE_SIZE);

    // Chunks are read until a frame has given a palette or a picture; whatever it lacks stays black.
    int code = IMG_NO_ERROR;
    while (!state.palette_found && !state.picture_found) {
        const size_t start = in.position();
        const uint8_t *chunk = in.take(kChunkHeaderBytes);
        if (!chunk)
            return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
        const uint32_t chunk_size = arcvane::get_le32(chunk);
        if (chunk_size < kChunkHeaderBytes)
            return arcvane::reader_failure(image, IMG_ERR_CORRUPT_FILE);
        if (arcvane::get_le16(chunk + 4) == kFrameChunk &&
            (code = read_frame(in, arcvane::get_le16(chunk + 6), image, state)) != IMG_NO_ERROR)
            return arcvane::reader_failure(image, code);
        // Prefix chunks and chunk types this reader does not use are passed over by their size.
        if (!state.palette_found && !state.picture_found && !in.seek(uint64_t(start) + chunk_size))
            return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    }
    if ((code = state.allocate(image)) != IMG_NO_ERROR)
        return arcvane::reader_failure(image, code);
    for (size_t i = 0; i < 256; ++i)
        arcvane::set_palette_entry(image, i, state.palette[i][0], state.palette[i][1], state.palette[i][2]);
    return IMG_NO_ERROR;
}

int decode_cel_file(const uint8_t *data, size_t size, raster_image *image)
{
    if (!image)
        return arcvane::reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    if (size < 2)
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    if (arcvane::get_le16(data) == kCelMagic)
        return decode_cel(data, size, image);
    if (size < 6)
        return arcvane::reader_failure(image, IMG_ERR_FILE_READ);
    const uint16_t magic = arcvane::get_le16(data + 4);
    if (magic == kFliMagic || magic == kFlcMagic)
        return decode_flic(data, size, image);
    return arcvane::reader_failure(image, IMG_ERR_FORMAT_OPTION);
}

int read_cel_file(const char *file_name, raster_image *image)
{
    return arcvane::read_file_with(file_name, image, decode_cel_file);
}

// ---- the registry's row ----

constinit const arcvane::Format arcvane::format_rows::cel{
    .id = "cel", .name = "Autodesk Animator CEL/FLI/FLC", .extensions = "cel fli flc",
    .caption = "CEL - Autodesk / Animator Graphic (FLC and FLI formats)",
    .decode = decode_record_row<decode_cel_file>,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "\x19\x91") || starts_with(b, "\x11\xAF", 4) || starts_with(b, "\x12\xAF", 4); },
};
