// The entropy-coded data of a block: zero runs and quantized values as Huffman symbols with their
// extra bits, byte-stuffed (0xFF is followed by 0x00), padded with 1-bits at the end.
#ifndef ARCVANE_WSQ_ENTROPY_H
#define ARCVANE_WSQ_ENTROPY_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "huffman.h"

namespace arcvane::wsq {

// Decodes the data that starts at `data` until the next marker that is not a restart marker (or the
// end of the stream, where a code cut short is dropped). Coefficients go to sequence[position...],
// zero runs written out as zeros. `next` receives
// where the data ended.
Status decode_block_data(const HuffmanDecoder &table, const uint8_t *data, const uint8_t *end,
                         int16_t *sequence, size_t capacity, size_t &position, const uint8_t *&next);

// Turns quantized values, given one at a time or with a mask of those not zero, into symbols with
// their extra bits: emit(symbol, extra, extra_bit_count) for each. finish() codes the run still open.
template <typename Emit>
class SymbolCoder {
public:
    explicit SymbolCoder(Emit emit) : emit_(emit) {}
    [[gnu::always_inline]] void value(int32_t v)
    {
        if (v == 0)
            ++run_;
        else
            nonzero(v);
    }
    // The n values at v, of which those at the set bits of `nonzero_lanes` are not 0.
    template <typename Lanes>
    [[gnu::always_inline]] void values(const int32_t *v, Lanes nonzero_lanes, int n)
    {
        int at = 0;
        for (; nonzero_lanes != 0; nonzero_lanes &= nonzero_lanes - 1) {
            const int i = std::countr_zero(nonzero_lanes);
            run_ += size_t(i - at);
            nonzero(v[i]);
            at = i + 1;
        }
        run_ += size_t(n - at);
    }
    void finish() { flush_run(); }

private:
    [[gnu::always_inline]] void nonzero(int32_t v)
    {
        if (run_ != 0 && run_ <= 100) { // the usual short run, without a call
            emit_(int(run_), 0u, 0);
            run_ = 0;
        } else if (run_ != 0) {
            flush_run();
        }
        if (v >= -73 && v <= 74) // one test for both signs: which sign comes is not predictable
            emit_(180 + v, 0u, 0);
        else if (v > 0 && v <= 255)
            emit_(101, uint32_t(v), 8);
        else if (v < 0 && v >= -255)
            emit_(102, uint32_t(-v), 8);
        else if (v > 0)
            emit_(103, uint32_t(v), 16);
        else
            emit_(104, uint32_t(-v), 16);
    }
    void flush_run()
    {
        // A run longer than a symbol's 16 extra bits carry goes out in pieces of the longest.
        constexpr size_t kMaxRun = 65535;
        for (; run_ >= kMaxRun; run_ -= kMaxRun)
            emit_(106, uint32_t(kMaxRun), 16);
        if (run_ == 0)
            return;
        if (run_ <= 100)
            emit_(int(run_), 0u, 0);
        else if (run_ <= 255)
            emit_(105, uint32_t(run_), 8);
        else
            emit_(106, uint32_t(run_), 16);
        run_ = 0;
    }
    Emit emit_;
    size_t run_ = 0;
};

// Calls emit(symbol, extra, extra_bit_count) for the symbols that code `count` quantized values.
template <typename Emit>
void for_each_symbol(const int32_t *values, size_t count, Emit &&emit)
{
    SymbolCoder<Emit &> coder(emit);
    for (size_t i = 0; i < count; ++i)
        coder.value(values[i]);
    coder.finish();
}

// Writes codes MSB first with byte stuffing; finish() pads the last byte with 1-bits and hands the
// bytes to the vector. They are gathered in a small buffer first, four at a time without a branch on
// whether four are ready.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t> &out) : out_(out) {}
    // count in 0..32.
    [[gnu::always_inline]] void put(uint32_t bits, int count)
    {
        put_each(1, [&](size_t) { return std::pair{bits, count}; });
    }
    // put() for code(0) .. code(n - 1), each a pair of bits and count. The writer's state is held in
    // locals meanwhile: the byte stores could otherwise change it for all the compiler knows.
    template <typename Code>
    [[gnu::always_inline]] void put_each(size_t n, Code &&code)
    {
        uint64_t accumulator = accumulator_;
        int filled = filled_;
        size_t used = used_;
        uint8_t *const staged = staged_;
        for (size_t i = 0; i < n; ++i) {
            const auto [bits, count] = code(i);
            accumulator = accumulator << count | (bits & ((uint64_t(1) << count) - 1));
            filled += count; // below 64: it was below 32
            // The 32 oldest bits go out as four bytes when there are that many; otherwise the store
            // is overwritten later.
            const unsigned full = unsigned(filled) >> 5;
            const uint32_t word = uint32_t(accumulator >> ((filled - 32) & 63));
            store_big_endian(word, staged + used);
            used += 4 * full;
            filled &= 31; // takes 32 off where it was 32 or more
            const uint32_t inverted = ~word;
            if ((full & unsigned(((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0)) != 0) [[unlikely]] {
                used -= 4; // a byte is 0xFF: the four go out one by one, stuffed
                for (int shift = 24; shift >= 0; shift -= 8)
                    used = byte(staged, used, uint8_t(word >> shift));
            }
            if (used > kStaged - 16) [[unlikely]] {
                out_.insert(out_.end(), staged, staged + used);
                used = 0;
            }
        }
        accumulator_ = accumulator;
        filled_ = filled;
        used_ = used;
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
        drain();
    }

private:
    static constexpr size_t kStaged = 4096;
    static void store_big_endian(uint32_t word, uint8_t *at)
    {
        at[0] = uint8_t(word >> 24);
        at[1] = uint8_t(word >> 16);
        at[2] = uint8_t(word >> 8);
        at[3] = uint8_t(word);
    }
    static size_t byte(uint8_t *staged, size_t used, uint8_t b)
    {
        staged[used++] = b;
        if (b == 0xFF)
            staged[used++] = 0;
        return used;
    }
    void byte(uint8_t b) { used_ = byte(staged_, used_, b); }
    void drain()
    {
        out_.insert(out_.end(), staged_, staged_ + used_);
        used_ = 0;
    }
    std::vector<uint8_t> &out_;
    uint64_t accumulator_ = 0;
    int filled_ = 0;
    size_t used_ = 0;
    uint8_t staged_[kStaged];
};

} // namespace arcvane::wsq

#endif
