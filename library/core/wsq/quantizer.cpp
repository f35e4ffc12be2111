#include "quantizer.h"

#include <cmath>

namespace arcvane::wsq {

namespace {

double variance(const float *plane, int stride, int x0, int y0, int width, int height)
{
    const long long n = (long long)width * height;
    if (n < 2)
        return 0.0;
    double sum = 0.0, squares = 0.0;
    for (int y = 0; y < height; ++y) {
        const float *row = plane + size_t(y0 + y) * size_t(stride) + x0;
        for (int x = 0; x < width; ++x) {
            const double a = row[x];
            sum += a;
            squares += a * a;
        }
    }
    return (squares - sum * sum / double(n)) / double(n - 1);
}

// Subbands of a few coefficients (only in pictures under 128 pixels wide or high) carry the picture's
// coarse content in their mean; a variance about that mean would drop them, so their spread is
// measured about zero instead.
constexpr long long kSmallSubband = 16;

double mean_square(const float *plane, int stride, const Rect &r)
{
    double squares = 0.0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const double a = plane[size_t(r.y + y) * size_t(stride) + size_t(r.x + x)];
            squares += a * a;
        }
    return r.area() > 0 ? squares / double(r.area()) : 0.0;
}

double whole_variance(const float *plane, int stride, const Rect &r)
{
    if (r.area() < kSmallSubband)
        return mean_square(plane, stride, r);
    return variance(plane, stride, r.x, r.y, r.width, r.height);
}

double windowed_variance(const float *plane, int stride, const Rect &r)
{
    if (r.area() < kSmallSubband)
        return mean_square(plane, stride, r);
    return variance(plane, stride, r.x + r.width / 8, r.y + 9 * r.height / 32, 3 * r.width / 4, 7 * r.height / 16);
}

// Relative weights of the highest subbands in the bit allocation.
double weight(int k)
{
    static constexpr double kHigh[8] = {1.32, 1.08, 1.42, 1.08, 1.32, 1.42, 1.08, 1.08};
    return k >= 52 ? kHigh[k - 52] : 1.0;
}

// Fraction of the image area a subband covers.
double area_fraction(int k)
{
    if (k < 4)
        return 1.0 / 1024;
    if (k < 51)
        return 1.0 / 256;
    return 1.0 / 16;
}

} // namespace

SubbandValues subband_variances(const float *plane, int stride, const SubbandLayout &layout)
{
    SubbandValues v{};
    double lowest = 0.0;
    for (int k = 0; k < 4; ++k)
        lowest += v[size_t(k)] = windowed_variance(plane, stride, layout.subbands[size_t(k)]);
    const bool whole = lowest < 20000.0;
    for (int k = whole ? 0 : 4; k < kCodedSubbands; ++k) {
        const Rect &r = layout.subbands[size_t(k)];
        v[size_t(k)] = whole ? whole_variance(plane, stride, r) : windowed_variance(plane, stride, r);
    }
    return v;
}

SubbandValues bin_widths(const SubbandValues &variances, double bitrate)
{
    SubbandValues relative{}, sigma{};
    std::array<bool, kSubbands> initial{}, active{};
    for (int k = 0; k < kCodedSubbands; ++k) {
        const double v = variances[size_t(k)];
        if (!(v >= 1.01))
            continue;
        initial[size_t(k)] = active[size_t(k)] = true;
        sigma[size_t(k)] = std::sqrt(v);
        relative[size_t(k)] = k < 4 ? 1.0 : 10.0 / (weight(k) * std::log(v));
    }

    // Subbands whose model rate would not be positive leave the allocation, which changes the rate of
    // the others; repeat until the set is stable. Worked in logarithms so nothing overflows.
    double log_q = 0.0;
    bool have_q = false;
    for (int round = 0; round < kSubbands; ++round) {
        double s = 0.0, log_p = 0.0;
        for (int k = 0; k < kCodedSubbands; ++k)
            if (active[size_t(k)]) {
                s += area_fraction(k);
                log_p += area_fraction(k) * std::log(sigma[size_t(k)] / relative[size_t(k)]);
            }
        if (s == 0.0)
            break;
        log_q = (bitrate / s - 1.0) * std::log(2.0) - std::log(2.5) - log_p / s;
        have_q = true;
        bool removed = false;
        for (int k = 0; k < kCodedSubbands; ++k)
            if (active[size_t(k)] && std::log(relative[size_t(k)]) - log_q >= std::log(5.0 * sigma[size_t(k)])) {
                active[size_t(k)] = false;
                removed = true;
            }
        if (!removed)
            break;
    }

    SubbandValues q{};
    if (!have_q)
        return q;
    for (int k = 0; k < kCodedSubbands; ++k)
        if (initial[size_t(k)])
            q[size_t(k)] = std::exp(std::log(relative[size_t(k)]) - log_q);
    return q;
}

} // namespace arcvane::wsq
