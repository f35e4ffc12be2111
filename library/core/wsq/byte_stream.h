// A growable big-endian writer; streams are read through the core's bounded ByteReader.
#ifndef ARCVANE_WSQ_BYTE_STREAM_H
#define ARCVANE_WSQ_BYTE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../byte_reader.h"

namespace arcvane::wsq {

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
