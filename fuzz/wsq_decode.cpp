// Arbitrary bytes through the WSQ decoder and the comment walk; the walk must agree with the header
// display's on every stream that decodes, and decoding on two threads must give the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arcvane/wsq_header.hpp"

#include "core/wsq/decoder.h"
#include "capi/wsq_entries.h"
#include "core/wsq/wsq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    // Large frames only cost time and memory without reaching new code (the small seeds and the
    // mutations of their headers cover every path).
    arcvane::wsq::DecodeLimits limits;
    limits.max_pixels = 1u << 18;
    arcvane::wsq::DecodedImage image;
    if (arcvane::wsq::decode(data, size, limits, image) == arcvane::wsq::kOk) {
        const size_t count = size_t(image.frame.width) * size_t(image.frame.height);
        unsigned sum = 0;
        for (size_t i = 0; i < count; i += 977)
            sum += image.pixels[i];
        asm volatile("" : : "r"(sum));
        // A second thread must give the very same picture.
        arcvane::wsq::DecodeLimits two = limits;
        two.threads = 2;
        arcvane::wsq::DecodedImage again;
        if (arcvane::wsq::decode(data, size, two, again) != arcvane::wsq::kOk ||
            std::memcmp(again.pixels.get(), image.pixels.get(), count) != 0)
            __builtin_trap();
        // The library walks the comments only of streams that decoded.
        bool found = false;
        char *text = nullptr;
        arcvane::wsq::last_comment_before_first_block(data, int(size), &found, &text);
        const arcvane::wsq::HeaderInfo info = arcvane::wsq::read_header_info(data, size);
        const size_t before = info.comments_before_first_block;
        if (info.blocks == 0 || found != (before > 0) ||
            (found && (!text || std::strcmp(text, info.comments[before - 1].c_str()) != 0)))
            __builtin_trap();
        std::free(text);
    }
    return 0;
}
