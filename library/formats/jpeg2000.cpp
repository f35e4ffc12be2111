#include "jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "codec_support.h"
#include "../core/checked_size.h"
#include "jp2_boxes.h"

namespace arcvane {

namespace {

// The most the decoder may hold for the samples of one picture (4 bytes per sample in OpenJPEG).
constexpr uint64_t kMaxDecoderBytes = uint64_t(1) << 30;
// A blank picture codes to almost nothing (2000 x 2000 in under 200 bytes), so any stream may
// describe this many samples (OpenJPEG takes some 50 MB for them); beyond them it must hold a byte per
// kMostSamplesPerByte, or a stream of a few bytes would make OpenJPEG allocate and transform a picture
// of the cap's size.
constexpr uint64_t kSamplesAnyStream = uint64_t(1) << 22;
constexpr uint64_t kMostSamplesPerByte = 1024;
constexpr OPJ_SIZE_T kStreamChunk = 1 << 16;
constexpr int kMaxResolutions = 6;
// The code-block style bit of the arithmetic coder's bypass (raw lower bit planes).
constexpr uint8_t kCoderBypass = 0x01;
// Warnings kept of one decode; a damaged stream can make OpenJPEG repeat itself for every code block.
constexpr size_t kMaxWarnings = 8;
// A comment segment's length field counts itself and the registration value.
constexpr size_t kMaxComment = 0xFFFF - 4;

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

// What OpenJPEG said during one call: its first error, which names the fault, and its warnings.
struct Messages {
    std::string error;
    std::vector<std::string> warnings;
};

std::string one_line(const char *message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

void ignore_message(const char *, void *) {}
void take_error(const char *message, void *sink)
{
    auto &messages = *static_cast<Messages *>(sink);
    if (messages.error.empty())
        messages.error = one_line(message);
}
void take_warning(const char *message, void *sink)
{
    auto &warnings = static_cast<Messages *>(sink)->warnings;
    std::string text = one_line(message);
    if (warnings.size() < kMaxWarnings && std::find(warnings.begin(), warnings.end(), text) == warnings.end())
        warnings.push_back(std::move(text));
}

struct CodecDeleter {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct PictureDeleter {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Picture = std::unique_ptr<opj_image_t, PictureDeleter>;

void route_messages(opj_codec_t *codec, Messages &messages)
{
    opj_set_info_handler(codec, ignore_message, nullptr);
    opj_set_warning_handler(codec, take_warning, &messages);
    opj_set_error_handler(codec, take_error, &messages);
}

// A failure in OpenJPEG's words when it gave some, else in ours.
Status failed(const Messages &messages, StatusCode code, const std::string &ours)
{
    return failure(code, messages.error.empty() ? "JPEG 2000: " + ours : "OpenJPEG: " + messages.error);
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

// Whether the code stream's tiles are of a size a picture can have: OpenJPEG sizes some of a tile's
// structures from the tile as the header states it, before clipping it to the picture, so a 16 x 6
// picture in tiles of 16 x 2^29 asks for gigabytes.
bool tiles_within_cap(opj_codec_t *codec, uint64_t max_pixels)
{
    opj_codestream_info_v2_t *info = opj_get_cstr_info(codec);
    if (!info)
        return false;
    const bool within = uint64_t(info->tdx) * uint64_t(info->tdy) <= max_pixels;
    opj_destroy_cstr_info(&info);
    return within;
}

// Whether a stream of `size` bytes may describe the picture's samples.
bool within_share_of_data(const opj_image_t *image, size_t size)
{
    uint64_t samples = 0;
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k)
        samples += uint64_t(image->comps[k].w) * image->comps[k].h; // each below 2^32 (within_memory_cap)
    return samples <= kSamplesAnyStream || (samples - kSamplesAnyStream) / kMostSamplesPerByte <= size;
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

// Component samples into every `step`th byte of `out`, scaled to 8 bits.
void component_to_samples(const opj_image_comp_t &c, size_t count, uint8_t *out, size_t step)
{
    const OPJ_INT32 *samples = c.data;
    if (c.prec == 8) {
        for (size_t i = 0; i < count; ++i, out += step)
            *out = uint8_t(std::clamp<OPJ_INT32>(samples[i], 0, 255));
        return;
    }
    const int64_t maximum = (int64_t(1) << c.prec) - 1;
    for (size_t i = 0; i < count; ++i, out += step) {
        const int64_t v = std::clamp<int64_t>(samples[i], 0, maximum);
        *out = uint8_t((v * 255 + maximum / 2) / maximum);
    }
}

// The text comments of a code stream's main header (of a JP2 file's code stream box), in order.
std::vector<std::string> jpeg2000_comments(std::span<const uint8_t> bytes)
{
    std::vector<std::string> texts;
    const uint8_t *data = bytes.data();
    const size_t size = bytes.size();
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

// Whether the code stream (of a JP2 file, the one in its code stream box) runs to its end marker:
// OpenJPEG decodes what a stream cut short holds and says little about it.
bool reaches_end_marker(std::span<const uint8_t> bytes, bool jp2)
{
    const uint8_t *stream = bytes.data(), *end = bytes.data() + bytes.size();
    if (jp2 && !find_box(bytes.data(), end, box("jp2c"), stream, end))
        return false;
    return end - stream >= 4 && end[-2] == 0xFF && end[-1] == 0xD9;
}

// What OpenJPEG keeps of every tile while reading the main header, before a tile is decoded: its
// coding parameters, and those of each of its components (measured with OpenJPEG 2.5: some 8.7 KiB a
// tile and 1.06 KiB a component of it). A stream must hold a tile-part header of kLeastTileBytes for
// each tile, and the whole may not pass kMaxTileBookkeeping.
constexpr uint64_t kTileBookkeeping = 9 << 10, kComponentBookkeeping = 1100;
constexpr uint64_t kLeastTileBytes = 14; // SOT and SOD
constexpr uint64_t kMaxTileBookkeeping = uint64_t(256) << 20;
constexpr uint64_t kMostTiles = 65535; // OpenJPEG refuses more

// The memory OpenJPEG takes for the tiles the code stream's size segment states (of a JP2 file, the
// code stream box's), and their number; nothing when the segment cannot be read or states more tiles
// than a code stream holds (OpenJPEG then refuses it).
struct TileLayout {
    uint64_t tiles, bookkeeping;
};
std::optional<TileLayout> tile_layout(std::span<const uint8_t> bytes, bool jp2)
{
    const uint8_t *p = bytes.data(), *end = bytes.data() + bytes.size();
    if (jp2 && !find_box(bytes.data(), end, box("jp2c"), p, end))
        return std::nullopt;
    // SOC, SIZ, its length and capabilities, then the picture's and the tiles' sizes and offsets and
    // the number of components.
    if (end - p < 42 || p[0] != 0xFF || p[1] != 0x4F || p[2] != 0xFF || p[3] != 0x51)
        return std::nullopt;
    const uint64_t width = be32(p + 8), height = be32(p + 12), tile_width = be32(p + 24), tile_height = be32(p + 28),
                   tile_x = be32(p + 32), tile_y = be32(p + 36), components = uint64_t(p[40]) << 8 | p[41];
    if (tile_width == 0 || tile_height == 0 || tile_x >= width || tile_y >= height)
        return std::nullopt;
    const uint64_t tiles = ((width - tile_x + tile_width - 1) / tile_width) * ((height - tile_y + tile_height - 1) / tile_height);
    if (tiles > kMostTiles)
        return std::nullopt;
    return TileLayout{tiles, tiles * (kTileBookkeeping + components * kComponentBookkeeping)};
}

// The longest tile-part the stream's tile-part headers announce. Decoding a stream cut short, OpenJPEG
// allocates the announced length of a tile-part before it reads what is there. OpenJPEG passes over
// bytes it does not know to find a tile-part header, so every SOT in the stream counts (FF90, its
// length 10, the tile's index, then the tile-part's length counted from the FF); coded data never
// hold one, as a byte after FF there is below 0x90.
uint64_t longest_tile_part(std::span<const uint8_t> bytes)
{
    static constexpr uint8_t kSot[] = {0xFF, 0x90, 0x00, 0x0A};
    uint64_t longest = 0;
    const uint8_t *p = bytes.data(), *end = bytes.data() + bytes.size();
    while ((p = std::search(p, end, kSot, kSot + sizeof kSot)) != end && end - p >= 10) {
        longest = std::max<uint64_t>(longest, be32(p + 6));
        p += sizeof kSot;
    }
    return longest;
}

// Whether the coding styles of one header (COD and COC segments, from p to its first SOT or SOD) store
// the lower bit planes raw, the arithmetic coder's bypass; a header that cannot be walked counts as one.
bool header_uses_bypass(const uint8_t *p, const uint8_t *end, unsigned components)
{
    while (end - p >= 4 && p[1] != 0x90 && p[1] != 0x93) {
        const size_t length = size_t(p[2]) << 8 | p[3];
        if (p[0] != 0xFF || length < 2 || length > size_t(end - p) - 2)
            return true;
        // COD: Scod, progression, layers (2), transform, then levels, block width, height, style.
        // COC: the component (1 byte, or 2 beyond 256 components), Scoc, then levels, width, height, style.
        const size_t style_at = p[1] == 0x52 ? 12 : p[1] == 0x53 ? (components > 256 ? 10 : 9) : 0;
        if (style_at != 0 && (style_at >= length + 2 || (p[style_at] & kCoderBypass)))
            return true;
        p += 2 + length;
    }
    return false;
}

// Whether the main header or any tile-part header (found as OpenJPEG finds them: see above) uses the
// coder's bypass. OpenJPEG 2.5.0 reads past a buffer's end when such a stream is damaged and decoded
// without strict mode, so those are decoded strictly.
bool uses_coder_bypass(std::span<const uint8_t> bytes, unsigned components)
{
    static constexpr uint8_t kStart[] = {0xFF, 0x4F, 0xFF, 0x51}; // SOC, SIZ
    static constexpr uint8_t kSot[] = {0xFF, 0x90, 0x00, 0x0A};
    const uint8_t *end = bytes.data() + bytes.size();
    const uint8_t *p = std::search(bytes.data(), end, kStart, kStart + sizeof kStart);
    if (p == end || header_uses_bypass(p + 2, end, components))
        return true;
    // A tile-part header follows the SOT segment's 12 bytes.
    for (; (p = std::search(p, end, kSot, kSot + sizeof kSot)) != end; p += sizeof kSot)
        if (end - p > 12 && header_uses_bypass(p + 12, end, components))
            return true;
    return false;
}

// The most a tile-part of a sound stream can need: twice the picture's samples, and some.
uint64_t plausible_tile_part(const opj_image_t *picture)
{
    uint64_t samples = 0;
    for (OPJ_UINT32 k = 0; k < picture->numcomps; ++k)
        samples += uint64_t(picture->comps[k].w) * picture->comps[k].h * ((picture->comps[k].prec + 7) / 8);
    return 2 * samples + (uint64_t(1) << 16);
}

Status decode_jpeg2000(std::span<const uint8_t> bytes, bool jp2, const DecodeOptions &options, Image &image)
{
    image = Image{};
    if (!openjpeg_ready())
        return failure(StatusCode::unsupported, "JPEG 2000: the OpenJPEG library loaded is not of version 2");
    Codec codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return failure(StatusCode::out_of_memory, "out of memory");
    Messages messages;
    route_messages(codec.get(), messages);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return failed(messages, StatusCode::out_of_memory, "the decoder could not be set up");
    InputBytes in{bytes.data(), bytes.size(), 0};
    Stream stream = input_stream(in);
    if (!stream)
        return failure(StatusCode::out_of_memory, "out of memory");

    // OpenJPEG sets up every tile while it reads the main header: a few bytes stating 65535 tiles of
    // many components would cost gigabytes there.
    if (const std::optional<TileLayout> layout = tile_layout(bytes, jp2)) {
        if (layout->bookkeeping > kMaxTileBookkeeping)
            return failure(StatusCode::too_large, "JPEG 2000: the code stream's " + std::to_string(layout->tiles) +
                                                      " tiles and their components would take OpenJPEG more than " +
                                                      std::to_string(kMaxTileBookkeeping >> 20) + " MiB");
        if (!picture_can_start(layout->bookkeeping, bytes.size(), layout->tiles, kLeastTileBytes))
            return failure(StatusCode::too_large, "JPEG 2000: the file is far too small for " +
                                                      std::to_string(layout->tiles) + " tiles");
    }
    opj_image_t *raw_picture = nullptr;
    const bool header_read = opj_read_header(stream.get(), codec.get(), &raw_picture);
    Picture picture(raw_picture);
    if (!header_read || !picture)
        return failed(messages, StatusCode::corrupt, "the header could not be read");
    if (picture->x1 <= picture->x0 || picture->y1 <= picture->y0)
        return failure(StatusCode::corrupt, "JPEG 2000: the picture has no pixels");
    const OPJ_UINT32 width = picture->x1 - picture->x0, height = picture->y1 - picture->y0;
    // The size the header states is checked before a tile is decoded: OpenJPEG allocates them whole.
    if (uint64_t(width) > options.max_pixels / height)
        return failure(StatusCode::too_large,
                       "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is not read");
    if (!tiles_within_cap(codec.get(), options.max_pixels))
        return failure(StatusCode::too_large, "JPEG 2000: the code stream's tiles are larger than any picture read");
    if (!within_memory_cap(picture.get(), palette_columns(bytes.data(), bytes.size())))
        return failure(StatusCode::too_large, "JPEG 2000: decoding the picture's components would take more than " +
                                                  std::to_string(kMaxDecoderBytes >> 20) + " MiB");
    if (!within_share_of_data(picture.get(), bytes.size()))
        return failure(StatusCode::too_large, "JPEG 2000: the file is far too small for a picture of " +
                                                  std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // Not strict: a stream cut short gives the tiles and layers it holds, unless a tile-part claims a
    // length no picture of this size needs (OpenJPEG would allocate it whole before finding the end)
    // or the stream uses the coder's bypass; one that claims more than the file holds as well is
    // refused here.
    const uint64_t longest = longest_tile_part(bytes);
    const bool bypass = uses_coder_bypass(bytes, picture->numcomps);
    if (longest > plausible_tile_part(picture.get()) && longest > bytes.size())
        return failure(StatusCode::too_large, "JPEG 2000: a tile-part claims " + std::to_string(longest) +
                                                  " bytes, far more than the file holds or the picture needs");
    const bool strict = bypass || longest > plausible_tile_part(picture.get());
    if (!opj_decoder_set_strict_mode(codec.get(), strict ? OPJ_TRUE : OPJ_FALSE))
        return failed(messages, StatusCode::out_of_memory, "the decoder could not be set up");
    if (!opj_decode(codec.get(), stream.get(), picture.get())) {
        if (bypass && !reaches_end_marker(bytes, jp2))
            return failure(StatusCode::corrupt,
                           "JPEG 2000: the code stream ends before its end marker, and a stream using the coder's "
                           "bypass is not read in part" +
                               (messages.error.empty() ? std::string() : " (OpenJPEG: " + messages.error + ")"));
        return failed(messages, StatusCode::corrupt, "the tiles could not be decoded");
    }
    // What follows the tiles carries nothing the picture needs: a fault there is only noted.
    const bool ended = opj_end_decompress(codec.get(), stream.get());

    const unsigned used = used_components(picture.get());
    if (used == 0)
        return failure(StatusCode::unsupported, "JPEG 2000: only gray and RGB pictures are read");
    for (unsigned k = 0; k < used; ++k)
        if (!component_usable(picture->comps[k], width, height))
            return failure(StatusCode::unsupported,
                           "JPEG 2000: only unsigned components of the full picture size are read");
    if (Status s = allocate_image(image, width, height, int(used), options.max_pixels); !s)
        return s;
    const size_t count = size_t(width) * size_t(height);
    for (unsigned k = 0; k < used; ++k)
        component_to_samples(picture->comps[k], count, image.pixels.data() + k, used);
    collapse_gray(image);

    const bool complete = reaches_end_marker(bytes, jp2);
    if (!complete)
        image.warnings.push_back({true, "JPEG 2000: the code stream ends before its end marker" +
                                            (messages.warnings.empty() ? std::string()
                                                                       : " (OpenJPEG: " + messages.warnings[0] + ")") +
                                            ": parts of the picture may be missing or lack detail"});
    for (size_t i = complete ? 0 : 1; i < messages.warnings.size(); ++i)
        image.warnings.push_back({false, "OpenJPEG: " + messages.warnings[i]});
    if (!ended)
        image.warnings.push_back({false, "JPEG 2000: the file does not end properly after the picture" +
                                             (messages.error.empty() ? std::string() : " (OpenJPEG: " + messages.error + ")")});

    // One comment slot holds what the library writes; comments of other writers come back as they are.
    std::vector<std::string> texts;
    for (const std::string &comment : jpeg2000_comments(bytes))
        for (std::string &text : split_texts(comment))
            texts.push_back(std::move(text));
    take_texts(image, texts);
    return {};
}

Status encode_jpeg2000(const Image &image, const EncodeOptions &options, bool jp2, std::vector<uint8_t> &bytes)
{
    bytes.clear();
    if (Status s = check_encodable(image); !s)
        return s;
    // The texts in one comment; without texts an empty one, which readers pass over, in place of
    // the encoder's own advertisement.
    const std::string comment = join_texts(texts_to_write(image, options));
    if (comment.find('\0') != std::string::npos || comment.size() > kMaxComment)
        return failure(StatusCode::bad_argument, "a JPEG 2000 comment holds at most " + std::to_string(kMaxComment) +
                                                     " bytes and no zero byte");
    const double rate = options.jpeg2000_rate.value_or(jpeg2000_rate(image.width, image.height));
    if (!(rate > 0 && rate <= 1))
        return failure(StatusCode::bad_argument, "a JPEG 2000 rate lies above 0 and at most 1 (lossless)");
    if (!openjpeg_ready())
        return failure(StatusCode::unsupported, "JPEG 2000: the OpenJPEG library loaded is not of version 2");

    const int components = write_as_gray(image, options) ? 1 : 3;
    opj_image_cmptparm_t component[3];
    std::memset(component, 0, sizeof component);
    for (auto &c : component) {
        c.dx = c.dy = 1;
        c.w = OPJ_UINT32(image.width);
        c.h = OPJ_UINT32(image.height);
        c.prec = 8;
        c.sgnd = 0;
    }
    Picture picture(opj_image_create(OPJ_UINT32(components), component,
                                     components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!picture)
        return failure(StatusCode::out_of_memory, "out of memory");
    picture->x0 = picture->y0 = 0;
    picture->x1 = OPJ_UINT32(image.width);
    picture->y1 = OPJ_UINT32(image.height);
    const size_t count = size_t(image.width) * size_t(image.height), step = size_t(image.channels);
    for (int k = 0; k < components; ++k) {
        OPJ_INT32 *samples = picture->comps[k].data;
        const uint8_t *in = image.pixels.data() + (step == 1 ? 0 : size_t(k));
        for (size_t i = 0; i < count; ++i, in += step)
            samples[i] = *in;
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.tcp_rates[0] = rate >= 1 ? 0.0f : float(1 / rate); // 0: keep every bit (lossless)
    // Each further resolution level halves the picture; keep the smallest one at least a pixel wide.
    int levels = 1;
    while (levels < kMaxResolutions && (std::min(image.width, image.height) >> levels) > 0)
        ++levels;
    parameters.numresolution = levels;
    // Lossless pictures store the lower bit planes of each code block raw (the coder's bypass): prints
    // encode a fifth faster for files 0.3 % larger, with the same pixels. Such a stream is read strictly,
    // so a copy cut short is refused rather than shown in part.
    if (rate >= 1)
        parameters.mode = kCoderBypass;
    parameters.cp_comment = const_cast<char *>(comment.c_str()); // copied by the encoder

    Codec codec(opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return failure(StatusCode::out_of_memory, "out of memory");
    Messages messages;
    route_messages(codec.get(), messages);
    if (!opj_setup_encoder(codec.get(), &parameters, picture.get()))
        return failed(messages, StatusCode::bad_argument, "the encoder could not be set up");
    OutputBytes out;
    Stream stream = output_stream(out);
    if (!stream)
        return failure(StatusCode::out_of_memory, "out of memory");
    const bool encoded = opj_start_compress(codec.get(), picture.get(), stream.get()) &&
                         opj_encode(codec.get(), stream.get()) && opj_end_compress(codec.get(), stream.get());
    stream.reset();
    if (!encoded)
        return failed(messages, StatusCode::io, "the encoder failed");
    bytes = std::move(out.bytes);
    if (const std::optional<int> ppi = ppi_to_write(image, options); jp2 && ppi && !jp2_add_resolution(bytes, *ppi))
        return failure(StatusCode::corrupt, "the JPEG 2000 file has no header box to take its resolution");
    return {};
}

} // namespace

Status decode_jp2(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    return decode_jpeg2000(bytes, true, options, image);
}

Status decode_jpc(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    return decode_jpeg2000(bytes, false, options, image);
}

Status encode_jp2(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes)
{
    return encode_jpeg2000(image, options, true, bytes);
}

Status encode_jpc(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes)
{
    return encode_jpeg2000(image, options, false, bytes);
}

std::string openjpeg_own_comment()
{
    const char *version = opj_version();
    return std::string("Created by OpenJPEG version ") + (version ? version : "");
}

} // namespace arcvane
