// The codecs that rest on other libraries (libjpeg, libpng, libtiff, giflib, OpenJPEG), each built
// twice: into the library, and as a module of its own that the command line loads the first time a
// picture needs it, so that a command that reads no such format loads none of those libraries.
// A module gives its functions in one table; the loader takes a table only from a module of the same
// version whose images and options have the same layout.
#ifndef ARCVANE_CODEC_MODULE_H
#define ARCVANE_CODEC_MODULE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arcvane/image.hpp"
#include "arcvane_version.h"

namespace arcvane::codec_module {

using Decoder = Status (*)(std::span<const uint8_t>, const DecodeOptions &, Image &);
using Encoder = Status (*)(const Image &, const EncodeOptions &, std::vector<uint8_t> &);

struct Layout {
    size_t image = sizeof(Image), decode_options = sizeof(DecodeOptions),
           encode_options = sizeof(EncodeOptions), status = sizeof(Status);
    bool operator==(const Layout &) const = default;
};

// A module's table: its name (that of its file, "png" for png.so), the decoders and encoders of up
// to two formats (JPEG 2000 has files and bare code streams), empty where the module has none.
struct Entries {
    constexpr Entries(const char *name, Decoder decoder, Encoder encoder, Decoder second_decoder = {},
                      Encoder second_encoder = {})
        : name(name), decode{decoder, second_decoder}, encode{encoder, second_encoder}
    {
    }
    const char *name;
    const char *version = ARCVANE_VERSION;
    Layout layout;
    Decoder decode[2];
    Encoder encode[2];
};

// The name of the table each module exports.
inline constexpr char kEntriesSymbol[] = "arcvane_codec_entries";

// A decoder or encoder as a module hands it out: exceptions (memory running out) become the status the
// library gives for them, so nothing is thrown across the module's edge.
template <Decoder decode>
Status guarded(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image) noexcept
{
    try {
        return decode(bytes, options, image);
    } catch (const std::bad_alloc &) {
        return failure(StatusCode::out_of_memory, "out of memory");
    } catch (...) {
        return failure(StatusCode::corrupt, "the decoder failed");
    }
}
template <Encoder encode>
Status guarded(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes) noexcept
{
    try {
        return encode(image, options, bytes);
    } catch (const std::bad_alloc &) {
        return failure(StatusCode::out_of_memory, "out of memory");
    } catch (...) {
        return failure(StatusCode::io, "the encoder failed");
    }
}

} // namespace arcvane::codec_module

// Defines a module's table.
#define ARCVANE_CODEC_MODULE_ENTRIES extern "C" __attribute__((visibility("default"))) \
    const arcvane::codec_module::Entries arcvane_codec_entries

#endif
