// Test helpers: WSQ streams cut into their segments (a block's entropy-coded data stays with its
// SOB segment) and joined again, so tests can reorder, insert and damage segments.
#ifndef ARCVANE_TEST_WSQ_STREAMS_H
#define ARCVANE_TEST_WSQ_STREAMS_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "arcvane/imaging.h"
#include "fingerprint_generator.h"

namespace wsqtest {

struct Segment {
    uint16_t marker;
    std::vector<uint8_t> bytes; // marker included
};

inline std::vector<Segment> split(const std::vector<uint8_t> &s)
{
    std::vector<Segment> out;
    size_t at = 0;
    while (at + 1 < s.size()) {
        const uint16_t marker = uint16_t(s[at] << 8 | s[at + 1]);
        size_t end = at + 2;
        if (marker != 0xFFA0 && marker != 0xFFA1)
            end += size_t(s[at + 2] << 8 | s[at + 3]);
        if (marker == 0xFFA3) // entropy-coded data up to the next marker
            while (end + 1 < s.size() && !(s[end] == 0xFF && s[end + 1] != 0x00))
                end += s[end] == 0xFF ? 2 : 1;
        out.push_back({marker, std::vector<uint8_t>(s.begin() + std::ptrdiff_t(at), s.begin() + std::ptrdiff_t(end))});
        at = end;
    }
    return out;
}

inline std::vector<uint8_t> join(const std::vector<Segment> &segments)
{
    std::vector<uint8_t> out;
    for (const Segment &seg : segments)
        out.insert(out.end(), seg.bytes.begin(), seg.bytes.end());
    return out;
}

inline Segment comment_segment(const std::string &text)
{
    Segment seg{0xFFA8, {0xFF, 0xA8, uint8_t((text.size() + 2) >> 8), uint8_t(text.size() + 2)}};
    seg.bytes.insert(seg.bytes.end(), text.begin(), text.end());
    return seg;
}

// A synthetic fingerprint encoded with our encoder.
inline std::vector<uint8_t> encoded_fingerprint(int width, int height, double bitrate = 0.75,
                                                const char *comment = nullptr, int ppi = 500)
{
    const auto pixels = arcvane::tools::generate_fingerprint(width, height, 7);
    unsigned char *stream = nullptr;
    int length = 0;
    if (wsq_encode_to_memory(pixels.data(), width, height, bitrate, ppi, comment, &stream, &length) != 1)
        return {};
    std::vector<uint8_t> bytes(stream, stream + length);
    std::free(stream);
    return bytes;
}

} // namespace wsqtest

#endif
