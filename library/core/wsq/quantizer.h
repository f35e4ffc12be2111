// Scalar quantization of the subbands: per-subband variances, bin widths from the target bit rate,
// and the dead-zone quantizer itself.
#ifndef ARCVANE_WSQ_QUANTIZER_H
#define ARCVANE_WSQ_QUANTIZER_H

#include <array>
#include <cmath>
#include <cstdint>

#include "subbands.h"

namespace arcvane::wsq {

using SubbandValues = std::array<double, kSubbands>;

// Variances of subbands 0..59: over a central window of each subband, or over the whole subbands
// when the four lowest windows hold little energy.
SubbandValues subband_variances(const float *plane, int stride, const SubbandLayout &layout);

// Bin widths (0 = subband not coded) that spend about `bitrate` bits per pixel.
SubbandValues bin_widths(const SubbandValues &variances, double bitrate);

inline constexpr double kZeroBinRatio = 1.2;
inline constexpr double kBinCenter = 0.44;

// Quantizer index of one coefficient, given 1 / bin width and half the zero-bin width. Conversion to
// integer truncates toward zero, which is floor above the zero bin and ceil below it.
// Written without branches so that loops over it vectorize: with s the side of the zero bin a lies on
// (-1, 0 or 1), (a - s z/2) / q + s; inside the zero bin |a| / q is at most 0.6 and truncates to 0.
inline int32_t quantize(float a, float inverse_q, float half_zero)
{
    const int32_t side = int32_t(a > half_zero) - int32_t(a < -half_zero);
    return int32_t((a - float(side) * half_zero) * inverse_q) + side;
}

} // namespace arcvane::wsq

#endif
