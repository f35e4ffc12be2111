#include "jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "checked_size.h"
#include "format_rows.h"
#include "../formats/codec_support.h"

namespace {

// The most the decoder may hold for the samples of one picture (4 bytes per sample in OpenJPEG).
constexpr uint64_t kMaxDecoderBytes = uint64_t(1) << 30;
constexpr OPJ_SIZE_T kStreamChunk = 1 << 16;
constexpr int kMaxResolutions = 6;

// OpenJPEG keeps no process-wide state of its own; what is done once is checking that the library
// loaded at run time is of the 2.x interface this code speaks.
bool openjpeg_ready()
{
    static const bool ready = [] {
        const char *version = opj_version();
        return version && version[0] == '2' && version[1] == '.';
    }();
    return ready;
}

void ignore_message(const char *, void *) {}
// OpenJPEG's warnings and errors: printed for the C interface, kept in the caller's text otherwise
// (the first line only, which names the fault).
void take_message(const char *message, void *sink)
{
    if (!sink) {
        std::fprintf(stderr, "OpenJPEG: %s", message);
        return;
    }
    auto &text = *static_cast<std::string *>(sink);
    if (text.empty() && message) {
        text = message;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
    }
}

struct CodecDeleter {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

bool codec_format(const char *format, OPJ_CODEC_FORMAT &codec)
{
    if (!format)
        return false;
    if (std::strcmp(format, "jp2") == 0)
        codec = OPJ_CODEC_JP2;
    else if (std::strcmp(format, "jpc") == 0)
        codec = OPJ_CODEC_J2K;
    else
        return false;
    return true;
}

void route_messages(opj_codec_t *codec, std::string *messages)
{
    opj_set_info_handler(codec, ignore_message, nullptr);
    opj_set_warning_handler(codec, take_message, messages);
    opj_set_error_handler(codec, take_message, messages);
}

// ---- the encoded bytes as OpenJPEG streams ----

struct InputBytes {
    const uint8_t *data;
    size_t size;
    size_t position;
};

OPJ_SIZE_T input_read(void *buffer, OPJ_SIZE_T count, void *user)
{
    auto *in = static_cast<InputBytes *>(user);
    if (in->position >= in->size)
        return OPJ_SIZE_T(-1);
    const size_t n = std::min<size_t>(count, in->size - in->position);
    std::memcpy(buffer, in->data + in->position, n);
    in->position += n;
    return n;
}

OPJ_OFF_T input_skip(OPJ_OFF_T count, void *user)
{
    auto *in = static_cast<InputBytes *>(user);
    if (count < 0 ? uint64_t(-count) > in->position : uint64_t(count) > in->size - in->position)
        return -1;
    in->position = size_t(OPJ_OFF_T(in->position) + count);
    return count;
}

OPJ_BOOL input_seek(OPJ_OFF_T offset, void *user)
{
    auto *in = static_cast<InputBytes *>(user);
    if (offset < 0 || uint64_t(offset) > in->size)
        return OPJ_FALSE;
    in->position = size_t(offset);
    return OPJ_TRUE;
}

struct OutputBytes {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

OPJ_SIZE_T output_write(void *buffer, OPJ_SIZE_T count, void *user)
{
    auto *out = static_cast<OutputBytes *>(user);
    try {
        if (out->bytes.size() < out->position + count)
            out->bytes.resize(out->position + count);
    } catch (const std::bad_alloc &) {
        return OPJ_SIZE_T(-1);
    }
    std::memcpy(out->bytes.data() + out->position, buffer, count);
    out->position += count;
    return count;
}

OPJ_OFF_T output_skip(OPJ_OFF_T count, void *user)
{
    auto *out = static_cast<OutputBytes *>(user);
    if (count < 0 && uint64_t(-count) > out->position)
        return -1;
    out->position = size_t(OPJ_OFF_T(out->position) + count);
    return count;
}

OPJ_BOOL output_seek(OPJ_OFF_T offset, void *user)
{
    if (offset < 0)
        return OPJ_FALSE;
    static_cast<OutputBytes *>(user)->position = size_t(offset);
    return OPJ_TRUE;
}

Stream input_stream(InputBytes &in)
{
    Stream stream(opj_stream_create(kStreamChunk, OPJ_TRUE));
    if (stream) {
        opj_stream_set_read_function(stream.get(), input_read);
        opj_stream_set_skip_function(stream.get(), input_skip);
        opj_stream_set_seek_function(stream.get(), input_seek);
        opj_stream_set_user_data(stream.get(), &in, nullptr);
        opj_stream_set_user_data_length(stream.get(), in.size);
    }
    return stream;
}

Stream output_stream(OutputBytes &out)
{
    Stream stream(opj_stream_create(kStreamChunk, OPJ_FALSE));
    if (stream) {
        opj_stream_set_write_function(stream.get(), output_write);
        opj_stream_set_skip_function(stream.get(), output_skip);
        opj_stream_set_seek_function(stream.get(), output_seek);
        opj_stream_set_user_data(stream.get(), &out, nullptr);
    }
    return stream;
}

// ---- decoding ----

uint32_t be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Finds a box of the given type among the boxes in [p, end) and returns its contents.
bool find_box(const uint8_t *p, const uint8_t *end, uint32_t type, const uint8_t *&contents, const uint8_t *&contents_end)
{
    while (end - p >= 8) {
        uint64_t length = be32(p);
        size_t header = 8;
        if (length == 1) {
            if (end - p < 16)
                return false;
            length = (uint64_t(be32(p + 8)) << 32) | be32(p + 12);
            header = 16;
        } else if (length == 0) {
            length = uint64_t(end - p);
        }
        if (length < header || length > uint64_t(end - p))
            return false;
        if (be32(p + 4) == type) {
            contents = p + header;
            contents_end = p + length;
            return true;
        }
        p += length;
    }
    return false;
}

// A JP2 palette turns one decoded component into as many as 255 when OpenJPEG applies it; the
// number of palette columns, or 0 without a palette (and for code streams).
unsigned palette_columns(const uint8_t *data, size_t size)
{
    constexpr uint32_t kHeaderBox = 0x6A703268, kPaletteBox = 0x70636C72; // "jp2h", "pclr"
    const uint8_t *header = nullptr, *header_end = nullptr, *palette = nullptr, *palette_end = nullptr;
    if (!find_box(data, data + size, kHeaderBox, header, header_end) ||
        !find_box(header, header_end, kPaletteBox, palette, palette_end) || palette_end - palette < 3)
        return 0;
    return palette[2];
}

bool within_memory_cap(const opj_image_t *image, unsigned palette_channels)
{
    uint64_t total = 0, largest = 0;
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
        uint64_t samples = 0;
        if (!arcvane::checked_mul(image->comps[k].w, image->comps[k].h, samples))
            return false;
        largest = std::max(largest, samples);
        total += samples * 4;
        if (total > kMaxDecoderBytes)
            return false;
    }
    return total + uint64_t(palette_channels) * largest * 4 <= kMaxDecoderBytes;
}

// How many components the picture uses: 1 for gray, 3 for RGB, 0 when it is refused. Code streams
// name no colour space; three or more components are then taken as RGB.
unsigned used_components(const opj_image_t *image)
{
    switch (image->color_space) {
    case OPJ_CLRSPC_GRAY:
        return 1;
    case OPJ_CLRSPC_SRGB:
        return image->numcomps >= 3 ? 3 : 0;
    case OPJ_CLRSPC_UNSPECIFIED:
    case OPJ_CLRSPC_UNKNOWN:
        return image->numcomps >= 3 ? 3 : 1;
    default:
        return 0;
    }
}

bool component_usable(const opj_image_comp_t &c, OPJ_UINT32 width, OPJ_UINT32 height)
{
    return c.data && c.w == width && c.h == height && c.x0 == 0 && c.y0 == 0 && c.dx == 1 && c.dy == 1 &&
           c.sgnd == 0 && c.prec >= 1 && c.prec <= 31;
}

void component_to_plane(const opj_image_comp_t &c, size_t count, unsigned char *plane)
{
    const OPJ_INT32 *samples = c.data;
    if (c.prec == 8) {
        for (size_t i = 0; i < count; ++i)
            plane[i] = uint8_t(std::clamp<OPJ_INT32>(samples[i], 0, 255));
        return;
    }
    const int64_t maximum = (int64_t(1) << c.prec) - 1;
    for (size_t i = 0; i < count; ++i) {
        const int64_t v = std::clamp<int64_t>(samples[i], 0, maximum);
        plane[i] = uint8_t((v * 255 + maximum / 2) / maximum);
    }
}

} // namespace

double jpeg2000_rate(int width, int height)
{
    if (int64_t(width) * height <= 2500)
        return 1.0;
    constexpr double components = 3;
    const double raw = double(width) * double(height) * 3 * components;
    return (raw * 100 / 225 + 550 + 142 * (components - 1)) / raw;
}

int read_jpeg2000(const uint8_t *data, size_t size, unsigned char **slot, int *width, int *height,
                  const char *format, std::string *messages)
{
    OPJ_CODEC_FORMAT kind;
    if (!openjpeg_ready() || !data || !codec_format(format, kind))
        return -1;
    Codec codec(opj_create_decompress(kind));
    if (!codec)
        return -1;
    route_messages(codec.get(), messages);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return -1;
    InputBytes in{data, size, 0};
    Stream stream = input_stream(in);
    if (!stream)
        return -1;

    opj_image_t *raw_image = nullptr;
    const bool header_read = opj_read_header(stream.get(), codec.get(), &raw_image);
    Image image(raw_image);
    if (!header_read || !image || !within_memory_cap(image.get(), palette_columns(data, size)))
        return -1;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return -1;

    const unsigned used = used_components(image.get());
    const OPJ_UINT32 w = image->x1 - image->x0, h = image->y1 - image->y0;
    if (used == 0 || image->x1 < image->x0 || image->y1 < image->y0 || w == 0 || h == 0 || w > INT32_MAX ||
        h > INT32_MAX)
        return -1;
    for (unsigned k = 0; k < used; ++k) {
        if (!component_usable(image->comps[k], w, h))
            return -1;
    }
    size_t plane = 0, total = 0;
    if (!arcvane::image_bytes(w, h, 1, plane) || !arcvane::image_bytes(w, h, 3, total))
        return -1;
    auto *planes = static_cast<unsigned char *>(std::malloc(total));
    if (!planes)
        return -1;
    for (unsigned k = 0; k < 3; ++k) {
        if (k < used)
            component_to_plane(image->comps[k], plane, planes + k * plane);
        else
            std::memcpy(planes + k * plane, planes, plane);
    }
    std::free(*slot);
    *slot = planes;
    *width = int(w);
    *height = int(h);
    return 0;
}

namespace {

// Encodes `components` (1 or 3) 8-bit components; sample(k, i) gives component k of pixel i.
template <typename Sample>
int encode_components(int components, int width, int height, double rate, Sample sample, unsigned char **block,
                      size_t *length, const char *format, std::string *messages, const char *comment)
{
    OPJ_CODEC_FORMAT kind;
    size_t plane = 0;
    if (!openjpeg_ready() || !codec_format(format, kind) || width <= 0 || height <= 0 || !(rate > 0 && rate <= 1) ||
        (components != 1 && components != 3) || !arcvane::image_bytes(width, height, 3, plane))
        return -1;
    plane /= 3;

    opj_image_cmptparm_t component[3];
    std::memset(component, 0, sizeof component);
    for (auto &c : component) {
        c.dx = c.dy = 1;
        c.w = OPJ_UINT32(width);
        c.h = OPJ_UINT32(height);
        c.prec = 8;
        c.sgnd = 0;
    }
    Image image(opj_image_create(OPJ_UINT32(components), component,
                                 components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!image)
        return -1;
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    for (int k = 0; k < components; ++k) {
        OPJ_INT32 *samples = image->comps[k].data;
        for (size_t i = 0; i < plane; ++i)
            samples[i] = sample(k, i);
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.tcp_rates[0] = rate >= 1 ? 0.0f : float(1 / rate); // 0: keep every bit (lossless)
    // Each further resolution level halves the picture; keep the smallest one at least a pixel wide.
    int levels = 1;
    while (levels < kMaxResolutions && (std::min(width, height) >> levels) > 0)
        ++levels;
    parameters.numresolution = levels;
    parameters.cp_comment = const_cast<char *>(comment); // copied by the encoder; null: OpenJPEG's own

    Codec codec(opj_create_compress(kind));
    if (!codec)
        return -1;
    route_messages(codec.get(), messages);
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()))
        return -1;
    OutputBytes out;
    Stream stream = output_stream(out);
    if (!stream)
        return -1;
    const bool encoded = opj_start_compress(codec.get(), image.get(), stream.get()) &&
                         opj_encode(codec.get(), stream.get()) && opj_end_compress(codec.get(), stream.get());
    stream.reset();

    auto *bytes = static_cast<unsigned char *>(std::malloc(std::max<size_t>(out.bytes.size(), 1)));
    if (!bytes)
        return -1;
    if (!out.bytes.empty())
        std::memcpy(bytes, out.bytes.data(), out.bytes.size());
    *block = bytes;
    *length = out.bytes.size();
    return encoded ? 0 : -2;
}

} // namespace

int write_jpeg2000(const unsigned char *planes, int width, int height, unsigned char **block, size_t *length,
                   const char *format)
{
    const size_t plane = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    return encode_components(3, width, height, jpeg2000_rate(width, height),
                             [&](int k, size_t i) { return planes[size_t(k) * plane + i]; }, block, length, format,
                             nullptr, nullptr);
}

int write_jpeg2000_components(const unsigned char *pixels, int components, int width, int height, double rate,
                              unsigned char **block, size_t *length, const char *format, std::string *messages,
                              const std::string &comment)
{
    return encode_components(components, width, height, rate,
                             [&](int k, size_t i) { return pixels[i * size_t(components) + size_t(k)]; }, block,
                             length, format, messages, comment.c_str());
}

namespace {

// A box type as its four letters name it.
constexpr uint32_t box(const char (&type)[5])
{
    return uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 | uint32_t(uint8_t(type[2])) << 8 |
           uint8_t(type[3]);
}

} // namespace

std::vector<std::string> jpeg2000_comments(const uint8_t *data, size_t size)
{
    std::vector<std::string> texts;
    if (!data)
        return texts;
    const uint8_t *p = data, *end = data + size, *stream_end = nullptr;
    // A JP2 file holds its code stream in a contiguous code stream box.
    if (size >= 12 && be32(data + 4) == box("jP  ") && !find_box(data, end, box("jp2c"), p, stream_end))
        return texts;
    // The main header's marker segments run from SOC to the first tile's SOT; COM is FF64 with a
    // registration value (1: Latin text, 0: binary) before its bytes.
    if (end - p < 2 || p[0] != 0xFF || p[1] != 0x4F)
        return texts;
    for (p += 2; end - p >= 4 && p[0] == 0xFF && p[1] != 0x90 && p[1] != 0x93;) {
        const size_t length = size_t(p[2]) << 8 | p[3];
        if (length < 2 || length > size_t(end - p) - 2)
            break;
        if (p[1] == 0x64 && length >= 4 && (p[4] << 8 | p[5]) == 1 && length > 4)
            texts.emplace_back(reinterpret_cast<const char *>(p + 6), length - 4);
        p += 2 + length;
    }
    return texts;
}

int jp2_resolution(const uint8_t *data, size_t size)
{
    const uint8_t *header = nullptr, *header_end = nullptr, *res = nullptr, *res_end = nullptr, *r = nullptr,
                  *r_end = nullptr;
    if (!data || !find_box(data, data + size, box("jp2h"), header, header_end) ||
        !find_box(header, header_end, box("res "), res, res_end))
        return 0;
    if (!find_box(res, res_end, box("resc"), r, r_end) && !find_box(res, res_end, box("resd"), r, r_end))
        return 0;
    if (r_end - r < 10)
        return 0;
    // Horizontal grid points per metre: numerator / denominator x 10^exponent.
    const unsigned numerator = unsigned(r[4] << 8 | r[5]), denominator = unsigned(r[6] << 8 | r[7]);
    const int exponent = int8_t(r[9]);
    if (denominator == 0 || exponent < -10 || exponent > 10)
        return 0;
    const double ppi = std::round(double(numerator) / denominator * std::pow(10.0, exponent) * 0.0254);
    return ppi >= 1 && ppi <= 1e6 ? int(ppi) : 0;
}

bool jp2_add_resolution(std::vector<uint8_t> &file, int ppi)
{
    const uint8_t *header = nullptr, *header_end = nullptr;
    if (ppi <= 0 || !find_box(file.data(), file.data() + file.size(), box("jp2h"), header, header_end) ||
        header - file.data() < 8 || be32(header - 8) < 8)
        return false;
    // Pixels per metre as a fraction that keeps the whole-inch value: ppi x 10000 / 254.
    uint32_t numerator = uint32_t(ppi) * 10000u, denominator = 254;
    int exponent = 0;
    while (numerator > 0xFFFF) {
        numerator /= 10;
        ++exponent;
    }
    const uint8_t capture[10] = {uint8_t(numerator >> 8), uint8_t(numerator), uint8_t(denominator >> 8),
                                 uint8_t(denominator), uint8_t(numerator >> 8), uint8_t(numerator),
                                 uint8_t(denominator >> 8), uint8_t(denominator), uint8_t(exponent),
                                 uint8_t(exponent)};
    std::vector<uint8_t> resolution = {0, 0, 0, 26, 'r', 'e', 's', ' ', 0, 0, 0, 18, 'r', 'e', 's', 'c'};
    resolution.insert(resolution.end(), capture, capture + 10);
    const size_t header_at = size_t(header - file.data()) - 8, insert_at = size_t(header_end - file.data());
    const uint32_t new_length = be32(&file[header_at]) + uint32_t(resolution.size());
    file.insert(file.begin() + std::ptrdiff_t(insert_at), resolution.begin(), resolution.end());
    for (int k = 0; k < 4; ++k)
        file[header_at + size_t(k)] = uint8_t(new_length >> (24 - 8 * k));
    return true;
}

// ---- the registry's rows ----

namespace arcvane {

namespace {

// A comment segment's length field counts itself and the registration value.
constexpr size_t kMaxComment = 0xFFFF - 4;

template <bool Jp2>
Status decode_jpeg2000_row(std::span<const uint8_t> bytes, const DecodeOptions &, Image &image)
{
    Status status = decode_planar(
        bytes,
        [](const uint8_t *d, size_t n, unsigned char **s, int *w, int *h, std::string &detail) {
            return read_jpeg2000(d, n, s, w, h, Jp2 ? "jp2" : "jpc", &detail);
        },
        "JPEG 2000", image);
    // One comment slot holds what the library writes; comments of other writers come back as they are.
    if (status) {
        std::vector<std::string> texts;
        for (const std::string &comment : jpeg2000_comments(bytes.data(), bytes.size()))
            for (std::string &text : split_texts(comment))
                texts.push_back(std::move(text));
        take_texts(image, texts);
    }
    return status;
}

template <bool Jp2>
Status encode_jpeg2000_row(const Image &source, const EncodeOptions &options, std::vector<uint8_t> &out)
{
    const Image image = pixels_to_write(source, options, false);
    // The texts in one comment; without texts an empty one, which readers pass over, in place of
    // the encoder's own advertisement.
    const std::string comment = join_texts(texts_to_write(source, options));
    if (comment.find('\0') != std::string::npos || comment.size() > kMaxComment)
        return failure(StatusCode::bad_argument, "a JPEG 2000 comment holds at most " + std::to_string(kMaxComment) +
                                                     " bytes and no zero byte");
    const double rate = options.jpeg2000_rate.value_or(jpeg2000_rate(image.width, image.height));
    if (!(rate > 0 && rate <= 1))
        return failure(StatusCode::bad_argument, "a JPEG 2000 rate lies above 0 and at most 1 (lossless)");
    unsigned char *block = nullptr;
    size_t length = 0;
    std::string detail;
    const int status = write_jpeg2000_components(image.pixels.data(), image.channels, image.width, image.height,
                                                 rate, &block, &length, Jp2 ? "jp2" : "jpc", &detail, comment);
    if (!take_block(status, block, length, out))
        return failure(StatusCode::bad_argument,
                       "the JPEG 2000 encoder failed" + (detail.empty() ? "" : ": " + detail));
    if (Jp2 && image.ppi && *image.ppi > 0 && !jp2_add_resolution(out, *image.ppi))
        return failure(StatusCode::corrupt, "the JPEG 2000 file has no header box to take its resolution");
    return {};
}

} // namespace

constinit const Format format_rows::jp2{
    .id = "jp2", .name = "JPEG 2000", .extensions = "jp2", .keeps_gray = true, .keeps_ppi = true, .keeps_texts = true,
    .caption = "JP2 - JPEG-2000 Part-1",
    .decode = decode_jpeg2000_row<true>, .encode = encode_jpeg2000_row<true>,
    .signature = [](std::span<const uint8_t> b) {
        using namespace std::string_view_literals;
        return starts_with(b, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv);
    },
    .resolution = [](std::span<const uint8_t> b) {
        const int ppi = jp2_resolution(b.data(), b.size());
        return ppi > 0 ? std::optional<int>(ppi) : std::nullopt;
    },
};
constinit const Format format_rows::jpc{
    .id = "jpc", .name = "JPEG 2000 code stream", .extensions = "jpc j2k j2c", .keeps_gray = true, .keeps_texts = true,
    .caption = "JPC - JPEG-2000 Code Stream",
    .decode = decode_jpeg2000_row<false>, .encode = encode_jpeg2000_row<false>,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "\xFF\x4F\xFF\x51"); },
};

} // namespace arcvane
