// The fixed decomposition tree: 20 two-dimensional splits that cut an image into 64 subbands, and the
// position of every subband inside the coefficient plane.
#ifndef ARCVANE_WSQ_SUBBANDS_H
#define ARCVANE_WSQ_SUBBANDS_H

#include <array>

#include "tables.h"

namespace arcvane::wsq {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    long long area() const { return (long long)width * height; }
};

// One split of `region`: rows are filtered first, then columns. An inverted direction puts the
// highpass half first (left or top).
struct Split {
    Rect region;
    bool invert_x = false, invert_y = false;
};

inline constexpr int kSplits = 20;

struct SubbandLayout {
    std::array<Split, kSplits> splits; // in analysis order; synthesis runs them backwards
    std::array<Rect, kSubbands> subbands;
};

SubbandLayout subband_layout(int width, int height);

// The three blocks of the stream: subbands [first, last].
struct BlockRange {
    int first, last;
};
inline constexpr std::array<BlockRange, 3> kBlocks{{{0, 18}, {19, 51}, {52, 59}}};

} // namespace arcvane::wsq

#endif
