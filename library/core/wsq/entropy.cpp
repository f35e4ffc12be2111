#include "entropy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace arcvane::wsq {

namespace {

// Bits of one stretch of entropy-coded data, left-aligned in a 64-bit accumulator. Refilling stops at
// a marker or at the end of the stream; stuffed zero bytes are dropped.
class BitReader {
public:
    BitReader(const uint8_t *p, const uint8_t *end) : p_(p), end_(end) {}

    void refill()
    {
        // Eight bytes at once while none of them is 0xFF (no stuffing or marker to look at).
        if (bits_ <= 56 && !stopped_ && end_ - p_ >= 8) {
            uint64_t word;
            std::memcpy(&word, p_, sizeof word);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
            const uint64_t inverted = ~word; // a 0xFF byte of word is a zero byte here
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
                const int bytes = (64 - bits_) / 8;
                accumulator_ |= (word >> (64 - 8 * bytes)) << (64 - bits_ - 8 * bytes);
                p_ += bytes;
                bits_ += 8 * bytes;
                return;
            }
        }
        while (bits_ <= 56 && !stopped_) {
            if (p_ >= end_) {
                stopped_ = true;
                break;
            }
            uint8_t b = *p_;
            if (b == 0xFF) {
                if (end_ - p_ < 2 || p_[1] != 0x00) {
                    stopped_ = true; // a marker (or a lone 0xFF at the very end)
                    break;
                }
                p_ += 2;
            } else {
                ++p_;
            }
            accumulator_ |= uint64_t(b) << (56 - bits_);
            bits_ += 8;
        }
    }
    // Only padding (fewer than 8 one-bits) or nothing is left before the marker or the end.
    bool at_end() const
    {
        if (bits_ == 0)
            return true;
        return bits_ < 8 && (accumulator_ >> (64 - bits_)) == (uint64_t(1) << bits_) - 1;
    }
    // After at_end(): a restart marker lets decoding go on after it with the same table.
    bool skip_restart_marker()
    {
        if (end_ - p_ >= 2 && p_[0] == 0xFF && p_[1] >= 0xB0 && p_[1] <= 0xB7) {
            p_ += 2;
            accumulator_ = 0;
            bits_ = 0;
            stopped_ = false;
            return true;
        }
        return false;
    }
    // The stream itself ended (not a marker): the last code may have been cut.
    bool cut_off() const { return stopped_ && end_ - p_ < 2; }
    uint64_t peek() const { return accumulator_; }
    int available() const { return bits_; }
    void consume(int n)
    {
        accumulator_ <<= n;
        bits_ -= n;
    }
    // n in 1..16, with n <= available().
    uint32_t take(int n)
    {
        const uint32_t v = uint32_t(accumulator_ >> (64 - n));
        consume(n);
        return v;
    }
    const uint8_t *position() const { return p_; }

private:
    const uint8_t *p_;
    const uint8_t *end_;
    uint64_t accumulator_ = 0;
    int bits_ = 0;
    bool stopped_ = false;
};

// Bits that follow each symbol: escapes for values and zero runs.
constexpr std::array<uint8_t, 256> kExtraBits = [] {
    std::array<uint8_t, 256> bits{};
    bits[101] = bits[102] = bits[105] = 8;
    bits[103] = bits[104] = bits[106] = 16;
    return bits;
}();

} // namespace

Status decode_block_data(const HuffmanDecoder &table, const uint8_t *data, const uint8_t *end,
                         int16_t *sequence, size_t capacity, size_t &position, const uint8_t *&next)
{
    BitReader in(data, end);
    size_t pos = position;
    for (;;) {
        in.refill();
        // With 32 bits at hand any code and its extra bits are there: the common symbols are done
        // straight from the lookahead table without further checks of the data left.
        while (in.available() >= 32) {
            const uint32_t e = table.entry(in.peek());
            const uint32_t kind = e >> 5 & 3;
            if (kind == HuffmanDecoder::kValue) {
                if (pos >= capacity)
                    return kErrTooManyCoefficients;
                sequence[pos++] = int16_t(e >> 16);
            } else if (kind == HuffmanDecoder::kZeroRun) {
                const size_t run = e >> 16;
                if (run > capacity - pos)
                    return kErrTooManyCoefficients;
                if (capacity - pos >= 16) {
                    // Zeros past the run are overwritten by what follows or are zeros anyway.
                    std::fill_n(sequence + pos, 16, int16_t(0));
                    if (run > 16)
                        std::fill_n(sequence + pos + 16, run - 16, int16_t(0));
                } else {
                    std::fill_n(sequence + pos, run, int16_t(0));
                }
                pos += run;
            } else {
                break;
            }
            in.consume(int(e & 31));
        }
        in.refill(); // the general path below needs all the bits there are
        if (in.at_end()) {
            if (in.skip_restart_marker())
                continue;
            break;
        }
        int symbol = 0;
        const int length = table.decode(in.peek(), symbol);
        if (length == 0 || length > in.available()) {
            // A stream cut inside a code keeps the symbols before it; the caller tells what is missing.
            if (in.cut_off() && in.available() < 16)
                break;
            return length == 0 ? kErrBadHuffmanCode : kErrDataOverrun;
        }
        in.consume(length);

        const int extra_bits = kExtraBits[size_t(symbol)];
        uint32_t extra = 0;
        if (extra_bits > 0) {
            if (extra_bits > in.available()) {
                if (in.cut_off())
                    break;
                return kErrDataOverrun;
            }
            extra = in.take(extra_bits);
        }

        if ((symbol >= 1 && symbol <= 100) || symbol == 105 || symbol == 106) {
            // A run of zeros is written out: the sequence is reused from picture to picture.
            const size_t run = symbol <= 100 ? size_t(symbol) : size_t(extra);
            if (run > capacity - pos)
                return kErrTooManyCoefficients;
            std::fill_n(sequence + pos, run, int16_t(0));
            pos += run;
        } else {
            int32_t value;
            if (symbol >= 107 && symbol <= 254 && symbol != 180)
                value = symbol - 180;
            else if (symbol == 101 || symbol == 103)
                value = int32_t(extra);
            else if (symbol == 102 || symbol == 104)
                value = -int32_t(extra);
            else
                return kErrBadSymbol;
            if (pos >= capacity)
                return kErrTooManyCoefficients;
            // Indices are kept in 16 bits; larger escapes only come from damaged streams.
            sequence[pos++] = int16_t(value > 32767 ? 32767 : value < -32767 ? -32767 : value);
        }
    }
    position = pos;
    next = in.position();
    return kOk;
}

} // namespace arcvane::wsq
