// Synthetic fingerprints for samples, tests and benchmarks: ridges at about 500 ppi that flow around
// a core and a delta, on an elliptical finger area, with pore-like noise. The same seed and size
// always give the same picture.
#ifndef ARCVANE_FINGERPRINT_GENERATOR_H
#define ARCVANE_FINGERPRINT_GENERATOR_H

#include <cstdint>
#include <vector>

namespace arcvane::tools {

// width x height gray pixels, rows top first; empty when a size is below 1.
std::vector<uint8_t> generate_fingerprint(int width, int height, uint64_t seed);

} // namespace arcvane::tools

#endif
