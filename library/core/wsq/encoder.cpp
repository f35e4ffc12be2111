#include "encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "byte_stream.h"
#include "entropy.h"
#include "huffman.h"
#include "nist_comment.h"
#include "quantizer.h"
#include "subbands.h"
#include "tables.h"
#include "wavelet.h"
#include "wsq.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace arcvane::wsq {

namespace {

constexpr int kMaxDimension = 65535;
// Larger bin widths would not fit the table's 16-bit fields (the zero bin is 1.2 times wider).
constexpr double kMaxBinWidth = 65535.0 / kZeroBinRatio - 1.0;
// Keeps every index inside the 16 bits that decoders store.
constexpr double kMaxIndex = 32000.0;

Status write_comment(ByteWriter &out, const char *text, size_t length)
{
    if (length > 65535 - 2)
        return kErrCommentTooLong;
    out.u16(kCOM);
    out.u16(uint16_t(length + 2));
    out.bytes(text, length);
    return kOk;
}

struct Quantized {
    std::array<ScaledValue, kSubbands> bin_width{}, zero_bin{};
};

// Four floats in one SIMD register; the comparisons below give a lane of all ones where they hold.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

inline Float4 load4(const float *p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bit i set where lane i is set.
inline unsigned lane_mask(Int4 lanes)
{
#if defined(__SSE2__)
    return unsigned(_mm_movemask_ps(_mm_castsi128_ps(__m128i(lanes))));
#else
    unsigned mask = 0;
    for (int i = 0; i < 4; ++i)
        mask |= unsigned(lanes[i] != 0) << i;
    return mask;
#endif
}

// quantize() on four lanes, with the same operations in the same order.
inline void quantize4(Float4 a, Float4 inverse_q, Float4 half_zero, int32_t *out)
{
    const Int4 side = (a < -half_zero) - (a > half_zero);
    const Int4 index = __builtin_convertvector((a - __builtin_convertvector(side, Float4) * half_zero) * inverse_q, Int4) + side;
    std::memcpy(out, &index, sizeof index);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx512f"))) float largest_magnitude_avx512(const float *plane, int stride, const Rect &r)
{
    // The largest of a set does not depend on the order it is looked for in.
    __m512 m0 = _mm512_setzero_ps(), m1 = _mm512_setzero_ps();
    float m = 0.0f;
    for (int y = 0; y < r.height; ++y) {
        const float *row = plane + size_t(r.y + y) * size_t(stride) + r.x;
        int x = 0;
        for (; x + 32 <= r.width; x += 32) {
            m0 = _mm512_max_ps(m0, _mm512_abs_ps(_mm512_loadu_ps(row + x)));
            m1 = _mm512_max_ps(m1, _mm512_abs_ps(_mm512_loadu_ps(row + x + 16)));
        }
        for (; x < r.width; ++x)
            m = std::max(m, std::fabs(row[x]));
    }
    return std::max(m, _mm512_reduce_max_ps(_mm512_max_ps(m0, m1)));
}
#endif

float largest_magnitude(const float *plane, int stride, const Rect &r)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (active_vector_unit() == VectorUnit::Avx512)
        return largest_magnitude_avx512(plane, stride, r);
#endif
    // The largest of a set does not depend on the order it is looked for in: four lanes at a time.
    const Int4 magnitude_bits = Int4{} + 0x7FFFFFFF;
    Float4 m4{};
    float m = 0.0f;
    for (int y = 0; y < r.height; ++y) {
        const float *row = plane + size_t(r.y + y) * size_t(stride) + r.x;
        int x = 0;
        for (; x + 4 <= r.width; x += 4) {
            const Float4 a = (Float4)((Int4)load4(row + x) & magnitude_bits);
            m4 = a > m4 ? a : m4;
        }
        for (; x < r.width; ++x)
            m = std::max(m, std::fabs(row[x]));
    }
    for (int i = 0; i < 4; ++i)
        m = std::max(m, m4[i]);
    return m;
}

// Picks the bin widths and stores them as the stream will carry them; quantizing with those stored
// values makes encoder and decoder agree exactly on the bins.
Quantized choose_bins(const float *plane, int stride, const SubbandLayout &layout, double bitrate, bool flat)
{
    Quantized result;
    SubbandValues widths{};
    if (!flat)
        widths = bin_widths(subband_variances(plane, stride, layout), bitrate);
    for (int k = 0; k < kCodedSubbands; ++k) {
        double q = widths[size_t(k)];
        if (q <= 0)
            continue;
        const Rect &r = layout.subbands[size_t(k)];
        q = std::max(q, double(largest_magnitude(plane, stride, r)) / kMaxIndex);
        q = std::min(q, kMaxBinWidth);
        ScaledValue stored_q, stored_z;
        if (!to_scaled(q, 65535, stored_q) || stored_q.integer == 0 ||
            !to_scaled(stored_q.value() * kZeroBinRatio, 65535, stored_z))
            continue;
        result.bin_width[size_t(k)] = stored_q;
        result.zero_bin[size_t(k)] = stored_z;
    }
    return result;
}

// A block's symbols with their extra bits: symbol | extra bit count << 8 | extra << 16. Far fewer
// than the block's coefficients, so counting and writing go over this list instead.
struct SymbolList {
    std::vector<uint32_t> &symbols;
    std::array<uint32_t, 256> &frequencies;
    [[gnu::always_inline]] void operator()(int symbol, uint32_t extra, int extra_bits) const
    {
        ++frequencies[size_t(symbol)];
        symbols.push_back(uint32_t(symbol) | uint32_t(extra_bits) << 8 | extra << 16);
    }
};

// quantize() on the first groups * 16 samples of a row: their indices, and in `nonzero` bit i of word
// i / 64 set where index i is not 0 (those words are cleared first). Every lane does the operations of
// quantize() in the same order, whatever the vector width.
void quantize_groups_baseline(const float *row, int groups, float inverse_q, float half_zero, int32_t *indices,
                              uint64_t *nonzero)
{
    const Float4 upper = Float4{} + half_zero, lower = -upper, inverse_q4 = Float4{} + inverse_q;
    for (int g = 0; g < groups; ++g) {
        unsigned mask = 0;
        for (int k = 0; k < 4; ++k) {
            const Float4 a = load4(row + 16 * g + 4 * k);
            mask |= lane_mask((a > upper) | (a < lower)) << (4 * k);
            quantize4(a, inverse_q4, upper, indices + 16 * g + 4 * k);
        }
        if ((g & 3) == 0)
            nonzero[g >> 2] = 0;
        nonzero[g >> 2] |= uint64_t(mask) << (16 * (g & 3));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx512f"))) void quantize_groups_avx512(const float *row, int groups, float inverse_q,
                                                               float half_zero, int32_t *indices, uint64_t *nonzero)
{
    const __m512 upper = _mm512_set1_ps(half_zero), lower = _mm512_set1_ps(-half_zero);
    const __m512 q = _mm512_set1_ps(inverse_q), one = _mm512_set1_ps(1.0f), minus_one = _mm512_set1_ps(-1.0f);
    for (int g = 0; g < groups; ++g) {
        const __m512 a = _mm512_loadu_ps(row + 16 * g);
        const __mmask16 above = _mm512_cmp_ps_mask(a, upper, _CMP_GT_OQ);
        const __mmask16 below = _mm512_cmp_ps_mask(a, lower, _CMP_LT_OQ);
        const __m512 side = _mm512_mask_mov_ps(_mm512_maskz_mov_ps(above, one), below, minus_one);
        const __m512i index = _mm512_add_epi32(
            _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_sub_ps(a, _mm512_mul_ps(side, upper)), q)), _mm512_cvttps_epi32(side));
        _mm512_storeu_si512(indices + 16 * g, index);
        if ((g & 3) == 0)
            nonzero[g >> 2] = 0;
        nonzero[g >> 2] |= uint64_t(unsigned(above | below)) << (16 * (g & 3));
    }
}
__attribute__((target("avx2"))) void quantize_groups_avx2(const float *row, int groups, float inverse_q,
                                                          float half_zero, int32_t *indices, uint64_t *nonzero)
{
    const __m256 upper = _mm256_set1_ps(half_zero), lower = _mm256_set1_ps(-half_zero), q = _mm256_set1_ps(inverse_q);
    for (int g = 0; g < groups; ++g) {
        unsigned mask = 0;
        for (int k = 0; k < 2; ++k) {
            const __m256 a = _mm256_loadu_ps(row + 16 * g + 8 * k);
            const __m256 above = _mm256_cmp_ps(a, upper, _CMP_GT_OQ), below = _mm256_cmp_ps(a, lower, _CMP_LT_OQ);
            // Lanes of all ones are -1 as integers: the side is below - above.
            const __m256i side = _mm256_sub_epi32(_mm256_castps_si256(below), _mm256_castps_si256(above));
            const __m256 t = _mm256_sub_ps(a, _mm256_mul_ps(_mm256_cvtepi32_ps(side), upper));
            const __m256i index = _mm256_add_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(t, q)), side);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(indices + 16 * g + 8 * k), index);
            mask |= unsigned(_mm256_movemask_ps(_mm256_or_ps(above, below))) << (8 * k);
        }
        if ((g & 3) == 0)
            nonzero[g >> 2] = 0;
        nonzero[g >> 2] |= uint64_t(mask) << (16 * (g & 3));
    }
}
#endif

// The indices of a row of n samples and its nonzero bits (see quantize_groups_baseline).
void quantize_row(const float *row, int n, float inverse_q, float half_zero, int32_t *indices, uint64_t *nonzero)
{
    const int groups = n / 16;
#if defined(__x86_64__) && defined(__GNUC__)
    switch (active_vector_unit()) {
    case VectorUnit::Avx512: quantize_groups_avx512(row, groups, inverse_q, half_zero, indices, nonzero); break;
    case VectorUnit::Avx2: quantize_groups_avx2(row, groups, inverse_q, half_zero, indices, nonzero); break;
    case VectorUnit::Baseline: quantize_groups_baseline(row, groups, inverse_q, half_zero, indices, nonzero); break;
    }
#else
    quantize_groups_baseline(row, groups, inverse_q, half_zero, indices, nonzero);
#endif
    for (int x = 16 * groups; x < n; ++x) {
        if ((x & 63) == 0)
            nonzero[x >> 6] = 0;
        indices[x] = quantize(row[x], inverse_q, half_zero);
        nonzero[x >> 6] |= uint64_t(indices[x] != 0) << (x & 63);
    }
}

// Quantizes block b's coded subbands in sequence order straight into symbols, a row at a time: the
// row's indices and nonzero bits with vectors, then the symbols from the set bits (the finer subbands
// lie mostly inside the zero bin, so most words of bits are 0 and count as 64 zeros at once).
std::vector<uint32_t> code_block(const float *plane, int stride, const SubbandLayout &layout,
                                 const Quantized &bins, size_t b, std::array<uint32_t, 256> &frequencies)
{
    std::vector<uint32_t> symbols;
    size_t count = 0;
    int widest = 0;
    for (int k = kBlocks[b].first; k <= kBlocks[b].last; ++k) {
        count += size_t(layout.subbands[size_t(k)].area());
        widest = std::max(widest, layout.subbands[size_t(k)].width);
    }
    symbols.reserve(count / 8 + 16);
    std::vector<int32_t> indices(size_t(widest) + 64);
    std::vector<uint64_t> nonzero(size_t(widest) / 64 + 1);
    SymbolCoder<SymbolList> coder(SymbolList{symbols, frequencies});
    for (int k = kBlocks[b].first; k <= kBlocks[b].last; ++k) {
        if (bins.bin_width[size_t(k)].integer == 0)
            continue;
        const Rect &r = layout.subbands[size_t(k)];
        const float inverse_q = float(1.0 / bins.bin_width[size_t(k)].value());
        const float half_zero = float(bins.zero_bin[size_t(k)].value() / 2.0);
        for (int y = 0; y < r.height; ++y) {
            quantize_row(plane + size_t(r.y + y) * size_t(stride) + r.x, r.width, inverse_q, half_zero, indices.data(),
                         nonzero.data());
            for (int x = 0; x < r.width; x += 64) {
                const int n = std::min(64, r.width - x);
                coder.values(indices.data() + x, nonzero[size_t(x) / 64], n);
            }
        }
    }
    coder.finish();
    return symbols;
}

void write_block(ByteWriter &out, int table_id, const HuffmanCodes &codes, const std::vector<uint32_t> &symbols)
{
    out.u16(kSOB);
    out.u16(3);
    out.u8(uint8_t(table_id));
    BitWriter bits(out.buffer());
    bits.put_each(symbols.size(), [&](size_t i) {
        // A code of up to 16 bits and its extra bits go out together.
        const uint32_t s = symbols[i];
        const uint8_t symbol = uint8_t(s);
        const int extra_bits = int(s >> 8 & 0xFF);
        return std::pair{uint32_t(codes.code[symbol]) << extra_bits | s >> 16, codes.length[symbol] + extra_bits};
    });
    bits.finish();
}

// The sum, the smallest and the largest of the pixels (integers: the order they are met in does not
// matter), sixteen at a time.
void pixel_range(const uint8_t *pixels, size_t count, uint64_t &sum, uint8_t &lo, uint8_t &hi)
{
    size_t i = 0;
#if defined(__SSE2__)
    __m128i sums = _mm_setzero_si128(), low = _mm_set1_epi8(char(0xFF)), high = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(p, _mm_setzero_si128()));
        low = _mm_min_epu8(low, p);
        high = _mm_max_epu8(high, p);
    }
    uint64_t halves[2];
    uint8_t lows[16], highs[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(halves), sums);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lows), low);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(highs), high);
    sum += halves[0] + halves[1];
    for (int k = 0; k < 16; ++k) {
        lo = std::min(lo, lows[k]);
        hi = std::max(hi, highs[k]);
    }
#endif
    for (; i < count; ++i) {
        sum += pixels[i];
        lo = std::min(lo, pixels[i]);
        hi = std::max(hi, pixels[i]);
    }
}

// (p - shift) * inverse_scale for every pixel, with the widest vectors the processor has (every lane
// does the same two operations).
void to_samples_baseline(const uint8_t *pixels, size_t count, float shift, float inverse_scale, float *plane)
{
    for (size_t i = 0; i < count; ++i)
        plane[i] = (float(pixels[i]) - shift) * inverse_scale;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx512f"))) void to_samples_avx512(const uint8_t *pixels, size_t count, float shift,
                                                          float inverse_scale, float *plane)
{
    const __m512 s = _mm512_set1_ps(shift), q = _mm512_set1_ps(inverse_scale);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i p = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + i)));
        _mm512_storeu_ps(plane + i, _mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(p), s), q));
    }
    to_samples_baseline(pixels + i, count - i, shift, inverse_scale, plane + i);
}
__attribute__((target("avx2"))) void to_samples_avx2(const uint8_t *pixels, size_t count, float shift,
                                                     float inverse_scale, float *plane)
{
    const __m256 s = _mm256_set1_ps(shift), q = _mm256_set1_ps(inverse_scale);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pixels + i)));
        _mm256_storeu_ps(plane + i, _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(p), s), q));
    }
    to_samples_baseline(pixels + i, count - i, shift, inverse_scale, plane + i);
}
#endif

void to_samples(const uint8_t *pixels, size_t count, float shift, float inverse_scale, float *plane)
{
#if defined(__x86_64__) && defined(__GNUC__)
    switch (active_vector_unit()) {
    case VectorUnit::Avx512: return to_samples_avx512(pixels, count, shift, inverse_scale, plane);
    case VectorUnit::Avx2: return to_samples_avx2(pixels, count, shift, inverse_scale, plane);
    case VectorUnit::Baseline: break;
    }
#endif
    to_samples_baseline(pixels, count, shift, inverse_scale, plane);
}

} // namespace

Status encode(const uint8_t *pixels, int width, int height, float bitrate, int ppi, const char *comment,
              std::vector<uint8_t> &stream)
{
    std::vector<std::string> texts;
    if (comment)
        texts.emplace_back(comment);
    return encode(pixels, width, height, bitrate, ppi, texts, stream);
}

Status encode(const uint8_t *pixels, int width, int height, float bitrate, int ppi,
              std::span<const std::string> texts, std::vector<uint8_t> &stream)
{
    if (!pixels || width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension)
        return kErrBadArgument;
    if (!(bitrate > 0.0f) || !std::isfinite(bitrate))
        return kErrBadBitrate;
    const size_t count = size_t(width) * size_t(height);

    // Shift and scale the pixels into about -128..128.
    uint64_t sum = 0;
    uint8_t lo = 255, hi = 0;
    pixel_range(pixels, count, sum, lo, hi);
    const double shift = double(sum) / double(count);
    const double scale = std::max(shift - lo, hi - shift) / 128.0;
    const bool flat = scale == 0.0;

    std::unique_ptr<float[], void (*)(void *)> plane(allocate_plane(count), std::free);
    WaveletScratch scratch;
    FilterBank bank;
    if (!plane || !make_filter_bank(standard_transform_table(), bank) ||
        !scratch.reserve(std::max(width, height), bank.pad))
        return kErrOutOfMemory;
    const float fshift = float(shift), inverse_scale = flat ? 0.0f : float(1.0 / scale);
    to_samples(pixels, count, fshift, inverse_scale, plane.get());
    const SubbandLayout layout = subband_layout(width, height);
    if (!flat)
        analyze(bank, layout, plane.get(), width, scratch);
    const Quantized quantized = choose_bins(plane.get(), width, layout, bitrate, flat);
    std::array<uint32_t, 256> first{}, rest{};
    const std::vector<uint32_t> symbols[3] = {code_block(plane.get(), width, layout, quantized, 0, first),
                                              code_block(plane.get(), width, layout, quantized, 1, rest),
                                              code_block(plane.get(), width, layout, quantized, 2, rest)};
    plane.reset();
    const HuffmanSpec first_spec = build_huffman_spec(first), rest_spec = build_huffman_spec(rest);

    ByteWriter out;
    out.buffer().reserve(count / 8 + 4096);
    out.u16(kSOI);
    // The first NIST_COM text is merged into the attribute comment; every other text follows it.
    const std::string *attribute_base = nullptr;
    for (const std::string &text : texts)
        if (is_nist_comment(text.data(), text.size())) {
            attribute_base = &text;
            break;
        }
    const std::string attributes =
        make_nist_comment(width, height, ppi, bitrate, attribute_base ? attribute_base->c_str() : nullptr);
    if (Status s = write_comment(out, attributes.data(), attributes.size()); s != kOk)
        return s;
    for (const std::string &text : texts)
        if (&text != attribute_base)
            if (Status s = write_comment(out, text.data(), text.size()); s != kOk)
                return s;
    write_transform_table(out, standard_transform_table());
    ScaledValue center;
    to_scaled(kBinCenter, 65535, center);
    write_quant_table(out, quantized.bin_width, quantized.zero_bin, center);

    FrameHeader frame;
    frame.width = width;
    frame.height = height;
    frame.encoder = kEncoderNumber;
    frame.implementation = kImplementationNumber;
    ScaledValue stored_shift, stored_scale;
    to_scaled(shift, 65535, stored_shift);
    to_scaled(scale, 65535, stored_scale);
    write_frame_header(out, frame, stored_shift, stored_scale);

    write_huffman_table(out, 0, first_spec);
    write_block(out, 0, assign_codes(first_spec), symbols[0]);
    write_huffman_table(out, 1, rest_spec);
    const HuffmanCodes rest_codes = assign_codes(rest_spec);
    write_block(out, 1, rest_codes, symbols[1]);
    write_block(out, 1, rest_codes, symbols[2]);
    out.u16(kEOI);
    stream.swap(out.buffer());
    return kOk;
}

} // namespace arcvane::wsq

