// The one bounded byte reader of the core: every decoder's header and segment parsing goes through it.
// No read passes the end; each reports failure instead and consumes nothing.
#ifndef ARCVANE_BYTE_READER_H
#define ARCVANE_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace arcvane {

class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t position() const { return position_; }
    size_t size() const { return size_; }
    size_t remaining() const { return size_ - position_; }
    // The byte at the position, and the end, as pointers into the data.
    const uint8_t *here() const { return data_ + position_; }
    const uint8_t *end() const { return data_ + size_; }

    // The next n bytes, consumed; nullptr (nothing consumed) when fewer remain.
    const uint8_t *take(uint64_t n)
    {
        if (n > remaining())
            return nullptr;
        const uint8_t *at = here();
        position_ += size_t(n);
        return at;
    }
    bool skip(uint64_t n) { return take(n) != nullptr; }
    bool seek(uint64_t position)
    {
        if (position > size_)
            return false;
        position_ = size_t(position);
        return true;
    }
    // Moves to a point between the start and the end of the data.
    bool seek_to(const uint8_t *at) { return at >= data_ && seek(uint64_t(at - data_)); }
    bool read(void *out, size_t n)
    {
        const uint8_t *at = take(n);
        if (at && n)
            std::memcpy(out, at, n);
        return at != nullptr;
    }
    // The next byte without consuming it.
    bool peek(uint8_t &v) const
    {
        if (remaining() == 0)
            return false;
        v = *here();
        return true;
    }
    bool u8(uint8_t &v) { return read(&v, 1); }
    bool le16(uint16_t &v) { return number(v, 2, false); }
    bool le32(uint32_t &v) { return number(v, 4, false); }
    bool be16(uint16_t &v) { return number(v, 2, true); }
    bool be32(uint32_t &v) { return number(v, 4, true); }

    // A reader over the next n bytes (at most what remains), which this reader then skips.
    ByteReader sub(uint64_t n)
    {
        const size_t length = n < remaining() ? size_t(n) : remaining();
        ByteReader part(here(), length);
        position_ += length;
        return part;
    }

private:
    template <typename T> bool number(T &v, int bytes, bool big_endian)
    {
        const uint8_t *at = take(size_t(bytes));
        if (!at)
            return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v = T(v | T(at[big_endian ? bytes - 1 - i : i]) << (8 * i));
        return true;
    }

    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

inline uint16_t get_le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t get_le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint16_t get_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t get_be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace arcvane

#endif
