// The entropy-coded data of a block: zero runs and quantized values as Huffman symbols with their
// extra bits, byte-stuffed (0xFF is followed by 0x00), padded with 1-bits at the end.
#ifndef ARCVANE_WSQ_ENTROPY_H
#define ARCVANE_WSQ_ENTROPY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "huffman.h"

namespace arcvane::wsq {

// Decodes the data that starts at `data` until the next marker that is not a restart marker (or the
// end of the stream, where a code cut short is dropped). Coefficients go to sequence[position...];
// positions skipped by zero runs are left untouched (the caller starts from zeros). `next` receives
// where the data ended.
Status decode_block_data(const HuffmanDecoder &table, const uint8_t *data, const uint8_t *end,
                         int16_t *sequence, size_t capacity, size_t &position, const uint8_t *&next);

// Calls emit(symbol, extra, extra_bit_count) for the symbols that code `count` quantized values.
template <typename Emit>
void for_each_symbol(const int32_t *values, size_t count, Emit &&emit)
{
    constexpr uint32_t kMaxRun = 65535;
    uint32_t run = 0;
    auto flush_run = [&] {
        if (run == 0)
            return;
        if (run <= 100)
            emit(int(run), 0u, 0);
        else if (run <= 255)
            emit(105, run, 8);
        else
            emit(106, run, 16);
        run = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        const int32_t v = values[i];
        if (v == 0) {
            if (++run == kMaxRun)
                flush_run();
            // The finer subbands are mostly zeros: step over them four at a time while the run stays short
            // of its limit.
            while (i + 4 < count && run + 4 < kMaxRun &&
                   (values[i + 1] | values[i + 2] | values[i + 3] | values[i + 4]) == 0) {
                i += 4;
                run += 4;
            }
            continue;
        }
        flush_run();
        if (v > 0 && v <= 74)
            emit(180 + v, 0u, 0);
        else if (v < 0 && v >= -73)
            emit(180 + v, 0u, 0);
        else if (v > 0 && v <= 255)
            emit(101, uint32_t(v), 8);
        else if (v < 0 && v >= -255)
            emit(102, uint32_t(-v), 8);
        else if (v > 0)
            emit(103, uint32_t(v), 16);
        else
            emit(104, uint32_t(-v), 16);
    }
    flush_run();
}

// Writes codes MSB first with byte stuffing; finish() pads the last byte with 1-bits.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t> &out) : out_(out) {}
    // count in 0..16.
    void put(uint32_t bits, int count)
    {
        accumulator_ = accumulator_ << count | (bits & ((uint64_t(1) << count) - 1));
        filled_ += count;
        if (filled_ < 32)
            return;
        // Four bytes at a time; one that is 0xFF takes the byte-wise path that stuffs it.
        filled_ -= 32;
        const uint32_t word = uint32_t(accumulator_ >> filled_);
        const uint32_t inverted = ~word;
        if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
            const size_t at = out_.size();
            out_.resize(at + 4);
            uint8_t *d = out_.data() + at;
            d[0] = uint8_t(word >> 24);
            d[1] = uint8_t(word >> 16);
            d[2] = uint8_t(word >> 8);
            d[3] = uint8_t(word);
        } else {
            for (int shift = 24; shift >= 0; shift -= 8)
                byte(uint8_t(word >> shift));
        }
    }
    void finish()
    {
        while (filled_ >= 8) {
            filled_ -= 8;
            byte(uint8_t(accumulator_ >> filled_));
        }
        if (filled_ > 0) {
            const int pad = 8 - filled_;
            byte(uint8_t(accumulator_ << pad | ((1u << pad) - 1)));
            filled_ = 0;
        }
    }

private:
    void byte(uint8_t b)
    {
        out_.push_back(b);
        if (b == 0xFF)
            out_.push_back(0);
    }
    std::vector<uint8_t> &out_;
    uint64_t accumulator_ = 0;
    int filled_ = 0;
};

} // namespace arcvane::wsq

#endif
