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
inline int32_t quantize(float a, float inverse_q, float half_zero)
{
    if (a > half_zero)
        return int32_t((a - half_zero) * inverse_q) + 1;
    if (a < -half_zero)
        return int32_t((a + half_zero) * inverse_q) - 1;
    return 0;
}

} // namespace arcvane::wsq

#endif
