// Overflow-checked size arithmetic for sizes that come from file headers.
#ifndef ARCVANE_CHECKED_SIZE_H
#define ARCVANE_CHECKED_SIZE_H

#include <cstddef>
#include <cstdint>

namespace arcvane {

// The largest single block the library asks for. Larger requests fail as "Memory allocation error"
// instead of letting a forged header make the process try to allocate it.
inline constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 34; // 16 GiB

inline bool checked_mul(uint64_t a, uint64_t b, uint64_t &out)
{
    return !__builtin_mul_overflow(a, b, &out);
}

inline bool checked_mul3(uint64_t a, uint64_t b, uint64_t c, uint64_t &out)
{
    uint64_t ab = 0;
    return checked_mul(a, b, ab) && checked_mul(ab, c, out);
}

// width x height x channels as a block size; false for negative, overflowing or absurd sizes.
inline bool image_bytes(int64_t width, int64_t height, int64_t channels, size_t &out)
{
    if (width < 0 || height < 0 || channels < 0)
        return false;
    uint64_t total = 0;
    if (!checked_mul3(uint64_t(width), uint64_t(height), uint64_t(channels), total) || total > kMaxBlockBytes)
        return false;
    out = size_t(total);
    return true;
}

} // namespace arcvane

#endif
