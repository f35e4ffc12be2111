#include "pnm.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byte_reader.h"
#include "checked_size.h"
#include "format_rows.h"

namespace {

constexpr const char *kCreatorComment = "# Created by Veltrano Tessaro image library\n";
// A file cut short still reads, its missing pixels 0, but a few header bytes may not make the reader
// allocate more than this for pixels that are not there.
constexpr size_t kMaxZeroFilledBytes = size_t(1) << 30;

enum class PnmKind { Bitmap, Graymap, Pixmap };

struct PnmHeader {
    int width = 0;
    int height = 0;
    unsigned maxval = 1;
    size_t data_offset = 0;
};

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Skips blanks and comment lines (from '#' to the end of the line) before the next header field.
void skip_blanks_and_comments(arcvane::ByteReader &in)
{
    for (uint8_t c = 0; in.peek(c);) {
        if (c == '#') {
            while (in.peek(c) && c != '\n' && c != '\r')
                in.skip(1);
        } else if (is_space(c)) {
            in.skip(1);
        } else {
            return;
        }
    }
}

bool read_field(arcvane::ByteReader &in, long long limit, long long &value)
{
    skip_blanks_and_comments(in);
    uint8_t c = 0;
    if (!in.peek(c) || !is_digit(c))
        return false;
    value = 0;
    for (; in.peek(c) && is_digit(c); in.skip(1)) {
        value = value * 10 + (c - '0');
        if (value > limit)
            return false;
    }
    return true;
}

// Width, height and (for gray and pixel maps) the maximum value, separated by blanks and comments;
// one blank ends the header.
bool parse_header(const uint8_t *data, size_t size, PnmKind kind, PnmHeader &header)
{
    static constexpr char kMagic[] = {'4', '5', '6'};
    arcvane::ByteReader in(data, size);
    const uint8_t *magic = in.take(2);
    if (size < 3 || !magic || magic[0] != 'P' || magic[1] != uint8_t(kMagic[int(kind)]))
        return false;
    long long width = 0, height = 0, maxval = 1;
    if (!read_field(in, INT_MAX, width) || !read_field(in, INT_MAX, height))
        return false;
    if (kind != PnmKind::Bitmap && !read_field(in, 65535, maxval))
        return false;
    if (width == 0 || height == 0 || maxval == 0)
        return false;
    if (uint8_t c = 0; in.peek(c)) {
        if (!is_space(c))
            return false;
        in.skip(1);
    }
    header.width = int(width);
    header.height = int(height);
    header.maxval = unsigned(maxval);
    header.data_offset = in.position();
    return true;
}

// Releases the slot's old block and allocates the planes, zeroed when the data will not fill them.
unsigned char *replace_slot(unsigned char **slot, const PnmHeader &header, size_t bytes_needed, size_t available)
{
    size_t total = 0;
    if (!arcvane::image_bytes(header.width, header.height, 3, total))
        return nullptr;
    if (available < bytes_needed && total > kMaxZeroFilledBytes)
        return nullptr;
    std::free(*slot);
    *slot = static_cast<unsigned char *>(available < bytes_needed ? std::calloc(total, 1) : std::malloc(total));
    return *slot;
}

// Samples of any maximum value brought to 0..255; values above the maximum count as the maximum.
struct SampleScale {
    unsigned maxval;
    bool wide;
    uint8_t narrow[256];

    explicit SampleScale(unsigned max) : maxval(max), wide(max > 255)
    {
        for (unsigned v = 0; v < 256 && !wide; ++v)
            narrow[v] = scale(v);
    }
    uint8_t scale(unsigned v) const { return uint8_t(v >= maxval ? 255 : (v * 255 + maxval / 2) / maxval); }
    size_t bytes() const { return wide ? 2 : 1; }
    uint8_t operator()(const uint8_t *p) const { return wide ? scale(unsigned(p[0] << 8 | p[1])) : narrow[*p]; }
};

int read_samples(const uint8_t *data, size_t size, PnmKind kind, unsigned char **slot, int *width, int *height)
{
    PnmHeader header;
    if (!parse_header(data, size, kind, header))
        return -1;
    const SampleScale scale(header.maxval);
    const size_t channels = kind == PnmKind::Pixmap ? 3 : 1;
    const size_t plane = size_t(header.width) * size_t(header.height);
    const uint8_t *samples = data + header.data_offset;
    const size_t available = size - header.data_offset;
    const size_t sample_bytes = scale.bytes() * channels;
    if (plane > SIZE_MAX / sample_bytes)
        return -1;
    unsigned char *planes = replace_slot(slot, header, plane * sample_bytes, available);
    if (!planes)
        return -1;
    const size_t complete = std::min(plane, available / sample_bytes);
    if (channels == 1) {
        if (header.maxval == 255) {
            std::memcpy(planes, samples, complete);
        } else {
            for (size_t i = 0; i < complete; ++i)
                planes[i] = scale(samples + i * scale.bytes());
        }
        std::memcpy(planes + plane, planes, plane);
        std::memcpy(planes + 2 * plane, planes, plane);
    } else if (header.maxval == 255) {
        for (size_t i = 0; i < complete; ++i, samples += 3) {
            planes[i] = samples[0];
            planes[plane + i] = samples[1];
            planes[2 * plane + i] = samples[2];
        }
    } else {
        const size_t step = scale.bytes();
        for (size_t i = 0; i < complete; ++i, samples += 3 * step) {
            planes[i] = scale(samples);
            planes[plane + i] = scale(samples + step);
            planes[2 * plane + i] = scale(samples + 2 * step);
        }
    }
    *width = header.width;
    *height = header.height;
    return 0;
}

uint8_t gray_of(const unsigned char *planes, size_t plane, size_t i)
{
    return uint8_t((unsigned(planes[i]) + planes[plane + i] + planes[2 * plane + i]) / 3);
}

// A new block with the header for the given magic, room for `data_bytes` more, and its total length.
unsigned char *start_file(const char *magic, int width, int height, bool with_maxval, size_t data_bytes,
                          size_t *length)
{
    char size_line[64];
    std::snprintf(size_line, sizeof size_line, "%d %d\n%s", width, height, with_maxval ? "255\n" : "");
    const std::string header = std::string(magic) + "\n" + kCreatorComment + size_line;
    if (data_bytes > SIZE_MAX - header.size())
        return nullptr;
    auto *block = static_cast<unsigned char *>(std::malloc(header.size() + data_bytes));
    if (!block)
        return nullptr;
    std::memcpy(block, header.data(), header.size());
    *length = header.size() + data_bytes;
    return block;
}

} // namespace

int read_pbm(const uint8_t *data, size_t size, unsigned char **slot, int *width, int *height)
{
    PnmHeader header;
    if (!parse_header(data, size, PnmKind::Bitmap, header))
        return -1;
    const size_t w = size_t(header.width), plane = w * size_t(header.height);
    const size_t row_bytes = (w + 7) / 8;
    const uint8_t *bits = data + header.data_offset;
    const size_t available = size - header.data_offset;
    unsigned char *planes = replace_slot(slot, header, row_bytes * size_t(header.height), available);
    if (!planes)
        return -1;
    // Rows whose bytes are all present, then the partial row bit by bit; what is left stays 0.
    const size_t complete_rows = std::min(size_t(header.height), available / row_bytes);
    for (size_t y = 0; y <= complete_rows && y < size_t(header.height); ++y) {
        const uint8_t *row = bits + y * row_bytes;
        const size_t present = y < complete_rows ? w : std::min(w, (available - y * row_bytes) * 8);
        unsigned char *out = planes + y * w;
        for (size_t x = 0; x < present; ++x)
            out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
    std::memcpy(planes + plane, planes, plane);
    std::memcpy(planes + 2 * plane, planes, plane);
    *width = header.width;
    *height = header.height;
    return 0;
}

int read_pgm(const uint8_t *data, size_t size, unsigned char **slot, int *width, int *height)
{
    return read_samples(data, size, PnmKind::Graymap, slot, width, height);
}

int read_ppm(const uint8_t *data, size_t size, unsigned char **slot, int *width, int *height)
{
    return read_samples(data, size, PnmKind::Pixmap, slot, width, height);
}

int write_pbm(const unsigned char *planes, int width, int height, unsigned char **block, size_t *length)
{
    size_t plane = 0, data_bytes = 0;
    const size_t row_bytes = (size_t(width) + 7) / 8;
    if (!arcvane::image_bytes(width, height, 1, plane) || !arcvane::image_bytes(row_bytes, height, 1, data_bytes))
        return -1;
    unsigned char *out = start_file("P4", width, height, false, data_bytes, length);
    if (!out)
        return -1;
    unsigned char *bits = out + (*length - data_bytes);
    std::memset(bits, 0, data_bytes);
    for (size_t y = 0; y < size_t(height); ++y) {
        unsigned char *row = bits + y * row_bytes;
        for (size_t x = 0; x < size_t(width); ++x) {
            if (gray_of(planes, plane, y * size_t(width) + x) < 128)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    *block = out;
    return 0;
}

int write_pgm(const unsigned char *planes, int width, int height, unsigned char **block, size_t *length)
{
    size_t plane = 0;
    if (!arcvane::image_bytes(width, height, 1, plane))
        return -1;
    unsigned char *out = start_file("P5", width, height, true, plane, length);
    if (!out)
        return -1;
    unsigned char *gray = out + (*length - plane);
    for (size_t i = 0; i < plane; ++i)
        gray[i] = gray_of(planes, plane, i);
    *block = out;
    return 0;
}

int write_ppm(const unsigned char *planes, int width, int height, unsigned char **block, size_t *length)
{
    size_t plane = 0, data_bytes = 0;
    if (!arcvane::image_bytes(width, height, 1, plane) || !arcvane::image_bytes(width, height, 3, data_bytes))
        return -1;
    unsigned char *out = start_file("P6", width, height, true, data_bytes, length);
    if (!out)
        return -1;
    unsigned char *rgb = out + (*length - data_bytes);
    for (size_t i = 0; i < plane; ++i, rgb += 3) {
        rgb[0] = planes[i];
        rgb[1] = planes[plane + i];
        rgb[2] = planes[2 * plane + i];
    }
    *block = out;
    return 0;
}

// ---- the registry's rows ----

namespace arcvane {

namespace {

template <int (*Read)(const uint8_t *, size_t, unsigned char **, int *, int *)>
Status decode_any_map(std::span<const uint8_t> bytes, const DecodeOptions &, Image &image)
{
    return decode_planar(
        bytes, [](const uint8_t *d, size_t n, unsigned char **s, int *w, int *h, std::string &) { return Read(d, n, s, w, h); },
        "portable any-map", image);
}

// The any-map writers take three planes and make their own gray for PBM and PGM.
template <int (*Write)(const unsigned char *, int, int, unsigned char **, size_t *)>
Status encode_any_map(const Image &image, const EncodeOptions &, std::vector<uint8_t> &bytes)
{
    const std::vector<uint8_t> planes = to_planes(image);
    unsigned char *block = nullptr;
    size_t length = 0;
    const int status = Write(planes.data(), image.width, image.height, &block, &length);
    if (take_block(status, block, length, bytes))
        return {};
    return failure(StatusCode::out_of_memory, "out of memory");
}

} // namespace

constinit const Format format_rows::pbm{
    .id = "pbm", .name = "PBM", .extensions = "pbm", .caption = "PBM - Portable Bitmap Format",
    .decode = decode_any_map<read_pbm>, .encode = encode_any_map<write_pbm>,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "P4"); },
};
constinit const Format format_rows::pgm{
    .id = "pgm", .name = "PGM", .extensions = "pgm", .keeps_gray = true, .caption = "PGM - Portable Graymap Format",
    .decode = decode_any_map<read_pgm>, .encode = encode_any_map<write_pgm>,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "P5"); },
};
constinit const Format format_rows::ppm{
    .id = "ppm", .name = "PPM", .extensions = "ppm", .caption = "PPM - Portable Pixmap Format",
    .decode = decode_any_map<read_ppm>, .encode = encode_any_map<write_ppm>,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "P6"); },
};
// ".pnm" is listed for the window, which reads any-maps of every kind through the toolkit; the library
// has no decoder of its own for it, and its binary forms are found by their signatures.
constinit const Format format_rows::pnm{
    .id = "pnm", .name = "PNM", .extensions = "pnm", .caption = "PNM - Portable Any Map",
};

} // namespace arcvane
