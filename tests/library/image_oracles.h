// Pictures for codec tests and independent programs (ImageMagick, netpbm, OpenJPEG's tools) that
// write files for our readers and read the files our writers make.
#ifndef ARCVANE_IMAGE_ORACLES_H
#define ARCVANE_IMAGE_ORACLES_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"
#include "reader_test_support.h" // have_tool, run and REQUIRE_TOOL
#include "test_support.h"

namespace testsupport {

// A picture in the library's planar RGB layout (red plane, green plane, blue plane; rows top first).
struct Planar {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> planes;

    uint8_t at(int channel, int x, int y) const
    {
        return planes[size_t(channel) * width * height + size_t(y) * width + x];
    }
};

// A width x height picture with horizontal runs (good for run-length coders) and at most 16 colours
// (good for colour maps); gray pictures have equal planes.
inline Planar test_picture(int width, int height, bool gray = false)
{
    static const uint8_t colours[16][3] = {
        {0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},    {0, 0, 255},    {250, 200, 10},
        {10, 120, 240}, {128, 64, 32},  {17, 34, 51},  {200, 100, 150}, {90, 90, 90},   {1, 2, 3},
        {254, 253, 252}, {60, 180, 75}, {145, 30, 180}, {70, 240, 240}};
    Planar p{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    const size_t plane = size_t(width) * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = ((x / 5) * 3 + y * 7) % 16;
            for (int c = 0; c < 3; ++c)
                p.planes[c * plane + size_t(y) * width + x] = gray ? uint8_t(index * 17) : colours[index][c];
        }
    }
    return p;
}

// The picture as a binary PPM file, the input format every tool accepts.
inline std::vector<uint8_t> ppm_file(const Planar &p, bool as_pgm = false)
{
    std::string header = std::string(as_pgm ? "P5\n" : "P6\n") + std::to_string(p.width) + " " +
                         std::to_string(p.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const size_t plane = size_t(p.width) * p.height;
    for (size_t i = 0; i < plane; ++i) {
        bytes.push_back(p.planes[i]);
        if (!as_pgm) {
            bytes.push_back(p.planes[plane + i]);
            bytes.push_back(p.planes[2 * plane + i]);
        }
    }
    return bytes;
}

// An image (gray or colour) in planes, and planes as a colour image.
inline Planar planar_of(const arcvane::Image &image)
{
    Planar p{image.width, image.height, std::vector<uint8_t>(size_t(image.width) * image.height * 3)};
    const size_t plane = size_t(image.width) * image.height;
    for (size_t i = 0; i < plane; ++i)
        for (size_t k = 0; k < 3; ++k)
            p.planes[k * plane + i] = image.channels == 1 ? image.pixels[i] : image.pixels[3 * i + k];
    return p;
}

inline arcvane::Image image_of(const Planar &p)
{
    arcvane::Image image;
    image.width = p.width;
    image.height = p.height;
    image.channels = 3;
    const size_t plane = size_t(p.width) * p.height;
    image.pixels.resize(3 * plane);
    for (size_t i = 0; i < plane; ++i)
        for (size_t k = 0; k < 3; ++k)
            image.pixels[3 * i + k] = p.planes[k * plane + i];
    return image;
}

// Equal size and pixels; names the first pixel that differs.
inline ::testing::AssertionResult same_picture(const Planar &actual, const Planar &expected)
{
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x)
                if (actual.at(c, x, y) != expected.at(c, x, y))
                    return ::testing::AssertionFailure()
                           << "plane " << c << " pixel (" << x << ", " << y << ") is " << int(actual.at(c, x, y))
                           << ", expected " << int(expected.at(c, x, y));
    return ::testing::AssertionSuccess();
}

inline std::string shell_quoted(const std::filesystem::path &p) { return "'" + p.string() + "'"; }

// The picture ImageMagick decodes from a file, as planar RGB of the expected size.
inline bool decode_with_imagemagick(const std::filesystem::path &file, int width, int height, Planar &out)
{
    const std::filesystem::path raw = file.string() + ".raw";
    if (!readertest::run("convert-im6.q16 " + shell_quoted(file) + " -depth 8 rgb:" + shell_quoted(raw)))
        return false;
    const std::vector<uint8_t> rgb = read_bytes(raw);
    const size_t plane = size_t(width) * height;
    if (rgb.size() != plane * 3)
        return false;
    out = Planar{width, height, std::vector<uint8_t>(plane * 3)};
    for (size_t i = 0; i < plane; ++i)
        for (int c = 0; c < 3; ++c)
            out.planes[c * plane + i] = rgb[3 * i + c];
    return true;
}

// A binary PPM or PGM of maximum value 255, as netpbm's converters and opj_decompress write them.
inline bool parse_netpbm(const std::vector<uint8_t> &bytes, Planar &out)
{
    size_t pos = 2;
    auto field = [&]() {
        long value = -1;
        while (pos < bytes.size() && (std::isspace(bytes[pos]) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        while (pos < bytes.size() && std::isdigit(bytes[pos]))
            value = (value < 0 ? 0 : value * 10) + (bytes[pos++] - '0');
        return value;
    };
    if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return false;
    const size_t channels = bytes[1] == '6' ? 3 : 1;
    const long width = field(), height = field(), maxval = field();
    if (width <= 0 || height <= 0 || maxval != 255)
        return false;
    out = Planar{int(width), int(height), std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    const size_t start = pos + 1, plane = size_t(width) * size_t(height);
    if (bytes.size() < start + plane * channels)
        return false;
    for (size_t i = 0; i < plane; ++i)
        for (size_t c = 0; c < 3; ++c)
            out.planes[c * plane + i] = bytes[start + i * channels + (channels == 3 ? c : 0)];
    return true;
}

// The picture a netpbm converter (such as "tgatoppm" or "sgitopnm") decodes from a file.
inline bool decode_with_netpbm(const std::string &converter, const std::filesystem::path &file, Planar &out)
{
    const std::filesystem::path pnm = file.string() + ".pnm";
    return readertest::run(converter + " " + shell_quoted(file) + " > " + shell_quoted(pnm)) &&
           parse_netpbm(read_bytes(pnm), out);
}

// The picture our read entry delivers for a file (width and height 0 when it fails).
inline Planar read_with_library(const std::filesystem::path &file, int *status = nullptr)
{
    int width = 0, height = 0;
    unsigned char *pixels = nullptr;
    const int result = read_image_file(file.string().c_str(), &width, &height, &pixels);
    if (status)
        *status = result;
    Planar p{width, height, {}};
    if (result == 1 && pixels)
        p.planes.assign(pixels, pixels + size_t(width) * height * 3);
    return p;
}

} // namespace testsupport

#endif
