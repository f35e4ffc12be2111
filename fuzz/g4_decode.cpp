// Arbitrary bytes as Group 4 facsimile data: through the Type-8 facsimile decoder (which also takes
// whole TIFF files) and through the codec itself. Whatever the codec decodes must code and decode
// back to the same rows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arcvane/imaging.h"
#include "formats/g4fax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > (1u << 20))
        return 0;
    // The size comes from the last three bytes, so the seeds keep their first bytes (a TIFF stays one).
    const uint8_t *tail = data + size - 3;
    const int width = 1 + (tail[0] << 8 | tail[1]) % 2600;
    const int height = 1 + tail[2];

    if (const unsigned char *gray = type8_decode_facsimile(data, int(size), width, height)) {
        unsigned sum = 0;
        for (size_t i = 0; i < size_t(width) * size_t(height); i += 97)
            sum += gray[i];
        asm volatile("" : : "r"(sum));
    }

    const size_t row_bytes = arcvane::g4_row_bytes(width);
    std::vector<uint8_t> raster(row_bytes * size_t(height));
    int rows = 0;
    arcvane::g4_decompress(data, size, width, height, raster.data(), raster.size(), &rows);
    if (rows == 0)
        return 0;
    const size_t decoded = row_bytes * size_t(rows);
    std::vector<uint8_t> coded(arcvane::g4_worst_case_bytes(width, rows));
    size_t length = 0;
    if (arcvane::g4_compress(raster.data(), decoded, width, rows, coded.data(), coded.size(), &length) !=
        arcvane::G4Status::Ok)
        std::abort();
    std::vector<uint8_t> again(decoded);
    int rows_again = 0;
    if (arcvane::g4_decompress(coded.data(), length, width, rows, again.data(), again.size(), &rows_again) !=
            arcvane::G4Status::Ok ||
        rows_again != rows || std::memcmp(again.data(), raster.data(), decoded) != 0)
        std::abort();
    return 0;
}
