#include "huffman.h"

#include <algorithm>

namespace arcvane::wsq {

namespace {

// Symbols 107 to 254 (but 180) are coefficients of -73 to 74, symbols 1 to 100 runs of as many zeros;
// the others carry extra bits or are invalid, and take the general path.
uint32_t lookahead_entry(uint8_t symbol, int length)
{
    uint32_t kind = HuffmanDecoder::kOther, argument = 0;
    if (symbol >= 107 && symbol <= 254 && symbol != 180) {
        kind = HuffmanDecoder::kValue;
        argument = uint32_t(uint16_t(int16_t(symbol - 180)));
    } else if (symbol >= 1 && symbol <= 100) {
        kind = HuffmanDecoder::kZeroRun;
        argument = symbol;
    }
    return uint32_t(length) | kind << 5 | uint32_t(symbol) << 8 | argument << 16;
}

} // namespace

Status HuffmanDecoder::build(const HuffmanSpec &spec)
{
    defined_ = false;
    lookahead_.fill(0);
    min_code_.fill(0);
    max_code_.fill(-1);
    first_index_.fill(0);
    if (spec.values.size() > 256)
        return kErrBadHuffmanTable;
    size_t total = 0;
    for (uint8_t c : spec.counts)
        total += c;
    if (total != spec.values.size())
        return kErrBadHuffmanTable;
    std::copy(spec.values.begin(), spec.values.end(), values_.begin());

    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = spec.counts[size_t(length - 1)];
        if (code + count > (1 << length)) // more codes than this length has room for
            return kErrBadHuffmanTable;
        if (count > 0) {
            min_code_[size_t(length)] = code;
            max_code_[size_t(length)] = code + count - 1;
            first_index_[size_t(length)] = index;
            for (int i = 0; i < count; ++i, ++code, ++index) {
                if (length <= kLookaheadBits) {
                    const int shift = kLookaheadBits - length;
                    const uint32_t entry = lookahead_entry(spec.values[size_t(index)], length);
                    std::fill_n(lookahead_.begin() + (code << shift), 1 << shift, entry);
                }
            }
        }
        code <<= 1;
    }
    defined_ = true;
    return kOk;
}

HuffmanSpec build_huffman_spec(const std::array<uint32_t, 256> &frequencies)
{
    constexpr int kReserved = 256;
    std::array<uint64_t, 257> freq{};
    std::array<int, 257> code_size{};
    std::array<int, 257> others;
    others.fill(-1);
    for (int v = 0; v < 256; ++v)
        freq[size_t(v)] = frequencies[size_t(v)];
    freq[kReserved] = 1;

    // The entries still in the tree, in a heap whose top is the least frequent; on equal counts the
    // larger symbol counts as the less frequent one.
    std::array<int, 257> live;
    size_t live_count = 0;
    for (int v = 0; v <= kReserved; ++v)
        if (freq[size_t(v)] > 0)
            live[live_count++] = v;
    const auto more_frequent = [&](int a, int b) {
        return freq[size_t(a)] > freq[size_t(b)] || (freq[size_t(a)] == freq[size_t(b)] && a < b);
    };
    const auto take = [&] {
        std::pop_heap(live.begin(), live.begin() + std::ptrdiff_t(live_count), more_frequent);
        return live[--live_count];
    };
    std::make_heap(live.begin(), live.begin() + std::ptrdiff_t(live_count), more_frequent);

    // Merge the two least frequent entries until one is left.
    while (live_count > 1) {
        int v1 = take(), v2 = take();
        freq[size_t(v1)] += freq[size_t(v2)];
        freq[size_t(v2)] = 0;
        live[live_count++] = v1;
        std::push_heap(live.begin(), live.begin() + std::ptrdiff_t(live_count), more_frequent);
        ++code_size[size_t(v1)];
        while (others[size_t(v1)] >= 0) {
            v1 = others[size_t(v1)];
            ++code_size[size_t(v1)];
        }
        others[size_t(v1)] = v2;
        ++code_size[size_t(v2)];
        while (others[size_t(v2)] >= 0) {
            v2 = others[size_t(v2)];
            ++code_size[size_t(v2)];
        }
    }

    std::array<int, 258> bits{}; // code lengths never exceed the number of symbols
    for (int v = 0; v <= kReserved; ++v)
        if (code_size[size_t(v)] > 0)
            ++bits[size_t(code_size[size_t(v)])];
    // Limit code lengths to 16 bits by moving pairs of long codes up the tree.
    for (int i = 257; i > 16; --i) {
        while (bits[size_t(i)] > 0) {
            int j = i - 2;
            while (bits[size_t(j)] == 0)
                --j;
            bits[size_t(i)] -= 2;
            bits[size_t(i - 1)] += 1;
            bits[size_t(j + 1)] += 2;
            bits[size_t(j)] -= 1;
        }
    }
    // Drop the reserved code point (one of the longest codes).
    int longest = 16;
    while (longest > 0 && bits[size_t(longest)] == 0)
        --longest;
    if (longest > 0)
        --bits[size_t(longest)];

    HuffmanSpec spec;
    for (int i = 1; i <= 16; ++i)
        spec.counts[size_t(i - 1)] = uint8_t(bits[size_t(i)]);
    const int longest_size = *std::max_element(code_size.begin(), code_size.end());
    for (int size = 1; size <= longest_size; ++size)
        for (int v = 0; v < 256; ++v)
            if (code_size[size_t(v)] == size)
                spec.values.push_back(uint8_t(v));
    return spec;
}

HuffmanCodes assign_codes(const HuffmanSpec &spec)
{
    HuffmanCodes codes;
    uint32_t code = 0;
    size_t index = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < spec.counts[size_t(length - 1)] && index < spec.values.size(); ++i, ++index) {
            codes.code[spec.values[index]] = uint16_t(code++);
            codes.length[spec.values[index]] = uint8_t(length);
        }
        code <<= 1;
    }
    return codes;
}

} // namespace arcvane::wsq
