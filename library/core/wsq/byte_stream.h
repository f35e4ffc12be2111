// Big-endian reading over a bounded byte range, and a growable big-endian writer. The reader never
// reads past its end: every read reports failure instead.
#ifndef ARCVANE_WSQ_BYTE_STREAM_H
#define ARCVANE_WSQ_BYTE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace arcvane::wsq {

class ByteReader {
public:
    ByteReader(const uint8_t *begin, const uint8_t *end) : p_(begin), end_(end) {}

    size_t remaining() const { return size_t(end_ - p_); }
    const uint8_t *position() const { return p_; }
    const uint8_t *end() const { return end_; }
    void seek(const uint8_t *p) { p_ = p; }

    bool u8(uint8_t &v)
    {
        if (remaining() < 1)
            return false;
        v = *p_++;
        return true;
    }
    bool u16(uint16_t &v)
    {
        if (remaining() < 2)
            return false;
        v = uint16_t(p_[0] << 8 | p_[1]);
        p_ += 2;
        return true;
    }
    bool u32(uint32_t &v)
    {
        if (remaining() < 4)
            return false;
        v = uint32_t(p_[0]) << 24 | uint32_t(p_[1]) << 16 | uint32_t(p_[2]) << 8 | p_[3];
        p_ += 4;
        return true;
    }
    bool skip(size_t n)
    {
        if (remaining() < n)
            return false;
        p_ += n;
        return true;
    }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v)
    {
        bytes_.push_back(uint8_t(v >> 8));
        bytes_.push_back(uint8_t(v));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    void bytes(const void *data, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(data);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    // Fills in a 16-bit field written earlier as a placeholder.
    void patch_u16(size_t at, uint16_t v)
    {
        bytes_[at] = uint8_t(v >> 8);
        bytes_[at + 1] = uint8_t(v);
    }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t> &buffer() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace arcvane::wsq

#endif
