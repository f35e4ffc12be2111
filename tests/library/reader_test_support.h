// Helpers for the raster reader tests: running the independent command-line tools that write and
// decode reference files, reading their PPM/PGM output, and bringing a decoded image to RGB.
#ifndef ARCVANE_READER_TEST_SUPPORT_H
#define ARCVANE_READER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"
#include "test_support.h"

namespace readertest {

// A picture as top-down interleaved red, green, blue bytes.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Rgb &) const = default;
};

inline bool have_tool(const std::string &name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool run(const std::string &command)
{
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

#define REQUIRE_TOOL(name)                                                                       \
    do {                                                                                         \
        if (!readertest::have_tool(name))                                                        \
            GTEST_SKIP() << name << " is not installed; the independent cross-check cannot run"; \
    } while (0)

inline const char *const kConvert = "convert-im6.q16";

// A binary PPM or PGM of maxval 255 as RGB; empty on any other content.
inline Rgb read_pnm(const std::filesystem::path &p)
{
    const std::vector<uint8_t> bytes = testsupport::read_bytes(p);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (!in || channels == 0 || maxval != 255)
        return {};
    const size_t start = size_t(in.tellg()) + 1, count = size_t(width) * height;
    if (bytes.size() < start + count * channels)
        return {};
    Rgb out{width, height, std::vector<uint8_t>(count * 3)};
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            out.pixels[3 * i + c] = bytes[start + i * channels + (channels == 3 ? c : 0)];
    return out;
}

// Writes a PPM of the given top-down RGB pixels.
inline void write_ppm(const std::filesystem::path &p, const Rgb &picture)
{
    const std::string header = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
    testsupport::write_bytes(p, bytes);
}

// A test picture of exactly `colours` distinct colours (the picture must have that many pixels).
inline Rgb pattern(int width, int height, int colours)
{
    Rgb out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int c = (y * width + x) % colours;
            uint8_t *p = &out.pixels[3 * (size_t(y) * width + x)];
            p[0] = uint8_t(c * 37 + 11);
            p[1] = uint8_t(c * 101 / 7 + c / 3);
            p[2] = uint8_t(255 - c);
        }
    return out;
}

// An image of the codec shape as RGB (gray spread to the three channels).
inline Rgb image_to_rgb(const arcvane::Image &image)
{
    const size_t count = size_t(image.width) * size_t(image.height);
    Rgb out{image.width, image.height, std::vector<uint8_t>(count * 3)};
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 3; ++c)
            out.pixels[3 * i + c] = image.pixels[image.channels == 3 ? 3 * i + c : i];
    return out;
}

// An image of the given size and pixels (1 or 3 channels, from the pixel count).
inline arcvane::Image make_image(int width, int height, std::vector<uint8_t> pixels)
{
    arcvane::Image image;
    image.width = width;
    image.height = height;
    image.channels = int(pixels.size() / (size_t(width) * size_t(height)));
    image.pixels = std::move(pixels);
    return image;
}

// Runs a decoder of the codec shape (bytes in, status and image out).
struct DecodedImage {
    arcvane::Status status;
    arcvane::Image image;

    template <typename Decode>
    DecodedImage(Decode decode, const std::vector<uint8_t> &bytes, const arcvane::DecodeOptions &options = {})
    {
        status = decode(std::span<const uint8_t>(bytes), options, image);
    }
    arcvane::StatusCode code() const { return status.code; }
    Rgb rgb() const { return image_to_rgb(image); }
    // The red, green, blue of the pixel at (x, y) from the top.
    std::vector<uint8_t> at(int x, int y) const
    {
        const uint8_t *p = image.pixels.data() + (size_t(y) * image.width + x) * image.channels;
        return image.channels == 3 ? std::vector<uint8_t>{p[0], p[1], p[2]} : std::vector<uint8_t>{p[0], p[0], p[0]};
    }
};

// The read entry's planar result as interleaved RGB; empty when it fails.
inline Rgb read_through_entry(const std::string &file)
{
    int width = 0, height = 0;
    unsigned char *planes = nullptr;
    if (read_image_file(file.c_str(), &width, &height, &planes) != 1 || !planes)
        return {};
    const size_t count = size_t(width) * height;
    Rgb out{width, height, std::vector<uint8_t>(count * 3)};
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            out.pixels[3 * i + c] = planes[c * count + i];
    return out;
}

// Byte writers for hand-made fixtures.
inline void put_le16(std::vector<uint8_t> &b, unsigned v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void put_le32(std::vector<uint8_t> &b, uint32_t v) { put_le16(b, v & 0xFFFF); put_le16(b, v >> 16); }
inline void put_be16(std::vector<uint8_t> &b, unsigned v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
inline void put_be32(std::vector<uint8_t> &b, uint32_t v) { put_be16(b, v >> 16); put_be16(b, v & 0xFFFF); }
inline void put_text(std::vector<uint8_t> &b, const char *text) { while (*text) b.push_back(uint8_t(*text++)); }
inline void put_bytes(std::vector<uint8_t> &b, std::initializer_list<int> bytes) { for (int v : bytes) b.push_back(uint8_t(v)); }

} // namespace readertest

#endif
