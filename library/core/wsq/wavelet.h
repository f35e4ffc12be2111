// The two-dimensional wavelet transform over a float coefficient plane: analysis (encoder) with the
// 9/7 filters and synthesis (decoder) with whatever filters a stream's transform table gives.
//
// Lines are filtered several at a time: a group of kLanes rows or columns is copied, with the
// symmetric extension of each band already applied, into small scratch buffers where every "line"
// sample is a short vector of kLanes floats. The filter loops then run over those vectors without
// any branches at the borders, and the compiler turns them into SIMD code.
#ifndef ARCVANE_WSQ_WAVELET_H
#define ARCVANE_WSQ_WAVELET_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "subbands.h"
#include "tables.h"

namespace arcvane::wsq {

struct Tap {
    int offset;  // relative line index
    float coefficient;
};

// How a band continues beyond one of its ends.
enum class Extension : unsigned char {
    WholeSymmetric,     // mirrored about the end sample
    HalfSymmetric,      // mirrored with the end sample repeated
    HalfAntisymmetric,  // like HalfSymmetric with the sign flipped
    ZeroAntisymmetric,  // an implicit zero just past the end, sign-flipped mirror about it
};

struct FilterBank {
    bool even_length = false;
    int pad = 0; // extension lines each band needs on either side
    // Synthesis: x[2p] and x[2p+1] from low[p + offset] and high[p + offset].
    std::vector<Tap> even_from_low, even_from_high, odd_from_low, odd_from_high;
    // Analysis: low[n] from x[2n + offset], high[n] from x[2n + offset].
    std::vector<Tap> low_from_signal, high_from_signal;
};

// False when the table's filters are unusable.
bool make_filter_bank(const TransformTable &table, FilterBank &bank);

// The instruction sets the filter loops are compiled for. Each does the same multiplications and
// additions in the same order per sample, so all give the same bits; the best the processor has is used.
enum class VectorUnit { Baseline, Avx2, Avx512 };
VectorUnit best_vector_unit();
VectorUnit active_vector_unit();
// Makes the filters use `unit` from now on (tests compare the units); false when the processor lacks it.
bool use_vector_unit(VectorUnit unit);

// Scratch space sized for the largest line of an image, reused by every split.
class WaveletScratch {
public:
    bool reserve(int longest_line, int pad);
    float *low() { return low_.data(); }
    float *high() { return high_.data(); }
    float *lines() { return lines_.data(); }
    float *row() { return row_.data(); } // one line of samples

private:
    std::vector<float> low_, high_, lines_, row_;
};

// A coefficient plane of `count` floats (uninitialised, released with free). Large planes ask the
// kernel for huge pages: the transform walks them column-wise, which otherwise costs a TLB miss per row.
float *allocate_plane(size_t count);

// Where a synthesis may put its result as 8-bit pixels, stride bytes a row: each sample v becomes
// v * scale + shift, rounded and clamped to 0..255 (a NaN becomes 0).
struct ByteOutput {
    uint8_t *pixels;
    size_t stride;
    float scale, shift;
};
// Converts count samples to pixels as ByteOutput says.
void to_bytes(const float *samples, size_t count, float scale, float shift, uint8_t *pixels);

// Undoes the splits of `layout` in reverse order on a width-wide plane. With `bytes`, the result goes
// there as pixels (converted row by row as the last pass makes them) and the plane is left incomplete.
void synthesize(const FilterBank &bank, const SubbandLayout &layout, float *plane, int stride, WaveletScratch &scratch,
                const ByteOutput *bytes = nullptr);
// The same on two threads, each with its own scratch space; false when memory ran out (the result is then
// incomplete).
bool synthesize_on_two_threads(const FilterBank &bank, const SubbandLayout &layout, float *plane, int stride,
                               WaveletScratch &scratch, WaveletScratch &second_scratch,
                               const ByteOutput *bytes = nullptr);
// Applies the splits of `layout` in order (odd-length filters only).
void analyze(const FilterBank &bank, const SubbandLayout &layout, float *plane, int stride, WaveletScratch &scratch);

} // namespace arcvane::wsq

#endif
