// ANSI/NIST Type-8 signature data: the pieces of the four conversions (declared in arcvane/imaging.h)
// that tests and the fuzz targets reach directly.
#ifndef ARCVANE_TYPE8_H
#define ARCVANE_TYPE8_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arcvane {

// The kinds of Type-8 data (the values the C interface's TYPE8_KIND_ constants spell).
inline constexpr int kType8Uncompressed = 0;
inline constexpr int kType8Facsimile = 1;

// Facsimile data seen in real transactions is sometimes a whole TIFF file instead of a bare T.6
// stream. This is the one Group 4 strip of such a file, as far as the file holds it.
struct TiffG4Strip {
    const uint8_t *data = nullptr;
    size_t length = 0;
    int width = 0;
    int height = 0;
    bool min_is_black = false; // Photometric 1: the stream's "white" runs are black pixels
    bool reversed_bits = false; // FillOrder 2: the first bit of the stream is bit 0 of each byte
};

// True when `data` is a TIFF file (either byte order) whose first image is a bilevel Group 4 image
// stored as one strip; false for anything else, including a TIFF it cannot read safely.
bool find_tiff_g4_strip(const uint8_t *data, size_t length, TiffG4Strip &strip);

// Decodes Type-8 data of the given kind (0 uncompressed, 1 facsimile) into a caller-held gray raster
// of width x height (0 black, 255 white). False for a size that cannot be a picture, an unknown kind
// or facsimile data whose decoding could not start; a short stream leaves the rest white (facsimile)
// or black (uncompressed), as the library's entries always did; `rows_decoded`, when given, receives
// how many whole rows from the top the data held.
bool type8_decode_into(int kind, const uint8_t *data, size_t length, int width, int height, uint8_t *gray,
                       int *rows_decoded = nullptr);

// Width x height and the size of the plane packed eight pixels a byte; false when either cannot be a block.
bool type8_plane_sizes(int width, int height, size_t &pixels, size_t &packed);

// Encodes a gray raster as Type-8 data of the given kind (a pixel brighter than 128 is white). False
// for a size that cannot be a picture or facsimile data that does not fit its worst case.
bool type8_encode(int kind, const uint8_t *gray, int width, int height, std::vector<uint8_t> &out);

} // namespace arcvane

#endif
