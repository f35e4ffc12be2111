// The codec's building blocks on their own: the wavelet transform's perfect reconstruction over the
// whole subband tree, Huffman tables, and restart markers inside block data.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/wsq/entropy.h"
#include "core/wsq/huffman.h"
#include "core/wsq/subbands.h"
#include "core/wsq/tables.h"
#include "core/wsq/wavelet.h"

using namespace arcvane::wsq;

TEST(WsqTransform, SynthesisUndoesAnalysisForEverySize)
{
    FilterBank bank;
    ASSERT_TRUE(make_filter_bank(standard_transform_table(), bank));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-128.0f, 128.0f);
    for (int width = 1; width <= 40; ++width) {
        for (int height : {1, 2, 3, 7, 16, 33, 81}) {
            std::vector<float> plane(size_t(width) * size_t(height));
            for (float &v : plane)
                v = value(random);
            const std::vector<float> original = plane;
            const SubbandLayout layout = subband_layout(width, height);
            WaveletScratch scratch;
            ASSERT_TRUE(scratch.reserve(std::max(width, height), bank.pad));
            analyze(bank, layout, plane.data(), width, scratch);
            synthesize(bank, layout, plane.data(), width, scratch);
            float worst = 0;
            for (size_t i = 0; i < plane.size(); ++i)
                worst = std::max(worst, std::fabs(plane[i] - original[i]));
            EXPECT_LT(worst, 0.01f) << width << "x" << height;
        }
    }
}
