// Bilevel test images and libtiff as an independent Group 4 coder (tests only).
#ifndef ARCVANE_BILEVEL_SUPPORT_H
#define ARCVANE_BILEVEL_SUPPORT_H

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/g4fax.h"
#include "test_support.h"

namespace testsupport {

// Packed rows of ceil(width / 8) bytes, leftmost pixel in the most significant bit, bit 1 = black.
struct Bilevel {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows;

    Bilevel(int w, int h) : width(w), height(h), rows(arcvane::g4_row_bytes(w) * size_t(h), 0) {}
    size_t row_bytes() const { return arcvane::g4_row_bytes(width); }
    bool black(int x, int y) const { return rows[size_t(y) * row_bytes() + size_t(x) / 8] & (0x80 >> (x % 8)); }
    void set(int x, int y, bool is_black = true)
    {
        uint8_t &byte = rows[size_t(y) * row_bytes() + size_t(x) / 8];
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        byte = is_black ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
    }
    void fill(int x0, int x1, int y)
    {
        for (int x = x0; x < x1; ++x)
            set(x, y);
    }
};

// Pixels set at random with the given probability of black.
inline Bilevel noise_image(int width, int height, double black, uint32_t seed)
{
    Bilevel image(width, height);
    std::mt19937 random(seed);
    std::bernoulli_distribution pick(black);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pick(random))
                image.set(x, y);
    return image;
}

// Runs of mixed lengths (up to several thousand pixels); each row is either new or the row above
// with every edge moved by up to three pixels, the way strokes continue from row to row.
inline Bilevel run_image(int width, int height, uint32_t seed)
{
    Bilevel image(width, height);
    std::mt19937 random(seed);
    std::vector<int> edges;
    for (int y = 0; y < height; ++y) {
        if (edges.empty() || random() % 4 == 0) {
            edges.clear();
            for (int x = int(random() % 8); x < width;) {
                edges.push_back(x);
                constexpr unsigned scales[] = {4, 64, 700, 4000};
                const unsigned scale = scales[random() % 4];
                x += 1 + int(random() % scale);
            }
        } else {
            for (int &e : edges)
                e += int(random() % 7) - 3;
        }
        int previous = -1;
        for (size_t k = 0; k < edges.size(); ++k) {
            int &e = edges[k];
            if (e <= previous)
                e = previous + 1;
            previous = e;
        }
        for (size_t k = 0; k < edges.size(); k += 2) {
            const int from = std::min(edges[k], width);
            const int to = k + 1 < edges.size() ? std::min(edges[k + 1], width) : width;
            image.fill(from, to, y);
        }
    }
    return image;
}

inline void quiet_libtiff()
{
    TIFFSetWarningHandler(nullptr);
}

inline void set_bilevel_tags(TIFF *tif, int width, int height, int photometric, int fill_order)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, fill_order);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
}

struct LibtiffG4 {
    std::vector<uint8_t> file;  // the whole TIFF file
    std::vector<uint8_t> strip; // its one strip: a bare T.6 stream
};

// libtiff's Group 4 coding of `image` in a one-strip TIFF. With min-is-black the stored bits are the
// image's inverted, as such files hold them.
inline LibtiffG4 libtiff_encode(const Bilevel &image, int photometric = PHOTOMETRIC_MINISWHITE,
                                int fill_order = FILLORDER_MSB2LSB)
{
    quiet_libtiff();
    TempDir dir;
    const std::string name = dir.file("g4.tif");
    LibtiffG4 result;
    TIFF *tif = TIFFOpen(name.c_str(), "w");
    if (!tif)
        return result;
    set_bilevel_tags(tif, image.width, image.height, photometric, fill_order);
    std::vector<uint8_t> stored = image.rows;
    if (photometric == PHOTOMETRIC_MINISBLACK)
        for (uint8_t &b : stored)
            b = uint8_t(~b);
    TIFFWriteEncodedStrip(tif, 0, stored.data(), tmsize_t(stored.size()));
    TIFFClose(tif);
    result.file = read_bytes(name);
    if ((tif = TIFFOpen(name.c_str(), "r")) != nullptr) {
        result.strip.resize(size_t(TIFFRawStripSize(tif, 0)));
        TIFFReadRawStrip(tif, 0, result.strip.data(), tmsize_t(result.strip.size()));
        TIFFClose(tif);
    }
    return result;
}

// libtiff's decoding of a bare T.6 stream of a `width` x `height` image.
inline Bilevel libtiff_decode(const std::vector<uint8_t> &stream, int width, int height)
{
    quiet_libtiff();
    TempDir dir;
    const std::string name = dir.file("raw.tif");
    Bilevel image(width, height);
    TIFF *tif = TIFFOpen(name.c_str(), "w");
    if (!tif)
        return image;
    set_bilevel_tags(tif, width, height, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB);
    std::vector<uint8_t> bytes = stream;
    TIFFWriteRawStrip(tif, 0, bytes.data(), tmsize_t(bytes.size()));
    TIFFClose(tif);
    if ((tif = TIFFOpen(name.c_str(), "r")) != nullptr) {
        TIFFReadEncodedStrip(tif, 0, image.rows.data(), tmsize_t(image.rows.size()));
        TIFFClose(tif);
    }
    return image;
}

} // namespace testsupport

#endif
