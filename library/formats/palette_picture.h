// What the palette readers share: a 256-entry colour table that turns index rows into red, green and
// blue (GIF, IFF ILBM, Autodesk Animator, Targa, PCX, Photoshop), and the test that keeps a tiny file
// from allocating a picture its data could never come near filling (IFF ILBM, Autodesk Animator).
#ifndef ARCVANE_PALETTE_PICTURE_H
#define ARCVANE_PALETTE_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace arcvane {

// Every index has an entry, so no index can read past the table; entries a file does not set stay
// black.
struct Palette {
    uint8_t rgb[256][3] = {};

    void set(size_t i, uint8_t red, uint8_t green, uint8_t blue)
    {
        rgb[i][0] = red;
        rgb[i][1] = green;
        rgb[i][2] = blue;
    }
    // `count` indices as red, green, blue pixels.
    void expand(const uint8_t *indices, size_t count, uint8_t *out) const
    {
        for (size_t i = 0; i < count; ++i, out += 3)
            std::memcpy(out, rgb[indices[i]], 3);
    }
};

// A file cut short still gives its rows, so a reader allocates a picture its data cannot complete;
// but only when the bytes at hand hold at least one row and an eighth of the least data that all
// `rows` rows of at least `bytes_per_row` bytes need. A few bytes therefore cannot ask for a picture
// thousands of times their size.
inline constexpr uint64_t kLeastShareHeld = 8;

inline bool data_can_start(uint64_t available, uint64_t rows, uint64_t bytes_per_row)
{
    uint64_t needed = 0;
    return rows > 0 && bytes_per_row <= available && !__builtin_mul_overflow(rows, bytes_per_row, &needed) &&
           needed / kLeastShareHeld <= available;
}

} // namespace arcvane

#endif
