// Canonical Huffman tables: the decoder's lookup tables built from BITS/HUFFVAL, and the encoder's
// construction of BITS/HUFFVAL from symbol frequencies (code lengths limited to 16 bits, no code made
// only of 1-bits).
#ifndef ARCVANE_WSQ_HUFFMAN_H
#define ARCVANE_WSQ_HUFFMAN_H

#include <array>
#include <cstdint>

#include "tables.h"

namespace arcvane::wsq {

class HuffmanDecoder {
public:
    static constexpr int kLookaheadBits = 11;

    // What the lookahead table knows of the codes of up to kLookaheadBits: length | kind << 5 |
    // symbol << 8 | argument << 16, where the argument is the coefficient of a kValue symbol or the
    // number of zeros of a kZeroRun symbol. An entry of 0 stands for a longer code (or none).
    enum Kind : uint32_t { kOther = 0, kValue = 1, kZeroRun = 2 };
    uint32_t entry(uint64_t bits) const { return lookahead_[size_t(bits >> (64 - kLookaheadBits))]; }

    Status build(const HuffmanSpec &spec);
    bool defined() const { return defined_; }

    // Decodes the code at the top of `bits` (left-aligned, at least 16 valid bits or zero-filled).
    // Returns the code length (0 when the bits are no code) and the symbol.
    int decode(uint64_t bits, int &symbol) const
    {
        const uint32_t e = entry(bits);
        if (e != 0) {
            symbol = int(e >> 8 & 0xFF);
            return int(e & 31);
        }
        for (int length = kLookaheadBits + 1; length <= 16; ++length) {
            const int32_t code = int32_t(bits >> (64 - length));
            if (code <= max_code_[size_t(length)] && code >= min_code_[size_t(length)]) {
                symbol = values_[size_t(first_index_[size_t(length)] + code - min_code_[size_t(length)])];
                return length;
            }
        }
        return 0;
    }

private:
    bool defined_ = false;
    std::array<uint32_t, 1 << kLookaheadBits> lookahead_{};
    std::array<int32_t, 17> min_code_{}, max_code_{}, first_index_{};
    std::array<uint8_t, 256> values_{};
};

struct HuffmanCodes {
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> length{}; // 0 = symbol has no code
};

// Builds a table for the given symbol counts the way JPEG does it (ties go to the larger symbol),
// with a reserved code point that keeps the all-ones code unused.
HuffmanSpec build_huffman_spec(const std::array<uint32_t, 256> &frequencies);
HuffmanCodes assign_codes(const HuffmanSpec &spec);

} // namespace arcvane::wsq

#endif
