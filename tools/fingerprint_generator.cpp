#include "fingerprint_generator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace arcvane::tools {

namespace {

uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    double uniform(double lo, double hi) { return lo + (hi - lo) * double(mix(state_++) >> 11) * 0x1.0p-53; }

private:
    uint64_t state_;
};

// A value in [0, 1) that depends only on the seed and the position.
double noise(uint64_t seed, int x, int y)
{
    return double(mix(seed ^ mix(uint64_t(uint32_t(x)) << 32 | uint32_t(y))) >> 11) * 0x1.0p-53;
}

// std::sqrt of a complex number with the same branch, without its special-case handling.
std::complex<double> principal_sqrt(std::complex<double> z)
{
    const double r = std::sqrt(z.real() * z.real() + z.imag() * z.imag());
    const double re = std::sqrt(std::max(0.0, (r + z.real()) * 0.5));
    const double im = std::sqrt(std::max(0.0, (r - z.real()) * 0.5));
    return {re, std::signbit(z.imag()) ? -im : im};
}

} // namespace

std::vector<uint8_t> generate_fingerprint(int width, int height, uint64_t seed)
{
    if (width < 1 || height < 1)
        return {};
    using Complex = std::complex<double>;
    Random random(seed);
    const double size = std::min(width, height);
    const double core_x = width * random.uniform(0.42, 0.58), core_y = height * random.uniform(0.32, 0.45);
    const double delta_distance = std::max(4.0, size * random.uniform(0.30, 0.40));
    const double angle = random.uniform(0.25, 0.6) * (random.uniform(0, 1) < 0.5 ? -1 : 1);
    // A gentle warp keeps the ridges from looking drawn with a compass.
    const double warp = size * 0.012, warp_phase_x = random.uniform(0, 6.3), warp_phase_y = random.uniform(0, 6.3);
    const double period = random.uniform(8.5, 10.0); // pixels between ridges at 500 ppi
    const double centre_x = width * 0.5, centre_y = height * random.uniform(0.48, 0.55);
    const double radius_x = width * random.uniform(0.40, 0.46), radius_y = height * random.uniform(0.44, 0.49);
    const Complex rotation = std::polar(1.0, -angle);

    // Ridges are level lines of Im F with F' = sqrt((z - delta) / (z - core)): orientation turns by
    // half a turn around the core and against it around the delta. Core at 0, delta straight below.
    // With the core-delta line vertical, Im F only changes sign (about the offset `mirror`) across
    // the branch cuts, and the even cosine hides them.
    const Complex delta(0.0, delta_distance);
    const double mirror = -delta_distance * std::log(delta_distance) / 2.0;
    const double to_radians = 2.0 * std::numbers::pi / period;

    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double wx = x + warp * std::sin(y * 0.027 + warp_phase_x);
            const double wy = y + warp * std::sin(x * 0.023 + warp_phase_y);
            const Complex z = rotation * Complex(wx - core_x, wy - core_y);
            const Complex s1 = principal_sqrt(z), s2 = principal_sqrt(z - delta);
            // Im((core - delta) ln w) = -delta_distance ln|w| because core - delta is imaginary.
            const Complex w = s1 + s2;
            const double level = (s1 * s2).imag() - 0.5 * delta_distance * std::log(std::norm(w) + 1e-300);
            const double ridge = 0.5 + 0.5 * std::cos((level - mirror) * to_radians);

            const double ex = (x - centre_x) / radius_x, ey = (y - centre_y) / radius_y;
            const double finger = std::clamp((1.0 - (ex * ex + ey * ey)) / 0.12, 0.0, 1.0);
            double gray = 218.0 - finger * 165.0 * ridge;
            // Pores: small bright spots on the ridges; plus a little sensor noise everywhere.
            if (ridge > 0.75 && noise(seed, x / 2, y / 2) < 0.03)
                gray += finger * 70.0;
            gray += (noise(seed + 1, x, y) - 0.5) * 18.0;
            pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::clamp(gray + 0.5, 0.0, 255.0));
        }
    }
    return pixels;
}

} // namespace arcvane::tools
