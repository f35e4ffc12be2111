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

namespace {

// Even-length (8-tap) filter pair that streams may carry instead of the 9/7 pair.
const double kEvenLow[8] = {0.07565691101399093, -0.12335584105275092, -0.09789296778409587, 0.85269867900940344,
                            0.85269867900940344, -0.09789296778409587, -0.12335584105275092, 0.07565691101399093};
const double kEvenHigh[8] = {0.03226944131446922, -0.05261415011924844, -0.18870142780632693, 0.60328894481393847,
                             -0.60328894481393847, 0.18870142780632693, 0.05261415011924844, -0.03226944131446922};

// Straightforward analysis of one line with the even filters: edge samples repeated at both ends,
// outputs centred between samples 2n and 2n+1.
void analyze_even_line(std::vector<double> &x, bool invert)
{
    const int n = int(x.size());
    auto at = [&](int i) {
        while (i < 0 || i >= n)
            i = i < 0 ? -1 - i : 2 * n - 1 - i;
        return x[size_t(i)];
    };
    std::vector<double> low, high;
    for (int k = 0; k < (n + 1) / 2; ++k) {
        double s = 0;
        for (int i = 0; i < 8; ++i)
            s += kEvenLow[i] * at(2 * k + 4 - i);
        low.push_back(s);
    }
    for (int k = 0; k < n / 2; ++k) {
        double s = 0;
        for (int i = 0; i < 8; ++i)
            s += kEvenHigh[i] * at(2 * k + 4 - i);
        high.push_back(s);
    }
    x = invert ? high : low;
    x.insert(x.end(), invert ? low.begin() : high.begin(), invert ? low.end() : high.end());
}

} // namespace

TEST(WsqTransform, SynthesisHandlesEvenLengthFilters)
{
    TransformTable table;
    table.lowpass.assign(std::begin(kEvenLow), std::end(kEvenLow));
    table.highpass.assign(std::begin(kEvenHigh), std::end(kEvenHigh));
    FilterBank bank;
    ASSERT_TRUE(make_filter_bank(table, bank));
    std::mt19937 random(9);
    std::uniform_real_distribution<double> value(-128.0, 128.0);
    for (const auto &[width, height] : {std::pair{96, 101}, std::pair{101, 128}, std::pair{128, 97}}) {
        std::vector<double> original(size_t(width) * size_t(height));
        for (double &v : original)
            v = value(random);
        std::vector<double> coefficients = original;
        const SubbandLayout layout = subband_layout(width, height);
        auto at = [&](int x, int y) -> double & { return coefficients[size_t(y) * size_t(width) + size_t(x)]; };
        for (const Split &split : layout.splits) {
            const Rect &r = split.region;
            std::vector<double> line;
            for (int y = r.y; y < r.y + r.height; ++y) {
                line.clear();
                for (int x = r.x; x < r.x + r.width; ++x)
                    line.push_back(at(x, y));
                analyze_even_line(line, split.invert_x);
                for (int x = r.x; x < r.x + r.width; ++x)
                    at(x, y) = line[size_t(x - r.x)];
            }
            for (int x = r.x; x < r.x + r.width; ++x) {
                line.clear();
                for (int y = r.y; y < r.y + r.height; ++y)
                    line.push_back(at(x, y));
                analyze_even_line(line, split.invert_y);
                for (int y = r.y; y < r.y + r.height; ++y)
                    at(x, y) = line[size_t(y - r.y)];
            }
        }
        std::vector<float> plane(coefficients.begin(), coefficients.end());
        WaveletScratch scratch;
        ASSERT_TRUE(scratch.reserve(std::max(width, height), bank.pad));
        synthesize(bank, layout, plane.data(), width, scratch);
        double worst = 0;
        for (size_t i = 0; i < plane.size(); ++i)
            worst = std::max(worst, std::fabs(double(plane[i]) - original[i]));
        EXPECT_LT(worst, 0.01) << width << "x" << height;
    }
}

TEST(WsqHuffman, LimitsCodesTo16BitsAndRejectsImpossibleTables)
{
    // Frequencies 1, 2, 4, ... would give codes up to 22 bits long.
    std::array<uint32_t, 256> frequencies{};
    for (int i = 0; i < 22; ++i)
        frequencies[size_t(1 + i)] = 1u << i;
    const HuffmanSpec spec = build_huffman_spec(frequencies);
    EXPECT_EQ(spec.values.size(), 22u);
    HuffmanDecoder decoder;
    EXPECT_EQ(decoder.build(spec), kOk);
    const HuffmanCodes codes = assign_codes(spec);
    for (int i = 0; i < 22; ++i) {
        const int length = codes.length[size_t(1 + i)];
        ASSERT_GE(length, 1);
        ASSERT_LE(length, 16);
        EXPECT_NE(codes.code[size_t(1 + i)], (1u << length) - 1) << "no code is all 1-bits";
    }

    HuffmanSpec oversubscribed;
    oversubscribed.counts[0] = 3; // three 1-bit codes
    oversubscribed.values = {1, 2, 3};
    EXPECT_NE(decoder.build(oversubscribed), kOk);
}

TEST(WsqEntropy, RestartMarkersInsideBlockDataAreSkipped)
{
    std::vector<int32_t> values;
    for (int i = 0; i < 400; ++i)
        values.push_back(i % 7 == 0 ? (i % 3) - 1 + i : 0);
    std::array<uint32_t, 256> frequencies{};
    for (size_t half = 0; half < 2; ++half) // runs end at the restart marker
        for_each_symbol(values.data() + half * 200, 200, [&](int s, uint32_t, int) { ++frequencies[size_t(s)]; });
    const HuffmanSpec spec = build_huffman_spec(frequencies);
    const HuffmanCodes codes = assign_codes(spec);

    // Two halves, each padded to a byte, with a restart marker between them.
    std::vector<uint8_t> data;
    for (size_t half = 0; half < 2; ++half) {
        BitWriter bits(data);
        for_each_symbol(values.data() + half * 200, 200, [&](int s, uint32_t extra, int extra_bits) {
            bits.put(codes.code[size_t(s)], codes.length[size_t(s)]);
            if (extra_bits)
                bits.put(extra, extra_bits);
        });
        bits.finish();
        data.insert(data.end(), {0xFF, uint8_t(half == 0 ? 0xB0 : 0xA1)});
    }

    HuffmanDecoder decoder;
    ASSERT_EQ(decoder.build(spec), kOk);
    std::vector<int16_t> decoded(values.size());
    size_t position = 0;
    const uint8_t *next = nullptr;
    ASSERT_EQ(decode_block_data(decoder, data.data(), data.data() + data.size(), decoded.data(), decoded.size(),
                                position, next),
              kOk);
    EXPECT_EQ(next, data.data() + data.size() - 2); // stopped at the end-of-image marker
    EXPECT_EQ(position, values.size());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(decoded[i], values[i]) << i;
}
