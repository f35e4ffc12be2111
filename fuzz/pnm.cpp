// Arbitrary bytes through the PBM, PGM and PPM decoders (each checks its own magic); what decodes is
// written again and must read back the same, pixels and resolution.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "formats/pnm.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    arcvane::DecodeOptions options;
    options.max_pixels = kFuzzExpandPixels;
    using Decoder = arcvane::Status (*)(std::span<const uint8_t>, const arcvane::DecodeOptions &, arcvane::Image &);
    using Encoder = arcvane::Status (*)(const arcvane::Image &, const arcvane::EncodeOptions &, std::vector<uint8_t> &);
    const struct {
        Decoder decode;
        Encoder encode;
    } kinds[] = {{arcvane::decode_pbm, arcvane::encode_pbm},
                 {arcvane::decode_pgm, arcvane::encode_pgm},
                 {arcvane::decode_ppm, arcvane::encode_ppm}};
    for (const auto &kind : kinds) {
        arcvane::Image image, again;
        const arcvane::Status status = kind.decode(bytes, options, image);
        if (!status && (status.message.empty() || status.offset.value_or(0) > size))
            std::abort(); // a failure says what and, when it says where, a place inside the file
        if (!status)
            continue;
        if (image.ppi != arcvane::pnm_resolution(bytes))
            std::abort();
        std::vector<uint8_t> written;
        if (!kind.encode(image, {}, written) || !kind.decode(written, options, again) || again.pixels != image.pixels ||
            again.ppi != image.ppi || !again.warnings.empty())
            std::abort();
    }
    return 0;
}
