// The PackBits / ByteRun1 row decoder that the IFF ILBM and Photoshop readers share, and the least
// number of bytes such a row can take. It reads through the core's ByteReader.
#ifndef ARCVANE_PACKBITS_H
#define ARCVANE_PACKBITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../core/byte_reader.h"

namespace arcvane {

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

} // namespace arcvane

#endif
