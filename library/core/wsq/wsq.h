// The WSQ codec's boundary: what the rest of the library uses of it. All operations return 0 for
// success or a negative status; blocks they hand out come from malloc and belong to the caller.
#ifndef ARCVANE_WSQ_H
#define ARCVANE_WSQ_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace arcvane::wsq {

inline constexpr uint16_t kSOI = 0xFFA0, kEOI = 0xFFA1, kSOF = 0xFFA2, kSOB = 0xFFA3, kDTT = 0xFFA4,
                          kDQT = 0xFFA5, kDHT = 0xFFA6, kDRT = 0xFFA7, kCOM = 0xFFA8;
inline constexpr int kEncoderNumber = 2;
inline constexpr int kImplementationNumber = 52861;

} // namespace arcvane::wsq

#endif
