// A record's image, decoded by what the record says it holds.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "arcvane/nist.hpp"
#include "core/checked_size.h"
#include "core/wsq/decoder.h"
#include "core/wsq/status.h"
#include "formats/g4fax.h"
#include "formats/jpeg.h"
#include "formats/jpeg2000.h"
#include "formats/png.h"
#include "formats/type8.h"
#include "lossless_jpeg.h"
#include "record_layout.h"

namespace arcvane::nist {

namespace {

Status allocate(DecodedImage &out, int width, int height, int channels, const DecodeLimits &limits)
{
    size_t total = 0;
    if (width < 1 || height < 1 || !image_bytes(width, height, channels, total) ||
        uint64_t(width) * uint64_t(height) > limits.max_pixels)
        return failure(StatusCode::too_large, "image size " + std::to_string(width) + "x" + std::to_string(height) + " is not usable");
    out.width = width;
    out.height = height;
    out.channels = channels;
    out.pixels.assign(total, 0);
    return {};
}

// PNG, baseline JPEG and JPEG 2000 data decode as the files do. A record's image has no room for warnings, so
// data the decoder could only partly read fails here with what is missing.
Status decode_as_file(Format::Decoder decode, const uint8_t *data, size_t size, DecodedImage &out,
                      const DecodeLimits &limits)
{
    arcvane::Image decoded;
    DecodeOptions options;
    options.max_pixels = limits.max_pixels;
    if (Status s = decode({data, size}, options, decoded); !s)
        return s;
    for (const Warning &warning : decoded.warnings)
        if (warning.damage)
            return failure(StatusCode::corrupt, warning.text);
    out.width = decoded.width;
    out.height = decoded.height;
    out.channels = decoded.channels;
    out.pixels = std::move(decoded.pixels);
    return {};
}

Status decode_wsq(const uint8_t *data, size_t size, DecodedImage &out, const DecodeLimits &limits)
{
    wsq::DecodeLimits wsq_limits;
    wsq_limits.max_pixels = limits.max_pixels;
    wsq::DecodedImage decoded;
    if (const wsq::Status status = wsq::decode(data, size, wsq_limits, decoded); status != wsq::kOk)
        return failure(status == wsq::kErrTruncated || status == wsq::kErrNoBlock ? StatusCode::truncated
                                                                                  : StatusCode::corrupt,
                       std::string("WSQ: ") + wsq::status_message(status), decoded.failed_at);
    if (Status s = allocate(out, decoded.frame.width, decoded.frame.height, 1, limits); !s)
        return s;
    std::memcpy(out.pixels.data(), decoded.pixels.get(), out.pixels.size());
    return {};
}

// A JP2 file or a bare code stream, as its first bytes tell.
Status decode_jpeg2000(std::span<const uint8_t> bytes, const DecodeOptions &options, arcvane::Image &image)
{
    static constexpr uint8_t kJp2Signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
    const bool jp2 = bytes.size() >= sizeof kJp2Signature && std::memcmp(bytes.data(), kJp2Signature, sizeof kJp2Signature) == 0;
    return (jp2 ? decode_jp2 : decode_jpc)(bytes, options, image);
}

Status decode_lossless(const uint8_t *data, size_t size, DecodedImage &out, const DecodeLimits &limits)
{
    LosslessJpegImage decoded;
    if (Status s = decode_lossless_jpeg(data, size, decoded, limits.max_pixels * 3); !s)
        return failure(s.code, "lossless JPEG: " + s.message);
    if (decoded.components != 1 && decoded.components != 3)
        return failure(StatusCode::corrupt, "lossless JPEG: " + std::to_string(decoded.components) + " components are not shown");
    if (Status s = allocate(out, decoded.width, decoded.height, decoded.components, limits); !s)
        return s;
    const int shift = decoded.precision > 8 ? decoded.precision - 8 : 0;
    const int widen = decoded.precision < 8 ? 8 - decoded.precision : 0;
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = uint8_t((decoded.samples[i] >> shift) << widen);
    return {};
}

// Packed rows, leftmost pixel in the high bit; `black_bit` is the bit value drawn black.
Status unpack_bilevel(const uint8_t *data, size_t size, int width, int height, int black_bit, DecodedImage &out,
                    const DecodeLimits &limits)
{
    if (Status s = allocate(out, width, height, 1, limits); !s)
        return s;
    const size_t row = g4_row_bytes(width);
    if (size / row < size_t(height))
        return failure(StatusCode::corrupt, "the image data holds " + std::to_string(size) + " bytes, " + std::to_string(row * size_t(height)) +
                " are needed");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int bit = data[size_t(y) * row + size_t(x >> 3)] >> (7 - (x & 7)) & 1;
            out.pixels[size_t(y) * width + size_t(x)] = bit == black_bit ? 0 : 255;
        }
    return {};
}

// Group 4 data: a bare T.6 stream or, as some transactions store it, a TIFF file holding one strip.
Status decode_g4(const uint8_t *data, size_t size, int width, int height, DecodedImage &out, const DecodeLimits &limits)
{
    TiffG4Strip strip;
    std::vector<uint8_t> reversed;
    if (find_tiff_g4_strip(data, size, strip)) {
        if (strip.reversed_bits) {
            reversed.assign(strip.data, strip.data + strip.length);
            for (uint8_t &b : reversed) {
                uint8_t r = 0;
                for (int i = 0; i < 8; ++i)
                    r = uint8_t(r | ((b >> i) & 1) << (7 - i));
                b = r;
            }
            strip.data = reversed.data();
        }
    } else {
        strip = {data, size, width, height, false, false};
    }
    size_t packed = 0;
    if (Status s = allocate(out, strip.width, strip.height, 1, limits); !s)
        return s;
    if (!image_bytes(int64_t(g4_row_bytes(strip.width)), strip.height, 1, packed))
        return failure(StatusCode::too_large, "Group 4: the picture is too large");
    std::vector<uint8_t> raster(packed, 0);
    int rows = 0;
    const G4Status status =
        g4_decompress(strip.data, strip.length, strip.width, strip.height, raster.data(), raster.size(), &rows);
    if (status != G4Status::Ok)
        return failure(StatusCode::corrupt, "Group 4: the data ends or goes wrong at row " + std::to_string(rows) + " of " +
                std::to_string(strip.height));
    // The codec's raster has black as bit 1; a min-is-black TIFF swaps the meaning.
    return unpack_bilevel(raster.data(), raster.size(), strip.width, strip.height, strip.min_is_black ? 0 : 1, out,
                          limits);
}

Status decode_uncompressed(const Record &r, const ImageInfo &info, const uint8_t *data, size_t size, DecodedImage &out,
                         const DecodeLimits &limits)
{
    if (info.bits_per_pixel == 1) {
        // Some signature records hold 8-bit gray as RGB triples instead of packed bits.
        size_t triples = 0;
        if (r.type == 8 && image_bytes(info.width, info.height, 3, triples) && size == triples &&
            size != g4_row_bytes(info.width) * size_t(info.height)) {
            if (Status s = allocate(out, info.width, info.height, 1, limits); !s)
                return s;
            for (size_t i = 0; i < out.pixels.size(); ++i)
                out.pixels[i] = data[i * 3];
            return {};
        }
        return unpack_bilevel(data, size, info.width, info.height, 1, out, limits);
    }
    const int channels = info.bits_per_pixel == 24 ? 3 : info.bits_per_pixel == 8 ? 1 : 0;
    if (channels == 0)
        return failure(StatusCode::corrupt, "uncompressed images of " + std::to_string(info.bits_per_pixel) + " bits per pixel are not shown");
    if (Status s = allocate(out, info.width, info.height, channels, limits); !s)
        return s;
    if (size < out.pixels.size())
        return failure(StatusCode::corrupt, "record " + std::to_string(r.index) + " (Type-" + std::to_string(r.type) + "): the image data holds " +
                std::to_string(size) + " bytes, " + std::to_string(out.pixels.size()) + " are needed");
    std::memcpy(out.pixels.data(), data, out.pixels.size());
    return {};
}

// The record's image from its data (info.data_length bytes); a failure is told at its byte in the file.
Status decode_data(const Record &r, const uint8_t *data, DecodedImage &out, const DecodeLimits &limits)
{
    const ImageInfo &info = *r.image;
    const size_t size = info.data_length;
    Status status;
    switch (info.compression) {
    case Compression::None: status = decode_uncompressed(r, info, data, size, out, limits); break;
    case Compression::Wsq: status = decode_wsq(data, size, out, limits); break;
    case Compression::JpegBaseline: status = decode_as_file(decode_jpeg, data, size, out, limits); break;
    case Compression::JpegLossless: status = decode_lossless(data, size, out, limits); break;
    case Compression::Jpeg2000:
    case Compression::Jpeg2000Lossless: status = decode_as_file(decode_jpeg2000, data, size, out, limits); break;
    case Compression::Png: status = decode_as_file(decode_png, data, size, out, limits); break;
    case Compression::G4: status = decode_g4(data, size, info.width, info.height, out, limits); break;
    case Compression::Vector:
        status = failure(StatusCode::unsupported, "the signature is stored as vectors, not as an image");
        break;
    default:
        status = failure(StatusCode::unsupported, "compression \"" + info.compression_text + "\" is not known");
        break;
    }
    if (!status) {
        out = DecodedImage{};
        return relocate(std::move(status), uint64_t(r.offset) + info.data_offset);
    }
    out.ppi = info.ppi;
    return {};
}

Status no_image(const Record &r)
{
    return failure(StatusCode::bad_argument,
                   "record " + std::to_string(r.index) + " (Type-" + std::to_string(r.type) + ") holds no image", r.offset);
}

} // namespace

Status decode_image(const Record &r, DecodedImage &out, const DecodeLimits &limits)
{
    if (r.binary || !r.bytes.empty())
        return decode_record_image(r, r.bytes, out, limits);
    // A tagged record held by its fields: the data are its field 999.
    out = DecodedImage{};
    if (!r.image)
        return no_image(r);
    const std::span<const uint8_t> data = image_data(r);
    if (data.size() != r.image->data_length)
        return failure(StatusCode::corrupt, "the image data lies outside its record", r.offset);
    return decode_data(r, data.data(), out, limits);
}

Status decode_record_image(const Record &r, std::span<const uint8_t> record_bytes, DecodedImage &out,
                           const DecodeLimits &limits)
{
    out = DecodedImage{};
    if (!r.image)
        return no_image(r);
    const ImageInfo &info = *r.image;
    if (info.data_offset > record_bytes.size() || info.data_length > record_bytes.size() - info.data_offset)
        return failure(StatusCode::corrupt, "the image data lies outside its record", r.offset);
    return decode_data(r, record_bytes.data() + info.data_offset, out, limits);
}

} // namespace arcvane::nist
