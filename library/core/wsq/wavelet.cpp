#include "wavelet.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#endif

#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace arcvane::wsq {

namespace {

// Columns are filtered in groups of kColumnLanes (whole cache lines of a row at a time), rows in groups
// of kRowLanes (each group is transposed into the scratch buffers).
constexpr int kColumnLanes = 32;
constexpr int kRowLanes = 16;
constexpr int kMaxLanes = 32;

// Copies the cw floats of one column group. A full group has a size known at compile time, which the
// compiler turns into a few vector moves; a variable size becomes a string copy that costs far more.
inline __attribute__((always_inline)) void copy_group(float *dst, const float *src, int cw)
{
    if (cw == kColumnLanes)
        std::memcpy(dst, src, kColumnLanes * sizeof(float));
    else
        std::memcpy(dst, src, size_t(cw) * sizeof(float));
}

struct Source {
    int index;
    float sign; // 0: the extended sample is an implicit zero
};

// Where sample i of a band of n samples comes from once the band is extended at both ends.
Source extend(int i, int n, Extension left, Extension right)
{
    if (n <= 0)
        return {0, 0.0f};
    const bool antisymmetric = left == Extension::HalfAntisymmetric || left == Extension::ZeroAntisymmetric ||
                               right == Extension::HalfAntisymmetric || right == Extension::ZeroAntisymmetric;
    if (n == 1 && !antisymmetric)
        return {0, 1.0f};
    float sign = 1.0f;
    for (int guard = 0; guard < 256; ++guard) {
        if (i < 0) {
            switch (left) {
            case Extension::WholeSymmetric: i = -i; break;
            case Extension::HalfSymmetric: i = -1 - i; break;
            case Extension::HalfAntisymmetric: i = -1 - i; sign = -sign; break;
            case Extension::ZeroAntisymmetric:
                if (i == -1)
                    return {0, 0.0f};
                i = -2 - i;
                sign = -sign;
                break;
            }
        } else if (i > n - 1) {
            switch (right) {
            case Extension::WholeSymmetric: i = 2 * (n - 1) - i; break;
            case Extension::HalfSymmetric: i = 2 * n - 1 - i; break;
            case Extension::HalfAntisymmetric: i = 2 * n - 1 - i; sign = -sign; break;
            case Extension::ZeroAntisymmetric:
                if (i == n)
                    return {0, 0.0f};
                i = 2 * n - i;
                sign = -sign;
                break;
            }
        } else {
            return {i, sign};
        }
    }
    return {0, 0.0f};
}

struct BandExtensions {
    Extension low_left, low_right, high_left, high_right;
};

// The band extensions that follow from extending the signal symmetrically (odd filters: about the end
// samples; even filters: with the end samples repeated).
BandExtensions band_extensions(bool even_filters, int n)
{
    const bool n_odd = n & 1;
    if (!even_filters)
        return {Extension::WholeSymmetric, n_odd ? Extension::WholeSymmetric : Extension::HalfSymmetric,
                Extension::HalfSymmetric, n_odd ? Extension::HalfSymmetric : Extension::WholeSymmetric};
    return {Extension::HalfSymmetric, n_odd ? Extension::WholeSymmetric : Extension::HalfSymmetric,
            Extension::HalfAntisymmetric, n_odd ? Extension::ZeroAntisymmetric : Extension::HalfAntisymmetric};
}

// The extended samples -pad .. count+pad-1 of a band of n samples.
void extension_map(std::vector<Source> &map, int count, int pad, int n, Extension left, Extension right)
{
    map.resize(size_t(count + 2 * pad));
    for (int i = -pad; i < count + pad; ++i)
        map[size_t(i + pad)] = extend(i, n, left, right);
}

// Four floats that the compiler keeps in one SIMD register (SSE on x86-64, NEON elsewhere), eight for
// processors with 256-bit registers and sixteen for 512-bit ones. All do the same multiplications and
// additions in the same order per lane (no fused multiply-add), so the results are identical bit for bit.
typedef float Vec4 __attribute__((vector_size(16)));
typedef float Vec8 __attribute__((vector_size(32)));
typedef float Vec16 __attribute__((vector_size(64)));

#define ARCVANE_WSQ_INLINE inline __attribute__((always_inline))

// The extended lines a filter reads: packed Lanes floats apart in a scratch buffer, or anywhere through a
// pointer per line (rows of the plane read where they are).
struct PackedLines {
    const float *base;
    template <int Lanes>
    ARCVANE_WSQ_INLINE const float *at(int i) const { return base + i * Lanes; }
};
struct LinePointers {
    const float *const *lines;
    template <int Lanes>
    ARCVANE_WSQ_INLINE const float *at(int i) const { return lines[i]; }
};

template <typename Vec, int Lanes>
struct Accumulator {
    static constexpr int kVectors = Lanes * int(sizeof(float)) / int(sizeof(Vec));
    Vec v[kVectors] = {};

    // Count > 0 fixes the number of taps at compile time so the whole sum unrolls.
    template <int Count, typename Lines>
    ARCVANE_WSQ_INLINE void add(const std::vector<Tap> &taps, const Lines &lines, int at)
    {
        const int count = Count > 0 ? Count : int(taps.size());
        const Tap *tap = taps.data();
#pragma GCC unroll 16
        for (int i = 0; i < count; ++i) {
            const float *s = lines.template at<Lanes>(at + tap[i].offset);
            const float c = tap[i].coefficient;
#pragma GCC unroll 8
            for (int k = 0; k < kVectors; ++k) {
                Vec x;
                std::memcpy(&x, s + k * int(sizeof(Vec) / sizeof(float)), sizeof x);
                v[k] += c * x;
            }
        }
    }
    ARCVANE_WSQ_INLINE void store(float *out) const { std::memcpy(out, v, sizeof v); }
};

// n output lines from the extended bands (line i of a band at (i + pad) * Lanes).
template <typename Vec, int Lanes, int EvenLow, int EvenHigh, int OddLow, int OddHigh, typename Lines>
ARCVANE_WSQ_INLINE void synthesize_lines(const FilterBank &bank, const Lines &low, const Lines &high, int n, float *out)
{
    for (int m = 0; m < n; ++m) {
        const int p = (m >> 1) + bank.pad;
        Accumulator<Vec, Lanes> acc;
        if (m & 1) {
            acc.template add<OddLow>(bank.odd_from_low, low, p);
            acc.template add<OddHigh>(bank.odd_from_high, high, p);
        } else {
            acc.template add<EvenLow>(bank.even_from_low, low, p);
            acc.template add<EvenHigh>(bank.even_from_high, high, p);
        }
        acc.store(out + m * Lanes);
    }
}

// n lines of one band, line k the sum over the Count taps of the extended signal around 2k + first:
// Accumulator's sums in its order, with the taps held in registers and each vector stored where it goes.
template <typename Vec, int Lanes, int Count, typename Lines>
ARCVANE_WSQ_INLINE void analyze_band(const std::vector<Tap> &taps, const Lines &signal, int first, int n, float *out)
{
    constexpr int kWidth = int(sizeof(Vec) / sizeof(float)), kVectors = Lanes / kWidth;
    float c[Count];
    int offset[Count];
    for (int i = 0; i < Count; ++i) {
        c[i] = taps[size_t(i)].coefficient;
        offset[i] = taps[size_t(i)].offset;
    }
    for (int k = 0; k < n; ++k) {
        Vec v[kVectors] = {};
#pragma GCC unroll 16
        for (int i = 0; i < Count; ++i) {
            const float *s = signal.template at<Lanes>(2 * k + first + offset[i]);
#pragma GCC unroll 8
            for (int j = 0; j < kVectors; ++j) {
                Vec x;
                std::memcpy(&x, s + j * kWidth, sizeof x);
                v[j] += c[i] * x;
            }
        }
#pragma GCC unroll 8
        for (int j = 0; j < kVectors; ++j)
            std::memcpy(out + k * Lanes + j * kWidth, &v[j], sizeof(Vec));
    }
}

// Lowpass and highpass lines from the extended signal (line i at signal.at(i + pad)).
template <typename Vec, int Lanes, int LowTaps, int HighTaps, typename Lines>
ARCVANE_WSQ_INLINE void analyze_lines(const FilterBank &bank, const Lines &signal, int n, float *low, float *high)
{
    const int nl = (n + 1) / 2, nh = n / 2;
    if constexpr (LowTaps > 0 && HighTaps > 0) {
        analyze_band<Vec, Lanes, LowTaps>(bank.low_from_signal, signal, bank.pad, nl, low);
        analyze_band<Vec, Lanes, HighTaps>(bank.high_from_signal, signal, bank.pad, nh, high);
        return;
    }
    for (int k = 0; k < nl; ++k) {
        Accumulator<Vec, Lanes> acc;
        acc.template add<LowTaps>(bank.low_from_signal, signal, 2 * k + bank.pad);
        acc.store(low + k * Lanes);
    }
    for (int k = 0; k < nh; ++k) {
        Accumulator<Vec, Lanes> acc;
        acc.template add<HighTaps>(bank.high_from_signal, signal, 2 * k + bank.pad);
        acc.store(high + k * Lanes);
    }
}

// The 9/7 pair that nearly every stream uses gets its own fully unrolled code.
bool is_nine_seven(const FilterBank &bank)
{
    return bank.even_from_low.size() == 3 && bank.even_from_high.size() == 4 && bank.odd_from_low.size() == 4 &&
           bank.odd_from_high.size() == 5 && bank.low_from_signal.size() == 9 && bank.high_from_signal.size() == 7;
}

template <typename Vec, int Lanes, typename Lines>
ARCVANE_WSQ_INLINE void synthesize_any(const FilterBank &bank, const Lines &low, const Lines &high, int n, float *out)
{
    if (is_nine_seven(bank))
        synthesize_lines<Vec, Lanes, 3, 4, 4, 5>(bank, low, high, n, out);
    else
        synthesize_lines<Vec, Lanes, 0, 0, 0, 0>(bank, low, high, n, out);
}

template <typename Vec, int Lanes, typename Lines>
ARCVANE_WSQ_INLINE void analyze_any(const FilterBank &bank, const Lines &signal, int n, float *low, float *high)
{
    if (is_nine_seven(bank))
        analyze_lines<Vec, Lanes, 9, 7>(bank, signal, n, low, high);
    else
        analyze_lines<Vec, Lanes, 0, 0>(bank, signal, n, low, high);
}

// The filter loops compiled for the baseline instruction set, for AVX2 and for AVX-512, chosen at run
// time. The AVX-512 build may not fuse multiplications with additions: the flags forbid it.
template <int Lanes, typename Lines>
void synthesize_baseline(const FilterBank &bank, const Lines &low, const Lines &high, int n, float *out)
{
    synthesize_any<Vec4, Lanes>(bank, low, high, n, out);
}
template <int Lanes, typename Lines>
void analyze_baseline(const FilterBank &bank, const Lines &signal, int n, float *low, float *high)
{
    analyze_any<Vec4, Lanes>(bank, signal, n, low, high);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <int Lanes, typename Lines>
__attribute__((target("avx2"))) void synthesize_avx2(const FilterBank &bank, const Lines &low, const Lines &high, int n,
                                                     float *out)
{
    synthesize_any<Vec8, Lanes>(bank, low, high, n, out);
}
template <int Lanes, typename Lines>
__attribute__((target("avx2"))) void analyze_avx2(const FilterBank &bank, const Lines &signal, int n, float *low,
                                                  float *high)
{
    analyze_any<Vec8, Lanes>(bank, signal, n, low, high);
}

template <int Lanes, typename Lines>
__attribute__((target("avx512f"))) void synthesize_avx512(const FilterBank &bank, const Lines &low, const Lines &high,
                                                          int n, float *out)
{
    synthesize_any<Vec16, Lanes>(bank, low, high, n, out);
}
template <int Lanes, typename Lines>
__attribute__((target("avx512f"))) void analyze_avx512(const FilterBank &bank, const Lines &signal, int n, float *low,
                                                       float *high)
{
    analyze_any<Vec16, Lanes>(bank, signal, n, low, high);
}
#endif

VectorUnit supported_unit()
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init(); // may run before the library's own start-up code
    if (__builtin_cpu_supports("avx512f"))
        return VectorUnit::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return VectorUnit::Avx2;
#endif
    return VectorUnit::Baseline;
}

std::atomic<VectorUnit> g_unit{supported_unit()};

inline VectorUnit unit() { return g_unit.load(std::memory_order_relaxed); }

template <int Lanes, typename Lines>
void synthesize_lines(const FilterBank &bank, const Lines &low, const Lines &high, int n, float *out)
{
#if defined(__x86_64__) && defined(__GNUC__)
    switch (unit()) {
    case VectorUnit::Avx512: return synthesize_avx512<Lanes, Lines>(bank, low, high, n, out);
    case VectorUnit::Avx2: return synthesize_avx2<Lanes, Lines>(bank, low, high, n, out);
    case VectorUnit::Baseline: break;
    }
#endif
    synthesize_baseline<Lanes, Lines>(bank, low, high, n, out);
}

template <int Lanes, typename Lines>
void analyze_lines(const FilterBank &bank, const Lines &signal, int n, float *low, float *high)
{
#if defined(__x86_64__) && defined(__GNUC__)
    switch (unit()) {
    case VectorUnit::Avx512: return analyze_avx512<Lanes, Lines>(bank, signal, n, low, high);
    case VectorUnit::Avx2: return analyze_avx2<Lanes, Lines>(bank, signal, n, low, high);
    case VectorUnit::Baseline: break;
    }
#endif
    analyze_baseline<Lanes, Lines>(bank, signal, n, low, high);
}

// Horizontal analysis of one row without transposing it: the extended row is split into its even and odd
// samples, and then low[k] = sum of c * x[2k + offset] reads, for each tap, consecutive samples of one
// phase, so that consecutive outputs fill a vector. Each output is the same sum in the same tap order
// as in analyze_lines, so the bits are the same.
struct PhaseTap {
    int phase; // 0: even samples, 1: odd samples
    int shift;
    float coefficient;
};

// Exactly `outputs` are written; the phases are read as far as whole vectors reach beyond. Taps at
// consecutive offsets alternate between the phases: tap i reads (i even ? a : b) + i / 2.
template <typename Vec, int Count>
ARCVANE_WSQ_INLINE void filter_phases(const std::vector<PhaseTap> &taps, const float *a, const float *b, int outputs,
                                      float *out)
{
    constexpr int kWidth = int(sizeof(Vec) / sizeof(float));
    float c[Count];
    for (int i = 0; i < Count; ++i)
        c[i] = taps[size_t(i)].coefficient;
    for (int k = 0; k < outputs; k += kWidth) {
        Vec v = {};
#pragma GCC unroll 16
        for (int i = 0; i < Count; ++i) {
            Vec x;
            std::memcpy(&x, ((i & 1) ? b : a) + k + i / 2, sizeof x);
            v += c[i] * x;
        }
        if (k + kWidth <= outputs)
            std::memcpy(out + k, &v, sizeof v);
        else
            std::memcpy(out + k, &v, size_t(outputs - k) * sizeof(float));
    }
}

// The two phase pointers of filter_phases for taps whose first reads `first`'s phase and shift.
inline void phase_starts(const PhaseTap &first, const float *even, const float *odd, const float *&a, const float *&b)
{
    a = (first.phase ? odd : even) + first.shift;
    b = first.phase ? even + first.shift + 1 : odd + first.shift;
}

template <typename Vec>
ARCVANE_WSQ_INLINE void analyze_phases_any(const std::vector<PhaseTap> &low_taps, const std::vector<PhaseTap> &high_taps,
                                           const float *even, const float *odd, int nl, int nh, float *low, float *high)
{
    const float *a, *b;
    phase_starts(low_taps[0], even, odd, a, b);
    filter_phases<Vec, 9>(low_taps, a, b, nl, low);
    phase_starts(high_taps[0], even, odd, a, b);
    filter_phases<Vec, 7>(high_taps, a, b, nh, high);
}

void analyze_phases_baseline(const std::vector<PhaseTap> &low_taps, const std::vector<PhaseTap> &high_taps,
                             const float *even, const float *odd, int nl, int nh, float *low, float *high)
{
    analyze_phases_any<Vec4>(low_taps, high_taps, even, odd, nl, nh, low, high);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void analyze_phases_avx2(const std::vector<PhaseTap> &low_taps,
                                                         const std::vector<PhaseTap> &high_taps, const float *even,
                                                         const float *odd, int nl, int nh, float *low, float *high)
{
    analyze_phases_any<Vec8>(low_taps, high_taps, even, odd, nl, nh, low, high);
}
__attribute__((target("avx512f"))) void analyze_phases_avx512(const std::vector<PhaseTap> &low_taps,
                                                              const std::vector<PhaseTap> &high_taps,
                                                              const float *even, const float *odd, int nl, int nh,
                                                              float *low, float *high)
{
    analyze_phases_any<Vec16>(low_taps, high_taps, even, odd, nl, nh, low, high);
}
#endif

void analyze_phases(const std::vector<PhaseTap> &low_taps, const std::vector<PhaseTap> &high_taps, const float *even,
                    const float *odd, int nl, int nh, float *low, float *high)
{
#if defined(__x86_64__) && defined(__GNUC__)
    switch (unit()) {
    case VectorUnit::Avx512: return analyze_phases_avx512(low_taps, high_taps, even, odd, nl, nh, low, high);
    case VectorUnit::Avx2: return analyze_phases_avx2(low_taps, high_taps, even, odd, nl, nh, low, high);
    case VectorUnit::Baseline: break;
    }
#endif
    analyze_phases_baseline(low_taps, high_taps, even, odd, nl, nh, low, high);
}

// The widest vector the phase filters use, in floats: how far past their outputs they may read and write.
constexpr int kPhaseSlack = 16;

// Horizontal synthesis of one row without transposing it: output j of either phase reads low[j + offset]
// and high[j + offset], so consecutive outputs read consecutive samples and fill a vector. Each output
// is the same sum in the same tap order as in synthesize_lines, so the bits are the same. Outputs
// rounded up to whole vectors are written, and the bands are read that far beyond too.
template <typename Vec, int LowCount, int HighCount>
ARCVANE_WSQ_INLINE void filter_bands(const std::vector<Tap> &low_taps, const std::vector<Tap> &high_taps,
                                     const float *low, const float *high, int outputs, float *out)
{
    constexpr int kWidth = int(sizeof(Vec) / sizeof(float));
    float cl[LowCount], ch[HighCount];
    const float *l[LowCount], *h[HighCount];
    for (int i = 0; i < LowCount; ++i) {
        cl[i] = low_taps[size_t(i)].coefficient;
        l[i] = low + low_taps[size_t(i)].offset;
    }
    for (int i = 0; i < HighCount; ++i) {
        ch[i] = high_taps[size_t(i)].coefficient;
        h[i] = high + high_taps[size_t(i)].offset;
    }
    for (int j = 0; j < outputs; j += kWidth) {
        Vec v = {};
#pragma GCC unroll 8
        for (int i = 0; i < LowCount; ++i) {
            Vec x;
            std::memcpy(&x, l[i] + j, sizeof x);
            v += cl[i] * x;
        }
#pragma GCC unroll 8
        for (int i = 0; i < HighCount; ++i) {
            Vec x;
            std::memcpy(&x, h[i] + j, sizeof x);
            v += ch[i] * x;
        }
        std::memcpy(out + j, &v, sizeof v);
    }
}

// The even and odd outputs of the 9/7 pair from bands whose sample 0 is at low and high.
template <typename Vec>
ARCVANE_WSQ_INLINE void synthesize_bands_any(const FilterBank &bank, const float *low, const float *high, int nl,
                                             int nh, float *even, float *odd)
{
    filter_bands<Vec, 3, 4>(bank.even_from_low, bank.even_from_high, low, high, nl, even);
    filter_bands<Vec, 4, 5>(bank.odd_from_low, bank.odd_from_high, low, high, nh, odd);
}

void synthesize_bands_baseline(const FilterBank &bank, const float *low, const float *high, int nl, int nh,
                               float *even, float *odd)
{
    synthesize_bands_any<Vec4>(bank, low, high, nl, nh, even, odd);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void synthesize_bands_avx2(const FilterBank &bank, const float *low,
                                                           const float *high, int nl, int nh, float *even, float *odd)
{
    synthesize_bands_any<Vec8>(bank, low, high, nl, nh, even, odd);
}
__attribute__((target("avx512f"))) void synthesize_bands_avx512(const FilterBank &bank, const float *low,
                                                                const float *high, int nl, int nh, float *even,
                                                                float *odd)
{
    synthesize_bands_any<Vec16>(bank, low, high, nl, nh, even, odd);
}
#endif

void synthesize_bands(const FilterBank &bank, const float *low, const float *high, int nl, int nh, float *even,
                      float *odd)
{
#if defined(__x86_64__) && defined(__GNUC__)
    switch (unit()) {
    case VectorUnit::Avx512: return synthesize_bands_avx512(bank, low, high, nl, nh, even, odd);
    case VectorUnit::Avx2: return synthesize_bands_avx2(bank, low, high, nl, nh, even, odd);
    case VectorUnit::Baseline: break;
    }
#endif
    synthesize_bands_baseline(bank, low, high, nl, nh, even, odd);
}


// Samples 0, 2, 4, ... of src to first, 1, 3, 5, ... to second, for as many of the `pairs` pairs as
// whole vectors take; returns how many.
int deinterleave_baseline(const float *src, int pairs, float *first, float *second)
{
    int k = 0;
#if defined(__SSE__)
    for (; k + 4 <= pairs; k += 4) {
        const __m128 a = _mm_loadu_ps(src + 2 * k), b = _mm_loadu_ps(src + 2 * k + 4);
        _mm_storeu_ps(first + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(second + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    return k;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx512f"))) int deinterleave_avx512(const float *src, int pairs, float *first, float *second)
{
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    int k = 0;
    for (; k + 16 <= pairs; k += 16) {
        const __m512 a = _mm512_loadu_ps(src + 2 * k), b = _mm512_loadu_ps(src + 2 * k + 16);
        _mm512_storeu_ps(first + k, _mm512_permutex2var_ps(a, evens, b));
        _mm512_storeu_ps(second + k, _mm512_permutex2var_ps(a, odds, b));
    }
    return k + deinterleave_baseline(src + 2 * k, pairs - k, first + k, second + k);
}
#endif

int deinterleave(const float *src, int pairs, float *first, float *second)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (unit() == VectorUnit::Avx512)
        return deinterleave_avx512(src, pairs, first, second);
#endif
    return deinterleave_baseline(src, pairs, first, second);
}

// One direction of a split: the n samples at start, start+1, ... along the filtered direction.
struct Line {
    int start, n;
    bool invert;
    int low_count() const { return (n + 1) / 2; }
    int high_count() const { return n / 2; }
    int low_start() const { return invert ? start + high_count() : start; }
    int high_start() const { return invert ? start : start + low_count(); }
};

class Filter {
public:
    Filter(const FilterBank &bank, float *plane, int stride, WaveletScratch &scratch)
        : bank_(bank), plane_(plane), stride_(stride), scratch_(scratch)
    {
    }

    // Vertical synthesis of the columns x0 .. x0+width-1.
    void synthesize_columns(const Line &line, int x0, int width)
    {
        if (line.n <= 0 || width <= 0)
            return;
        prepare_band_maps(line);
        const bool direct = plain_copies(low_map_) && plain_copies(high_map_);
        row_pointers_.resize(low_map_.size() + high_map_.size());
        const float **low_rows = row_pointers_.data(), **high_rows = low_rows + low_map_.size();
        for (int c0 = x0; c0 < x0 + width; c0 += kColumnLanes) {
            const int cw = std::min(kColumnLanes, x0 + width - c0);
            if (cw == kColumnLanes && direct) {
                // A full group is filtered where its rows lie, through a pointer per extended row.
                point_at_rows(low_map_, line.low_start(), c0, low_rows);
                point_at_rows(high_map_, line.high_start(), c0, high_rows);
                synthesize_lines<kColumnLanes>(bank_, LinePointers{low_rows}, LinePointers{high_rows}, line.n,
                                               scratch_.lines());
            } else {
                gather_rows(low_map_, line.low_start(), c0, cw, scratch_.low());
                gather_rows(high_map_, line.high_start(), c0, cw, scratch_.high());
                synthesize_lines<kColumnLanes>(bank_, PackedLines{scratch_.low()}, PackedLines{scratch_.high()}, line.n,
                                               scratch_.lines());
            }
            for (int m = 0; m < line.n; ++m)
                copy_group(row(line.start + m) + c0, scratch_.lines() + m * kColumnLanes, cw);
        }
    }

    // Horizontal synthesis of the rows y0 .. y0+height-1; with `bytes`, the rows go there as pixels.
    void synthesize_rows(const Line &line, int y0, int height, const ByteOutput *bytes = nullptr)
    {
        if (line.n <= 0 || height <= 0)
            return;
        prepare_band_maps(line);
        if (plain_copies(low_map_) && plain_copies(high_map_) && is_nine_seven(bank_)) {
            const int nl = line.low_count(), nh = line.high_count(), pad = bank_.pad;
            const int extended = int(low_map_.size()); // both maps are this long
            float *low = scratch_.lines(), *high = low + extended + kPhaseSlack;
            std::fill(low + extended, low + extended + kPhaseSlack, 0.0f);
            std::fill(high + extended, high + extended + kPhaseSlack, 0.0f);
            float *even = scratch_.low(), *odd = scratch_.high();
            for (int y = y0; y < y0 + height; ++y) {
                float *r = row(y);
                extend_row(low_map_, r + line.low_start(), nl, low);
                extend_row(high_map_, r + line.high_start(), nh, high);
                synthesize_bands(bank_, low + pad, high + pad, nl, nh, even, odd);
                // A row of pixels is made while its samples are at hand, in the scratch row.
                float *out = bytes ? scratch_.row() : r + line.start;
                for (int j = 0; j < nh; ++j) {
                    out[2 * j] = even[j];
                    out[2 * j + 1] = odd[j];
                }
                if (nl > nh)
                    out[2 * nh] = even[nh];
                if (bytes)
                    to_bytes(out, size_t(line.n), bytes->scale, bytes->shift,
                             bytes->pixels + size_t(y) * bytes->stride + size_t(line.start));
            }
            return;
        }
        for (int r0 = y0; r0 < y0 + height; r0 += kRowLanes) {
            const int rh = std::min(kRowLanes, y0 + height - r0);
            gather_columns(low_map_, line.low_count(), line.low_start(), r0, rh, scratch_.low());
            gather_columns(high_map_, line.high_count(), line.high_start(), r0, rh, scratch_.high());
            synthesize_lines<kRowLanes>(bank_, PackedLines{scratch_.low()}, PackedLines{scratch_.high()}, line.n,
                                        scratch_.lines());
            scatter_columns(scratch_.lines(), line.n, line.start, r0, rh);
        }
        if (bytes)
            for (int y = y0; y < y0 + height; ++y)
                to_bytes(row(y) + line.start, size_t(line.n), bytes->scale, bytes->shift,
                         bytes->pixels + size_t(y) * bytes->stride + size_t(line.start));
    }

    void analyze_columns(const Line &line, int x0, int width)
    {
        if (line.n <= 0 || width <= 0)
            return;
        prepare_signal_map(line);
        const bool direct = plain_copies(signal_map_);
        row_pointers_.resize(signal_map_.size());
        for (int c0 = x0; c0 < x0 + width; c0 += kColumnLanes) {
            const int cw = std::min(kColumnLanes, x0 + width - c0);
            if (cw == kColumnLanes && direct) {
                // A full group is filtered where its rows lie, through a pointer per extended row.
                point_at_rows(signal_map_, line.start, c0, row_pointers_.data());
                analyze_lines<kColumnLanes>(bank_, LinePointers{row_pointers_.data()}, line.n, scratch_.low(),
                                            scratch_.high());
            } else {
                gather_rows(signal_map_, line.start, c0, cw, scratch_.lines());
                analyze_lines<kColumnLanes>(bank_, PackedLines{scratch_.lines()}, line.n, scratch_.low(),
                                            scratch_.high());
            }
            for (int k = 0; k < line.low_count(); ++k)
                copy_group(row(line.low_start() + k) + c0, scratch_.low() + k * kColumnLanes, cw);
            for (int k = 0; k < line.high_count(); ++k)
                copy_group(row(line.high_start() + k) + c0, scratch_.high() + k * kColumnLanes, cw);
        }
    }

    void analyze_rows(const Line &line, int y0, int height)
    {
        if (line.n <= 0 || height <= 0)
            return;
        prepare_signal_map(line);
        if (plain_copies(signal_map_) && prepare_phase_taps()) {
            const int nl = line.low_count(), nh = line.high_count();
            const int half = (int(signal_map_.size()) + 1) / 2;
            float *even = scratch_.lines(), *odd = even + half + kPhaseSlack;
            std::fill(even + half, even + half + kPhaseSlack, 0.0f);
            std::fill(odd + half, odd + half + kPhaseSlack, 0.0f);
            for (int y = y0; y < y0 + height; ++y) {
                // The row's samples are all in the phases: the bands go straight back into it.
                split_phases(row(y) + line.start, line.n, even, odd);
                analyze_phases(low_phase_taps_, high_phase_taps_, even, odd, nl, nh, row(y) + line.low_start(),
                               row(y) + line.high_start());
            }
            return;
        }
        for (int r0 = y0; r0 < y0 + height; r0 += kRowLanes) {
            const int rh = std::min(kRowLanes, y0 + height - r0);
            gather_columns(signal_map_, line.n, line.start, r0, rh, scratch_.lines());
            analyze_lines<kRowLanes>(bank_, PackedLines{scratch_.lines()}, line.n, scratch_.low(), scratch_.high());
            scatter_columns(scratch_.low(), line.low_count(), line.low_start(), r0, rh);
            scatter_columns(scratch_.high(), line.high_count(), line.high_start(), r0, rh);
        }
    }

private:
    float *row(int y) { return plane_ + size_t(y) * size_t(stride_); }

    void prepare_band_maps(const Line &line)
    {
        const BandExtensions e = band_extensions(bank_.even_length, line.n);
        // Both maps cover as many lines as the lowpass band, which the odd outputs may reach.
        extension_map(low_map_, line.low_count(), bank_.pad, line.low_count(), e.low_left, e.low_right);
        extension_map(high_map_, line.low_count(), bank_.pad, line.high_count(), e.high_left, e.high_right);
    }
    void prepare_signal_map(const Line &line)
    {
        extension_map(signal_map_, line.n, bank_.pad, line.n, Extension::WholeSymmetric, Extension::WholeSymmetric);
    }

    // The extended row's even and odd samples (extended sample i is the row's i - pad): the extensions
    // through the map, the row itself in two strided loops the compiler vectorizes.
    void split_phases(const float *src, int n, float *even, float *odd) const
    {
        const int pad = bank_.pad, total = int(signal_map_.size());
        // Stored through a branch: with shift checks on (-fsanitize=shift), GCC 12 lost some even-phase
        // stores written as ((i & 1) ? odd : even)[i >> 1] = ...
        auto extended = [&](int i) {
            const float v = src[signal_map_[size_t(i)].index];
            if (i & 1)
                odd[i >> 1] = v;
            else
                even[i >> 1] = v;
        };
        for (int i = 0; i < pad; ++i)
            extended(i);
        for (int i = pad + n; i < total; ++i)
            extended(i);
        // The row's samples 0, 2, 4, ... go to `first`, 1, 3, 5, ... to `second`: the even phase's and the
        // odd one's from extended sample pad on.
        float *first = (pad & 1) ? odd + (pad - 1) / 2 : even + pad / 2;
        float *second = (pad & 1) ? even + (pad + 1) / 2 : odd + pad / 2;
        int k = deinterleave(src, n / 2, first, second);
        for (; 2 * k < n; ++k) {
            first[k] = src[2 * k];
            if (2 * k + 1 < n)
                second[k] = src[2 * k + 1];
        }
    }

    // Output k reads extended sample 2k + pad + offset: phase (pad + offset) & 1, shift (pad + offset) >> 1.
    // False unless the filters are the usual 9 and 7 taps at consecutive offsets.
    bool prepare_phase_taps()
    {
        auto convert = [&](const std::vector<Tap> &taps, size_t count, std::vector<PhaseTap> &out) {
            out.clear();
            for (size_t i = 0; i < taps.size(); ++i)
                if (taps[i].offset != taps[0].offset + int(i))
                    return false;
            for (const Tap &t : taps)
                out.push_back({(bank_.pad + t.offset) & 1, (bank_.pad + t.offset) >> 1, t.coefficient});
            return taps.size() == count;
        };
        return convert(bank_.low_from_signal, 9, low_phase_taps_) && convert(bank_.high_from_signal, 7, high_phase_taps_);
    }

    // A band of `count` samples at src with its extensions, as one run of floats (plain copies only).
    void extend_row(const std::vector<Source> &map, const float *src, int count, float *dst) const
    {
        const int pad = bank_.pad, extended = int(map.size());
        for (int i = 0; i < pad; ++i)
            dst[i] = src[map[size_t(i)].index];
        std::memcpy(dst + pad, src, size_t(count) * sizeof(float));
        for (int i = pad + count; i < extended; ++i)
            dst[i] = src[map[size_t(i)].index];
    }

    // Extended lines that are all plain copies (no sign flip, no implicit zero) can be read in place.
    static bool plain_copies(const std::vector<Source> &map)
    {
        return std::all_of(map.begin(), map.end(), [](const Source &s) { return s.sign == 1.0f; });
    }
    void point_at_rows(const std::vector<Source> &map, int first_row, int c0, const float **rows)
    {
        for (size_t i = 0; i < map.size(); ++i)
            rows[i] = row(first_row + map[i].index) + c0;
    }

    // Extended lines along y: each line is cw floats of one row, padded with zeros to the lane count.
    void gather_rows(const std::vector<Source> &map, int first_row, int c0, int cw, float *lines)
    {
        for (size_t i = 0; i < map.size(); ++i) {
            float *dst = lines + i * kColumnLanes;
            const Source s = map[i];
            if (s.sign == 0.0f) {
                std::fill(dst, dst + kColumnLanes, 0.0f);
                continue;
            }
            const float *src = row(first_row + s.index) + c0;
            if (s.sign == 1.0f) {
                copy_group(dst, src, cw);
            } else {
                for (int l = 0; l < cw; ++l)
                    dst[l] = s.sign * src[l];
            }
            std::fill(dst + cw, dst + kColumnLanes, 0.0f);
        }
    }

    // Extended lines along x for rows r0 .. r0+rh-1 (transposed: one lane per row). `samples` is the
    // band's length: the lines between the extensions are plain copies, transposed four by four.
    void gather_columns(const std::vector<Source> &map, int samples, int first_column, int r0, int rh, float *lines)
    {
        const int pad = bank_.pad;
        const int count = int(map.size());
        const int inner_end = std::min(count, pad + samples);
        int l = 0;
#if defined(__SSE__)
        for (; l + 4 <= rh; l += 4) {
            const float *r[4] = {row(r0 + l) + first_column, row(r0 + l + 1) + first_column,
                                 row(r0 + l + 2) + first_column, row(r0 + l + 3) + first_column};
            int i = pad;
            for (; i + 4 <= inner_end; i += 4) {
                __m128 a = _mm_loadu_ps(r[0] + i - pad), b = _mm_loadu_ps(r[1] + i - pad);
                __m128 c = _mm_loadu_ps(r[2] + i - pad), d = _mm_loadu_ps(r[3] + i - pad);
                _MM_TRANSPOSE4_PS(a, b, c, d);
                _mm_storeu_ps(lines + i * kRowLanes + l, a);
                _mm_storeu_ps(lines + (i + 1) * kRowLanes + l, b);
                _mm_storeu_ps(lines + (i + 2) * kRowLanes + l, c);
                _mm_storeu_ps(lines + (i + 3) * kRowLanes + l, d);
            }
            for (int k = 0; k < 4; ++k)
                gather_edges(map, r[k], lines + l + k, pad, i, inner_end, count);
        }
#endif
        for (; l < rh; ++l)
            gather_edges(map, row(r0 + l) + first_column, lines + l, pad, pad, inner_end, count);
        for (l = rh; l < kRowLanes; ++l)
            for (int i = 0; i < count; ++i)
                lines[i * kRowLanes + l] = 0.0f;
    }

    // One row's extension lines and its inner samples from `from` on.
    static void gather_edges(const std::vector<Source> &map, const float *src, float *dst, int pad, int from,
                             int inner_end, int count)
    {
        auto extended = [&](int i) { // an empty band has no sample to read
            const Source &e = map[size_t(i)];
            return e.sign == 0.0f ? 0.0f : e.sign * src[e.index];
        };
        for (int i = 0; i < pad; ++i)
            dst[i * kRowLanes] = extended(i);
        for (int i = from; i < inner_end; ++i)
            dst[i * kRowLanes] = src[i - pad];
        for (int i = inner_end; i < count; ++i)
            dst[i * kRowLanes] = extended(i);
    }

    void scatter_columns(const float *lines, int count, int first_column, int r0, int rh)
    {
        int l = 0;
#if defined(__SSE__)
        for (; l + 4 <= rh; l += 4) {
            float *r[4] = {row(r0 + l) + first_column, row(r0 + l + 1) + first_column, row(r0 + l + 2) + first_column,
                           row(r0 + l + 3) + first_column};
            int m = 0;
            for (; m + 4 <= count; m += 4) {
                __m128 a = _mm_loadu_ps(lines + m * kRowLanes + l), b = _mm_loadu_ps(lines + (m + 1) * kRowLanes + l);
                __m128 c = _mm_loadu_ps(lines + (m + 2) * kRowLanes + l), d = _mm_loadu_ps(lines + (m + 3) * kRowLanes + l);
                _MM_TRANSPOSE4_PS(a, b, c, d);
                _mm_storeu_ps(r[0] + m, a);
                _mm_storeu_ps(r[1] + m, b);
                _mm_storeu_ps(r[2] + m, c);
                _mm_storeu_ps(r[3] + m, d);
            }
            for (int k = 0; k < 4; ++k)
                for (int j = m; j < count; ++j)
                    r[k][j] = lines[j * kRowLanes + l + k];
        }
#endif
        for (; l < rh; ++l) {
            float *dst = row(r0 + l) + first_column;
            for (int m = 0; m < count; ++m)
                dst[m] = lines[m * kRowLanes + l];
        }
    }

    const FilterBank &bank_;
    float *plane_;
    int stride_;
    WaveletScratch &scratch_;
    std::vector<Source> low_map_, high_map_, signal_map_;
    std::vector<const float *> row_pointers_;
    std::vector<PhaseTap> low_phase_taps_, high_phase_taps_;
};

void add_tap(std::vector<Tap> &taps, int offset, double coefficient)
{
    if (coefficient != 0.0)
        taps.push_back({offset, float(coefficient)});
}

int widest_offset(const FilterBank &bank)
{
    int pad = 0;
    for (const auto *taps : {&bank.even_from_low, &bank.even_from_high, &bank.odd_from_low, &bank.odd_from_high,
                             &bank.low_from_signal, &bank.high_from_signal})
        for (const Tap &t : *taps)
            pad = std::max(pad, std::abs(t.offset));
    return pad;
}

} // namespace

VectorUnit best_vector_unit() { return supported_unit(); }
VectorUnit active_vector_unit() { return unit(); }

bool use_vector_unit(VectorUnit wanted)
{
    if (int(wanted) > int(supported_unit()))
        return false;
    g_unit.store(wanted, std::memory_order_relaxed);
    return true;
}

bool make_filter_bank(const TransformTable &table, FilterBank &bank)
{
    bank = FilterBank{};
    const int low_length = int(table.lowpass.size()), high_length = int(table.highpass.size());
    if (low_length < 1 || high_length < 1 || low_length > kMaxFilterTaps || high_length > kMaxFilterTaps)
        return false;
    const int reach = kMaxFilterTaps;
    if ((low_length & 1) && (high_length & 1)) {
        const int a = (low_length - 1) / 2, b = (high_length - 1) / 2;
        auto h0 = [&](int k) { return std::abs(k) <= a ? table.lowpass[size_t(a + k)] : 0.0; };
        auto h1 = [&](int k) { return std::abs(k) <= b ? table.highpass[size_t(b + k)] : 0.0; };
        auto alternate = [](int k) { return (k & 1) ? -1.0 : 1.0; };
        // Synthesis lowpass from the analysis highpass and vice versa, with alternating signs.
        auto g0 = [&](int k) { return alternate(k) * h1(k); };
        auto g1 = [&](int k) { return alternate(k) * h0(k); };
        for (int j = -reach; j <= reach; ++j) {
            add_tap(bank.even_from_low, -j, g0(2 * j));
            add_tap(bank.even_from_high, -j, g1(2 * j - 1));
            add_tap(bank.odd_from_low, -j, g0(2 * j + 1));
            add_tap(bank.odd_from_high, -j, g1(2 * j));
        }
        for (int k = -a; k <= a; ++k)
            add_tap(bank.low_from_signal, k, h0(k));
        for (int k = -b; k <= b; ++k)
            add_tap(bank.high_from_signal, k + 1, h1(k));
    } else if (!(low_length & 1) && low_length == high_length) {
        const int c = low_length / 2;
        std::vector<double> g0(static_cast<size_t>(low_length)), g1(static_cast<size_t>(low_length));
        for (int i = 0; i < c; ++i) {
            const double s0 = table.lowpass[size_t(c + i)], s1 = table.highpass[size_t(c + i)];
            g1[size_t(c + i)] = (i & 1) ? -s0 : s0;
            g1[size_t(c - 1 - i)] = -g1[size_t(c + i)];
            g0[size_t(c + i)] = (i & 1) ? s1 : -s1;
            g0[size_t(c - 1 - i)] = g0[size_t(c + i)];
        }
        auto at = [&](const std::vector<double> &g, int index) {
            return index >= 0 && index < low_length ? g[size_t(index)] : 0.0;
        };
        for (int j = -reach; j <= reach; ++j) {
            add_tap(bank.even_from_low, -j, at(g0, 2 * j + c - 1));
            add_tap(bank.even_from_high, -j, at(g1, 2 * j + c - 1));
            add_tap(bank.odd_from_low, -j, at(g0, 2 * j + c));
            add_tap(bank.odd_from_high, -j, at(g1, 2 * j + c));
        }
        bank.even_length = true;
    } else {
        return false;
    }
    bank.pad = widest_offset(bank);
    return true;
}

float *allocate_plane(size_t count)
{
    const size_t bytes = count * sizeof(float);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHugePage = size_t(2) << 20;
    if (bytes >= 4 * kHugePage) {
        void *p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
        if (p)
            madvise(p, bytes, MADV_HUGEPAGE); // only a hint; failure changes nothing
        return static_cast<float *>(p);
    }
#endif
    return static_cast<float *>(std::malloc(bytes ? bytes : sizeof(float)));
}

bool WaveletScratch::reserve(int longest_line, int pad)
{
    try {
        const size_t band = size_t((longest_line + 1) / 2 + 2 * pad + 1) * kMaxLanes;
        const size_t lines = size_t(longest_line + 2 * pad + 1) * kMaxLanes;
        low_.assign(band, 0.0f);
        high_.assign(band, 0.0f);
        lines_.assign(lines, 0.0f);
        row_.assign(size_t(longest_line) + 1, 0.0f);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

namespace {

// Written so that a NaN from absurd table values becomes 0 rather than an invalid conversion.
inline uint8_t to_byte(float sample, float scale, float shift)
{
    const float v = std::min(255.0f, std::max(0.0f, sample * scale + shift + 0.5f));
    return uint8_t(int32_t(v));
}

// to_byte on sixteen samples at a time, with the same operations (the compiler splits the vectors into
// the registers the instruction set has).
typedef int32_t Int16 __attribute__((vector_size(64)));
typedef uint8_t Byte16 __attribute__((vector_size(16)));

ARCVANE_WSQ_INLINE void to_bytes_any(const float *samples, size_t count, float scale, float shift, uint8_t *pixels)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        Vec16 x;
        std::memcpy(&x, samples + i, sizeof x);
        const Vec16 t = x * scale + shift + 0.5f;
        const Vec16 m = Vec16{} < t ? t : Vec16{};                   // std::max(0, t)
        const Vec16 v = m < Vec16{} + 255.0f ? m : Vec16{} + 255.0f; // std::min(255, m)
        const Byte16 b = __builtin_convertvector(__builtin_convertvector(v, Int16), Byte16);
        std::memcpy(pixels + i, &b, sizeof b);
    }
    for (; i < count; ++i)
        pixels[i] = to_byte(samples[i], scale, shift);
}

void to_bytes_baseline(const float *samples, size_t count, float scale, float shift, uint8_t *pixels)
{
    to_bytes_any(samples, count, scale, shift, pixels);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void to_bytes_avx2(const float *samples, size_t count, float scale, float shift,
                                                   uint8_t *pixels)
{
    to_bytes_any(samples, count, scale, shift, pixels);
}
__attribute__((target("avx512f"))) void to_bytes_avx512(const float *samples, size_t count, float scale, float shift,
                                                        uint8_t *pixels)
{
    to_bytes_any(samples, count, scale, shift, pixels);
}
#endif

} // namespace

void to_bytes(const float *samples, size_t count, float scale, float shift, uint8_t *pixels)
{
#if defined(__x86_64__) && defined(__GNUC__)
    switch (unit()) {
    case VectorUnit::Avx512: return to_bytes_avx512(samples, count, scale, shift, pixels);
    case VectorUnit::Avx2: return to_bytes_avx2(samples, count, scale, shift, pixels);
    case VectorUnit::Baseline: break;
    }
#endif
    to_bytes_baseline(samples, count, scale, shift, pixels);
}

void synthesize(const FilterBank &bank, const SubbandLayout &layout, float *plane, int stride, WaveletScratch &scratch,
                const ByteOutput *bytes)
{
    Filter filter(bank, plane, stride, scratch);
    for (int s = kSplits - 1; s >= 0; --s) {
        const Split &split = layout.splits[size_t(s)];
        const Rect &r = split.region;
        filter.synthesize_columns({r.y, r.height, split.invert_y}, r.x, r.width);
        filter.synthesize_rows({r.x, r.width, split.invert_x}, r.y, r.height, s == 0 ? bytes : nullptr);
    }
}

namespace {

// Where the two threads of a synthesis meet between passes. A pass over a small region takes
// microseconds, while waking a sleeping thread can take far longer (on a virtual machine especially),
// so the first to arrive spins for a while before it sleeps.
class PairBarrier {
public:
    // Spinning only pays while the other thread runs on another CPU: with a single CPU to share it
    // would only keep the other from running (a decode on two threads then took ten times as long).
    explicit PairBarrier(bool spin) : spins_(spin ? kSpins : 0) {}

    void arrive_and_wait()
    {
        const unsigned phase = phase_.load(std::memory_order_acquire);
        if (waiting_.exchange(true, std::memory_order_acq_rel)) {
            waiting_.store(false, std::memory_order_relaxed);
            phase_.store(phase + 1, std::memory_order_release);
            phase_.notify_one();
            return;
        }
        for (int spin = 0; phase_.load(std::memory_order_acquire) == phase; ++spin) {
            if (spin < spins_)
                pause();
            else
                phase_.wait(phase, std::memory_order_acquire);
        }
    }

private:
    static constexpr int kSpins = 1 << 14;
    static void pause()
    {
#if defined(__SSE__)
        _mm_pause();
#endif
    }
    const int spins_;
    std::atomic<bool> waiting_{false};
    std::atomic<unsigned> phase_{0};
};

// Whether this thread may run on more than one CPU.
bool several_cpus()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set) > 1;
#endif
    return true;
}

} // namespace

bool synthesize_on_two_threads(const FilterBank &bank, const SubbandLayout &layout, float *plane, int stride,
                               WaveletScratch &scratch, WaveletScratch &second_scratch, const ByteOutput *bytes)
{
    // Every column and every row is filtered the same way whichever thread takes it, so the result does
    // not depend on the split. Small regions stay on one thread: waking the other would cost more.
    // A thread that runs out of memory goes on meeting the other at every pass, doing nothing.
    constexpr long long kSmallRegion = 128 * 128;
    PairBarrier sync(several_cpus());
    std::atomic<bool> failed{false};
    auto work = [&](int part, WaveletScratch &own) {
        Filter filter(bank, plane, stride, own);
        auto guarded = [&](auto &&pass) {
            if (failed.load(std::memory_order_relaxed))
                return;
            try {
                pass();
            } catch (const std::bad_alloc &) {
                failed = true;
            }
        };
        for (int s = kSplits - 1; s >= 0; --s) {
            const Split &split = layout.splits[size_t(s)];
            const Rect &r = split.region;
            const bool shared = r.area() >= kSmallRegion;
            if (shared || part == 0) {
                // Column groups keep whole cache lines; rows are split in halves.
                const int half = (r.width / 2 + kColumnLanes - 1) / kColumnLanes * kColumnLanes;
                const int cut_x = shared ? std::min(r.width, half) : r.width;
                const int x0 = part == 0 ? 0 : cut_x, x1 = part == 0 ? cut_x : r.width;
                guarded([&] { filter.synthesize_columns({r.y, r.height, split.invert_y}, r.x + x0, x1 - x0); });
            }
            sync.arrive_and_wait();
            if (shared || part == 0) {
                const int cut_y = shared ? r.height / 2 : r.height;
                const int y0 = part == 0 ? 0 : cut_y, y1 = part == 0 ? cut_y : r.height;
                guarded([&] {
                    filter.synthesize_rows({r.x, r.width, split.invert_x}, r.y + y0, y1 - y0, s == 0 ? bytes : nullptr);
                });
            }
            sync.arrive_and_wait();
        }
    };
    std::thread helper;
    try {
        helper = std::thread([&] { work(1, second_scratch); });
    } catch (const std::system_error &) {
        synthesize(bank, layout, plane, stride, scratch, bytes); // no thread to be had: the same result on one
        return true;
    }
    work(0, scratch);
    helper.join();
    return !failed;
}

void analyze(const FilterBank &bank, const SubbandLayout &layout, float *plane, int stride, WaveletScratch &scratch)
{
    Filter filter(bank, plane, stride, scratch);
    for (const Split &split : layout.splits) {
        const Rect &r = split.region;
        filter.analyze_rows({r.x, r.width, split.invert_x}, r.y, r.height);
        filter.analyze_columns({r.y, r.height, split.invert_y}, r.x, r.width);
    }
}

} // namespace arcvane::wsq
