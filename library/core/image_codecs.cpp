// Decoding and encoding over byte spans for the formats the library codes itself. Every call works on
// its own data only: no settings, no last error, no messages, no buffers kept between calls.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"
#include "arcvane/wsq_header.hpp"
#include "checked_size.h"
#include "jpeg2000.h"
#include "library_state.h"
#include "pnm.h"
#include "raster_image.h"
#include "wsq/decoder.h"
#include "wsq/encoder.h"
#include "wsq/nist_comment.h"
#include "wsq/status.h"
#include "wsq/wsq.h"
#include "../formats/bmp.h"
#include "../formats/cel_flic.h"
#include "../formats/codec_support.h"
#include "../formats/gif.h"
#include "../formats/ico.h"
#include "../formats/iff_ilbm.h"
#include "../formats/jpeg.h"
#include "../formats/pcx.h"
#include "../formats/pixel_convert.h"
#include "../formats/png.h"
#include "../formats/psd.h"
#include "../formats/sgi.h"
#include "../formats/targa.h"
#include "../formats/tiff.h"
#include "../formats/type8.h"

namespace arcvane {

namespace {

struct FreeBlock {
    void operator()(void *p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeBlock>;

bool fail(std::string &error, std::string reason)
{
    error = std::move(reason);
    return false;
}

bool allocate(Image &image, int width, int height, int channels, std::string &error)
{
    size_t bytes = 0;
    if (width <= 0 || height <= 0 || !image_bytes(width, height, channels, bytes))
        return fail(error, "image size out of range");
    try {
        image.pixels.assign(bytes, 0);
    } catch (const std::bad_alloc &) {
        return fail(error, "out of memory");
    }
    image.width = width;
    image.height = height;
    image.channels = channels;
    return true;
}

// Planar red, green and blue planes into an image; gray when the three planes are equal.
bool from_planes(const unsigned char *planes, int width, int height, Image &image, std::string &error)
{
    const size_t plane = size_t(width) * size_t(height);
    const bool gray = std::memcmp(planes, planes + plane, plane) == 0 &&
                      std::memcmp(planes, planes + 2 * plane, plane) == 0;
    if (!allocate(image, width, height, gray ? 1 : 3, error))
        return false;
    if (gray) {
        std::memcpy(image.pixels.data(), planes, plane);
        return true;
    }
    uint8_t *out = image.pixels.data();
    for (size_t i = 0; i < plane; ++i, out += 3) {
        out[0] = planes[i];
        out[1] = planes[plane + i];
        out[2] = planes[2 * plane + i];
    }
    return true;
}

std::vector<uint8_t> to_planes(const Image &image)
{
    const size_t plane = size_t(image.width) * size_t(image.height);
    std::vector<uint8_t> planes(3 * plane);
    for (size_t i = 0; i < plane; ++i)
        for (size_t c = 0; c < 3; ++c)
            planes[c * plane + i] = image.channels == 1 ? image.pixels[i] : image.pixels[3 * i + c];
    return planes;
}

// Readers that fill a planar block; `detail` is the codec's own word on a failure, when it has one.
using PlanarReader = int (*)(const uint8_t *, size_t, unsigned char **, int *, int *, std::string &detail);

bool decode_planar(std::span<const uint8_t> bytes, PlanarReader read, const char *what, Image &image,
                   std::string &error)
{
    unsigned char *slot = nullptr;
    int width = 0, height = 0;
    std::string detail;
    const int status = read(bytes.data(), bytes.size(), &slot, &width, &height, detail);
    const Block planes(slot);
    if (status != 0 || !planes)
        return fail(error, std::string("not a readable ") + what + " file" + (detail.empty() ? "" : ": " + detail));
    return from_planes(planes.get(), width, height, image, error);
}

int read_jp2(const uint8_t *d, size_t n, unsigned char **s, int *w, int *h, std::string &detail)
{
    return read_jpeg2000(d, n, s, w, h, "jp2", &detail);
}
int read_jpc(const uint8_t *d, size_t n, unsigned char **s, int *w, int *h, std::string &detail)
{
    return read_jpeg2000(d, n, s, w, h, "jpc", &detail);
}
int read_pbm_planes(const uint8_t *d, size_t n, unsigned char **s, int *w, int *h, std::string &)
{
    return read_pbm(d, n, s, w, h);
}
int read_pgm_planes(const uint8_t *d, size_t n, unsigned char **s, int *w, int *h, std::string &)
{
    return read_pgm(d, n, s, w, h);
}
int read_ppm_planes(const uint8_t *d, size_t n, unsigned char **s, int *w, int *h, std::string &)
{
    return read_ppm(d, n, s, w, h);
}

using RecordDecoder = int (*)(const uint8_t *, size_t, raster_image *);

// The raster format readers: their record is brought to direct colour, then to an image.
bool decode_record(std::span<const uint8_t> bytes, RecordDecoder decode, Image &image, std::string &error)
{
    raster_image source, colour;
    raster_image_init(&source);
    raster_image_init(&colour);
    source.rows_padded = 1;
    colour.rows_padded = 1;
    const int code = decode(bytes.data(), bytes.size(), &source);
    if (code != IMG_NO_ERROR || !source.pixels) {
        raster_image_free(&source);
        return fail(error, error_message(code == IMG_NO_ERROR ? IMG_ERR_CORRUPT_OR_INVALID_FORMAT : code));
    }
    const int expanded = expand_to_truecolor(&source, &colour);
    raster_image_free(&source);
    if (expanded != IMG_NO_ERROR || (colour.bits_per_pixel != 24 && colour.bits_per_pixel != 32)) {
        raster_image_free(&colour);
        return fail(error, "unsupported pixel depth");
    }
    Image rgb;
    if (!allocate(rgb, int(colour.width), int(colour.height), 3, error)) {
        raster_image_free(&colour);
        return false;
    }
    const size_t step = colour.bits_per_pixel / 8, width = colour.width, height = colour.height;
    bool gray = true;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *in = colour.pixels + (height - 1 - y) * colour.row_bytes; // records keep the bottom row first
        uint8_t *out = rgb.pixels.data() + y * width * 3;
        for (size_t x = 0; x < width; ++x, in += step, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            gray = gray && in[0] == in[1] && in[1] == in[2];
        }
    }
    raster_image_free(&colour);
    image = gray ? to_gray(rgb) : std::move(rgb);
    return true;
}

bool decode_wsq(std::span<const uint8_t> bytes, Image &image, std::string &error)
{
    wsq::DecodedImage decoded;
    const wsq::Status status = wsq::decode(bytes.data(), bytes.size(), wsq::DecodeLimits{}, decoded);
    if (status != wsq::kOk)
        return fail(error, wsq::status_message(status));
    if (!allocate(image, decoded.frame.width, decoded.frame.height, 1, error))
        return false;
    std::memcpy(image.pixels.data(), decoded.pixels.get(), image.pixels.size());
    if (decoded.ppi > 0)
        image.ppi = decoded.ppi;
    take_texts(image, wsq::read_header_info(bytes.data(), bytes.size()).comments);
    image.lossy = true;
    image.warnings = std::move(decoded.warnings);
    return true;
}

bool decode_type8(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image, std::string &error)
{
    if (options.type8_width <= 0 || options.type8_height <= 0)
        return fail(error, "Type-8 data needs a width and a height (a .txt side file gives them)");
    if (!allocate(image, options.type8_width, options.type8_height, 1, error))
        return false;
    if (!type8_decode_into(options.type8_kind, bytes.data(), bytes.size(), image.width, image.height,
                           image.pixels.data()))
        return fail(error, "not readable Type-8 data");
    return true;
}

// ---- encoders ----

// An image with no pixels yet that carries what `source` said about itself.
Image with_metadata_of(const Image &source)
{
    Image image;
    image.ppi = source.ppi;
    image.comments = source.comments;
    image.nist_com = source.nist_com;
    image.source_format = source.source_format;
    image.lossy = source.lossy;
    image.warnings = source.warnings;
    return image;
}

void put_le16(std::vector<uint8_t> &out, size_t at, unsigned v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void put_be16(std::vector<uint8_t> &out, size_t at, unsigned v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

// Uncompressed Targa, top row first: type 3 (gray) or type 2 (blue, green, red).
bool encode_tga(const Image &image, std::vector<uint8_t> &out, std::string &error)
{
    if (image.width > 0xFFFF || image.height > 0xFFFF)
        return fail(error, "Targa holds at most 65535 x 65535 pixels");
    out.assign(18, 0);
    out[2] = image.channels == 1 ? 3 : 2;
    put_le16(out, 12, unsigned(image.width));
    put_le16(out, 14, unsigned(image.height));
    out[16] = uint8_t(8 * image.channels);
    out[17] = 0x20; // top row first
    out.reserve(18 + image.pixels.size());
    if (image.channels == 1) {
        out.insert(out.end(), image.pixels.begin(), image.pixels.end());
        return true;
    }
    for (size_t i = 0; i < image.pixels.size(); i += 3) {
        const uint8_t bgr[3] = {image.pixels[i + 2], image.pixels[i + 1], image.pixels[i]};
        out.insert(out.end(), bgr, bgr + 3);
    }
    return true;
}

// Verbatim SGI image: one plane per channel, rows bottom first.
bool encode_sgi(const Image &image, std::vector<uint8_t> &out, std::string &error)
{
    if (image.width > 0xFFFF || image.height > 0xFFFF)
        return fail(error, "SGI RGB holds at most 65535 x 65535 pixels");
    out.assign(512, 0);
    put_be16(out, 0, 474);
    out[3] = 1;                                       // one byte per sample
    put_be16(out, 4, image.channels == 1 ? 2 : 3);    // dimensions
    put_be16(out, 6, unsigned(image.width));
    put_be16(out, 8, unsigned(image.height));
    put_be16(out, 10, unsigned(image.channels));
    out[15] = 0;
    out[19] = 255;                                    // largest sample value
    const size_t width = size_t(image.width), height = size_t(image.height), channels = size_t(image.channels);
    out.resize(512 + width * height * channels);
    uint8_t *dst = out.data() + 512;
    for (size_t c = 0; c < channels; ++c)
        for (size_t y = height; y-- > 0;) {
            const uint8_t *src = image.pixels.data() + y * width * channels + c;
            for (size_t x = 0; x < width; ++x)
                *dst++ = src[x * channels];
        }
    return true;
}

bool encode_from_block(int status, unsigned char *block, size_t length, std::vector<uint8_t> &out)
{
    const Block owned(block);
    if (status != 0 || !owned)
        return false;
    out.assign(owned.get(), owned.get() + length);
    return true;
}

bool encode_pnm(const Image &image, const Format &format, std::vector<uint8_t> &out, std::string &error)
{
    const std::vector<uint8_t> planes = to_planes(image);
    unsigned char *block = nullptr;
    size_t length = 0;
    const int status = format.id == "pbm"   ? write_pbm(planes.data(), image.width, image.height, &block, &length)
                       : format.id == "pgm" ? write_pgm(planes.data(), image.width, image.height, &block, &length)
                                            : write_ppm(planes.data(), image.width, image.height, &block, &length);
    return encode_from_block(status, block, length, out) || fail(error, "out of memory");
}

bool encode_jpeg2000(const Image &image, const Format &format, std::optional<int> ppi, std::vector<uint8_t> &out,
                     std::string &error)
{
    unsigned char *block = nullptr;
    size_t length = 0;
    const bool jp2 = format.id == "jp2";
    std::string detail;
    const int status = write_jpeg2000_components(image.pixels.data(), image.channels, image.width, image.height,
                                                 &block, &length, jp2 ? "jp2" : "jpc", &detail);
    if (!encode_from_block(status, block, length, out))
        return fail(error, "the JPEG 2000 encoder failed" + (detail.empty() ? "" : ": " + detail));
    if (jp2 && ppi && *ppi > 0 && !jp2_add_resolution(out, *ppi))
        return fail(error, "the JPEG 2000 file has no header box to take its resolution");
    return true;
}

bool encode_type8(const Image &gray, int kind, std::vector<uint8_t> &out, std::string &error)
{
    unsigned char *block = nullptr;
    int length = 0;
    const int done = kind == TYPE8_KIND_FACSIMILE
                         ? type8_encode_facsimile(gray.pixels.data(), gray.width, gray.height, &block, &length)
                         : type8_encode_uncompressed(gray.pixels.data(), gray.width, gray.height, &block, &length);
    return encode_from_block(done == 1 ? 0 : -1, block, size_t(std::max(length, 0)), out) ||
           fail(error, "the Type-8 encoder failed");
}

// ---- resolution fields ----

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t *p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

std::optional<int> png_ppi(std::span<const uint8_t> b)
{
    for (size_t at = 8; b.size() >= at + 12;) {
        const uint32_t length = be32(&b[at]);
        if (length > b.size() - at - 12)
            return {};
        if (std::memcmp(&b[at + 4], "pHYs", 4) == 0 && length == 9)
            return b[at + 16] == 1 ? ppi_from_per_metre(be32(&b[at + 8])) : std::nullopt;
        if (std::memcmp(&b[at + 4], "IDAT", 4) == 0)
            return {};
        at += 12 + size_t(length);
    }
    return {};
}

std::optional<int> jfif_ppi(std::span<const uint8_t> b)
{
    if (b.size() < 18 || b[2] != 0xFF || b[3] != 0xE0 || std::memcmp(&b[6], "JFIF\0", 5) != 0)
        return {};
    const unsigned density = unsigned(b[14] << 8 | b[15]);
    if (density == 0)
        return {};
    if (b[13] == 1)
        return int(density);
    return b[13] == 2 ? std::optional<int>(int(std::lround(density * 2.54))) : std::nullopt;
}

std::optional<int> bmp_ppi(std::span<const uint8_t> b)
{
    if (b.size() < 42 || le32(&b[14]) < 40)
        return {};
    return ppi_from_per_metre(double(int32_t(le32(&b[38]))));
}

std::optional<int> tiff_ppi(std::span<const uint8_t> b)
{
    if (b.size() < 8)
        return {};
    const bool little = b[0] == 'I';
    auto u16 = [&](size_t at) -> uint32_t {
        return at + 2 > b.size() ? 0 : little ? uint32_t(b[at] | b[at + 1] << 8) : uint32_t(b[at] << 8 | b[at + 1]);
    };
    auto u32 = [&](size_t at) -> uint32_t { return at + 4 > b.size() ? 0 : little ? le32(&b[at]) : be32(&b[at]); };
    const size_t ifd = u32(4);
    const uint32_t entries = u16(ifd);
    double resolution = 0;
    uint32_t unit = 2; // inches unless said otherwise
    for (uint32_t e = 0; e < entries && ifd + 2 + size_t(e + 1) * 12 <= b.size(); ++e) {
        const size_t at = ifd + 2 + size_t(e) * 12;
        const uint32_t tag = u16(at);
        if (tag == 282 && u16(at + 2) == 5) {
            const size_t value = u32(at + 8);
            const uint32_t denominator = u32(value + 4);
            if (denominator != 0)
                resolution = double(u32(value)) / denominator;
        } else if (tag == 296) {
            unit = u16(at + 8);
        }
    }
    if (unit == 3)
        resolution *= 2.54;
    else if (unit != 2)
        return {};
    return ppi_from_per_inch(resolution);
}

} // namespace

Image to_gray(const Image &image)
{
    if (image.channels == 1)
        return image;
    Image gray = with_metadata_of(image);
    gray.width = image.width;
    gray.height = image.height;
    gray.channels = 1;
    gray.pixels.resize(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < gray.pixels.size(); ++i) {
        const uint8_t *p = &image.pixels[3 * i];
        gray.pixels[i] = uint8_t((p[0] + p[1] + p[2]) / 3);
    }
    return gray;
}

Image to_rgb(const Image &image)
{
    if (image.channels == 3)
        return image;
    Image rgb = with_metadata_of(image);
    rgb.width = image.width;
    rgb.height = image.height;
    rgb.channels = 3;
    rgb.pixels.resize(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        std::memset(&rgb.pixels[3 * i], image.pixels[i], 3);
    return rgb;
}

bool decode_image(std::span<const uint8_t> bytes, const Format &format, const DecodeOptions &options, Image &image,
                  std::string &error)
{
    image = Image{};
    if (format.reads != Codec::Library)
        return fail(error, std::string(format.name) + " is not decoded by the image library");
    const std::string_view id = format.id;
    bool ok = false;
    // Codecs that read the resolution and texts themselves.
    using SelfContained = bool (*)(std::span<const uint8_t>, Image &, std::string &, uint64_t);
    const SelfContained self_contained = id == "png"   ? decode_png
                                         : id == "jpg" ? decode_jpeg
                                         : id == "tif" ? decode_tiff
                                         : id == "bmp" ? decode_bmp
                                         : id == "ico" ? decode_ico
                                                       : nullptr;
    if (self_contained) {
        if (!self_contained(bytes, image, error, kMaxDecodePixels))
            return false;
        image.source_format = std::string(format.id);
        return true;
    }
    if (id == "wsq")
        ok = decode_wsq(bytes, image, error);
    else if (id == "jp2" || id == "jpc")
        ok = decode_planar(bytes, id == "jp2" ? read_jp2 : read_jpc, "JPEG 2000", image, error);
    else if (id == "pbm" || id == "pgm" || id == "ppm")
        ok = decode_planar(bytes, id == "pbm" ? read_pbm_planes : id == "pgm" ? read_pgm_planes : read_ppm_planes,
                           "portable any-map",
                           image, error);
    else if (format.type8_kind >= 0)
        ok = decode_type8(bytes, options, image, error);
    else {
        const RecordDecoder decoder = id == "tga"   ? decode_tga
                                      : id == "rgb" ? decode_sgi
                                      : id == "gif" ? decode_gif
                                      : id == "pcx" ? decode_pcx
                                      : id == "psd" ? decode_psd
                                      : id == "iff" ? decode_iff_ilbm
                                                    : decode_cel_file;
        ok = decode_record(bytes, decoder, image, error);
    }
    if (!ok)
        return false;
    if (id != "wsq")
        image.ppi = stated_ppi(bytes, format);
    image.source_format = std::string(format.id);
    return true;
}

bool encode_image(const Image &source, const Format &format, const EncodeOptions &options,
                  std::vector<uint8_t> &bytes, std::string &error)
{
    bytes.clear();
    if (format.writes != Codec::Library)
        return fail(error, std::string(format.name) + " is not written by the image library");
    if ((source.channels != 1 && source.channels != 3) || source.width <= 0 || source.height <= 0 ||
        source.pixels.size() != source.row_bytes() * size_t(source.height))
        return fail(error, "no image to write");
    const std::string_view id = format.id;
    // Codecs that choose gray or colour, resolution and texts themselves.
    if (id == "png")
        return encode_png(source, options, bytes, error);
    if (id == "jpg")
        return encode_jpeg(source, options, bytes, error);
    if (id == "tif")
        return encode_tiff(source, options, bytes, error);
    if (id == "bmp")
        return encode_bmp(source, options, bytes, error);
    const std::optional<int> ppi = options.ppi ? options.ppi : source.ppi;
    // PBM and PGM writers make their own gray from colour, as the library's file entry has them do.
    const bool gray_only = id == "wsq" || format.type8_kind >= 0;
    const bool as_gray = gray_only || (source.channels == 1 && options.keep_gray && format.keeps_gray);
    const Image converted = as_gray ? to_gray(source) : to_rgb(source);
    try {
        if (id == "wsq") {
            std::vector<uint8_t> stream;
            std::vector<std::string> texts;
            if (options.keep_texts)
                texts = image_texts(source, options.comment);
            else if (options.comment)
                texts.push_back(*options.comment);
            const wsq::Status status = wsq::encode(converted.pixels.data(), converted.width, converted.height,
                                                   float(options.wsq_bitrate), ppi.value_or(-1), texts, stream);
            if (status != wsq::kOk)
                return fail(error, wsq::status_message(status));
            bytes = std::move(stream);
            return true;
        }
        if (id == "jp2" || id == "jpc")
            return encode_jpeg2000(converted, format, ppi, bytes, error);
        if (id == "pbm" || id == "pgm" || id == "ppm")
            return encode_pnm(converted, format, bytes, error);
        if (id == "tga")
            return encode_tga(converted, bytes, error);
        if (id == "rgb")
            return encode_sgi(converted, bytes, error);
        if (format.type8_kind >= 0)
            return encode_type8(converted, format.type8_kind, bytes, error);
    } catch (const std::bad_alloc &) {
        return fail(error, "out of memory");
    }
    return fail(error, "no encoder for " + std::string(format.name));
}

std::optional<int> stated_ppi(std::span<const uint8_t> bytes, const Format &format)
{
    const std::string_view id = format.id;
    if (id == "png")
        return png_ppi(bytes);
    if (id == "jpg")
        return jfif_ppi(bytes);
    if (id == "bmp")
        return bmp_ppi(bytes);
    if (id == "tif")
        return tiff_ppi(bytes);
    if (id == "wsq") {
        for (const std::string &comment : wsq::read_header_info(bytes.data(), bytes.size()).comments)
            if (wsq::is_nist_comment(comment.data(), comment.size())) {
                const int ppi = wsq::nist_comment_ppi(comment.data(), comment.size());
                return ppi > 0 ? std::optional<int>(ppi) : std::nullopt;
            }
        return {};
    }
    if (id == "jp2")
        if (const int ppi = jp2_resolution(bytes.data(), bytes.size()); ppi > 0)
            return ppi;
    return {};
}

bool read_wsq_header(std::span<const uint8_t> bytes, WsqHeader &header, std::string &error)
{
    header = WsqHeader{};
    wsq::DecodedImage decoded;
    const wsq::Status status = wsq::decode(bytes.data(), bytes.size(), wsq::DecodeLimits{}, decoded);
    if (status != wsq::kOk)
        return fail(error, wsq::status_message(status));
    header.width = decoded.frame.width;
    header.height = decoded.frame.height;
    header.ppi = decoded.ppi;
    header.encoder = decoded.frame.encoder;
    header.implementation = decoded.frame.implementation;
    header.bitrate_estimate = 8.0 * double(bytes.size()) / (double(header.width) * double(header.height));
    header.comments = wsq::read_header_info(bytes.data(), bytes.size()).comments;
    header.warnings = std::move(decoded.warnings);
    return true;
}

} // namespace arcvane
