// The boxes of a JP2 file as the JPEG 2000 reader, writer and registry row walk them.
#ifndef ARCVANE_JP2_BOXES_H
#define ARCVANE_JP2_BOXES_H

#include <cstddef>
#include <cstdint>

namespace arcvane {

inline uint32_t be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Finds a box of the given type among the boxes in [p, end) and returns its contents.
inline bool find_box(const uint8_t *p, const uint8_t *end, uint32_t type, const uint8_t *&contents, const uint8_t *&contents_end)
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

// A box type as its four letters name it.
constexpr uint32_t box(const char (&type)[5])
{
    return uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 | uint32_t(uint8_t(type[2])) << 8 |
           uint8_t(type[3]);
}

} // namespace arcvane

#endif
