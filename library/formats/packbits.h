// Shared pieces of the small raster readers: the PackBits / ByteRun1 row decoder and the common entry
// shape (load the file, decode the span). They read through the core's ByteReader.
#ifndef ARCVANE_PACKBITS_H
#define ARCVANE_PACKBITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "arcvane/imaging.h"
#include "../core/byte_reader.h"
#include "../core/file_io.h"
#include "../core/raster_image.h"

namespace arcvane {

// Image row `row_from_top` of a bottom-up raster.
inline uint8_t *raster_row(const raster_image *image, uint32_t row_from_top)
{
    return image->pixels + size_t(image->height - 1 - row_from_top) * image->row_bytes;
}

// Palette entry i of an allocated raster as blue, green, red.
inline void set_palette_entry(raster_image *image, size_t i, uint8_t red, uint8_t green, uint8_t blue)
{
    uint8_t *entry = image->palette + i * image->palette_entry_size;
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
}

// True when `available` bytes can hold `rows` rows that each need at least `bytes_per_row` bytes.
// Readers ask this before allocating, so a tiny file cannot make them reserve a huge raster only
// to find its data missing; the answer is the short read the decoding would end with anyway.
inline bool data_can_fill(uint64_t available, uint64_t rows, uint64_t bytes_per_row)
{
    uint64_t needed = 0;
    return !__builtin_mul_overflow(rows, bytes_per_row, &needed) && needed <= available;
}

// The fewest bytes a PackBits / ByteRun1 row of `length` bytes can take (two per run of 128).
inline uint64_t packbits_min_bytes(uint64_t length) { return 2 * ((length + 127) / 128); }

enum class RunStatus { Done, OutOfData, LiteralPastEnd };

// Decodes one PackBits / ByteRun1 row of `length` bytes. A header byte n of 0 to 127 copies n + 1
// literal bytes, -1 to -127 repeats the next byte 1 - n times, -128 does nothing. A repeat is cut at
// the row's end; a literal run past the end is read whole but only stored up to the end when
// `cut_literals`, and is an error otherwise.
inline RunStatus unpack_bits_row(ByteReader &in, uint8_t *out, size_t length, bool cut_literals)
{
    size_t filled = 0;
    while (filled < length) {
        uint8_t header = 0;
        if (!in.u8(header))
            return RunStatus::OutOfData;
        const int n = int8_t(header);
        if (n == -128)
            continue;
        const size_t room = length - filled;
        if (n < 0) {
            uint8_t value = 0;
            if (!in.u8(value))
                return RunStatus::OutOfData;
            const size_t count = size_t(1 - n) < room ? size_t(1 - n) : room;
            std::memset(out + filled, value, count);
            filled += count;
        } else {
            const size_t count = size_t(n) + 1;
            if (count > room && !cut_literals)
                return RunStatus::LiteralPastEnd;
            const uint8_t *bytes = in.take(count);
            if (!bytes)
                return RunStatus::OutOfData;
            const size_t stored = count < room ? count : room;
            std::memcpy(out + filled, bytes, stored);
            filled += stored;
        }
    }
    return RunStatus::Done;
}

// Ends a failed read: releases the destination and returns the code.
inline int reader_failure(raster_image *image, int code)
{
    if (image)
        raster_image_free(image);
    return code;
}

// The common file entry of the readers: a null record or an unreadable file fail with their codes,
// otherwise the whole file goes to the span decoder.
template <typename Decode> int read_file_with(const char *file_name, raster_image *image, Decode decode)
{
    if (!image)
        return reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    std::vector<uint8_t> bytes;
    if (!file_name || !load_file_bytes(file_name, bytes))
        return reader_failure(image, IMG_ERR_FILE_OPEN);
    return decode(bytes.data(), bytes.size(), image);
}

} // namespace arcvane

#endif
