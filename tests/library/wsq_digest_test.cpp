// The codec's exact output, bit for bit: digests of decoded pixels, encoded streams and raw transform
// planes, fixed when the codec was first made fast. Any change of the order of the floating-point
// operations (a fused multiply-add, a reordered sum, another border rule) moves one of them. Every
// instruction set the processor offers is tried, since each has its own filter loops.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/wsq/decoder.h"
#include "core/wsq/encoder.h"
#include "core/wsq/subbands.h"
#include "core/wsq/tables.h"
#include "core/wsq/wavelet.h"
#include "core/wsq/wsq.h"
#include "fingerprint_generator.h"
#include "test_support.h"

namespace {

uint64_t fnv1a(const void *data, size_t size, uint64_t h = 14695981039346656037ull)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::string hex(uint64_t v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The digest of a stream's decoded pixels ("failed" when it does not decode), on one or two threads.
std::string decoded_digest(const std::vector<uint8_t> &stream, int threads = 1)
{
    arcvane::wsq::DecodeLimits limits;
    limits.threads = threads;
    arcvane::wsq::DecodedImage image;
    if (arcvane::wsq::decode(stream.data(), stream.size(), limits, image) != arcvane::wsq::kOk)
        return "failed";
    return hex(fnv1a(image.pixels.get(), size_t(image.frame.width) * size_t(image.frame.height)));
}

std::vector<uint8_t> encoded(const std::vector<uint8_t> &pixels, int width, int height, float bitrate = 0.75f)
{
    std::vector<uint8_t> stream;
    EXPECT_EQ(arcvane::wsq::encode(pixels.data(), width, height, bitrate, 500, nullptr, stream), arcvane::wsq::kOk);
    return stream;
}

// A deterministic plane of values in [-128, 128) (the same on every standard library).
std::vector<float> test_plane(int width, int height, uint32_t seed)
{
    std::vector<float> plane(size_t(width) * size_t(height));
    for (float &v : plane) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed >> 8) % 32768) / 256.0f;
    }
    return plane;
}

const double kEvenLow[8] = {0.07565691101399093, -0.12335584105275092, -0.09789296778409587, 0.85269867900940344,
                            0.85269867900940344, -0.09789296778409587, -0.12335584105275092, 0.07565691101399093};
const double kEvenHigh[8] = {0.03226944131446922, -0.05261415011924844, -0.18870142780632693, 0.60328894481393847,
                             -0.60328894481393847, 0.18870142780632693, 0.05261415011924844, -0.03226944131446922};

struct Expected {
    const char *name;
    const char *decoded, *encoded;
};

const Expected kConformance[] = {
    {"fp-1", "4076b28855058f04", "66fe6aa23460c1eb"},  {"fp-2", "d2dd71a358ad3083", "80e21dc0a45e4c86"},
    {"fp-3", "75b24c485fee3ad1", "c54c347d319b3610"},  {"fp-8", "f89c4b5a92da6cef", "29ac6b270635a017"},
    {"fp-11", "7271ea4f337b735f", "1969039e85b74af0"}, {"fp-13", "1a3966bf1098f339", "7225788caac41be8"},
    {"sample", "980339d26accbbcf", "e2037eabe62728ad"},
};

struct Synthetic {
    int width, height;
    const char *encoded, *decoded;
};

const Synthetic kSynthetic[] = {
    {1, 1, "7a99eca0b79c56ab", "af64914c8603201b"},       {2, 3, "5c145f4949e87cfd", "d99a87c7fa01ab9f"},
    {7, 5, "2a7f9f7c165dae86", "9a0d017f6253ebe0"},       {33, 17, "2b8099ed54e7d386", "3a52eafa5a845c9b"},
    {64, 64, "ff6c02dddb587000", "b685b920059b06c4"},     {97, 131, "7c63b01789b6d506", "29a9653c571fe634"},
    {255, 258, "f3c5428a0b4c0379", "17b62147a662c916"},   {545, 622, "cc66bf21a1cdf08b", "4ee5e943c717333f"},
};

// Digests of the analysed and of the synthesized plane of every small size (9/7 filters), and of the
// synthesized planes of the even-length filters.
const char *const kNineSevenPlanes = "cf630baba5a778a0";
const char *const kEvenPlanes = "c2af7f0f53027c6d";

std::string nine_seven_planes()
{
    arcvane::wsq::FilterBank bank;
    EXPECT_TRUE(arcvane::wsq::make_filter_bank(arcvane::wsq::standard_transform_table(), bank));
    uint64_t h = fnv1a(nullptr, 0);
    for (int width = 1; width <= 40; ++width)
        for (int height : {1, 2, 3, 7, 16, 33, 81}) {
            std::vector<float> plane = test_plane(width, height, uint32_t(width * 100 + height));
            const arcvane::wsq::SubbandLayout layout = arcvane::wsq::subband_layout(width, height);
            arcvane::wsq::WaveletScratch scratch;
            EXPECT_TRUE(scratch.reserve(std::max(width, height), bank.pad));
            arcvane::wsq::analyze(bank, layout, plane.data(), width, scratch);
            h = fnv1a(plane.data(), plane.size() * sizeof(float), h);
            arcvane::wsq::synthesize(bank, layout, plane.data(), width, scratch);
            h = fnv1a(plane.data(), plane.size() * sizeof(float), h);
        }
    return hex(h);
}

std::string even_planes()
{
    arcvane::wsq::TransformTable table;
    table.lowpass.assign(std::begin(kEvenLow), std::end(kEvenLow));
    table.highpass.assign(std::begin(kEvenHigh), std::end(kEvenHigh));
    arcvane::wsq::FilterBank bank;
    EXPECT_TRUE(arcvane::wsq::make_filter_bank(table, bank));
    uint64_t h = fnv1a(nullptr, 0);
    for (const auto &[width, height] : {std::pair{1, 1}, std::pair{5, 9}, std::pair{96, 101}, std::pair{101, 128},
                                        std::pair{128, 97}}) {
        std::vector<float> plane = test_plane(width, height, uint32_t(width * 7 + height));
        const arcvane::wsq::SubbandLayout layout = arcvane::wsq::subband_layout(width, height);
        arcvane::wsq::WaveletScratch scratch;
        EXPECT_TRUE(scratch.reserve(std::max(width, height), bank.pad));
        arcvane::wsq::synthesize(bank, layout, plane.data(), width, scratch);
        h = fnv1a(plane.data(), plane.size() * sizeof(float), h);
    }
    return hex(h);
}

} // namespace

TEST(WsqDigests, OutputIsBitIdenticalToTheFirstFastCodec)
{
    const auto dir = testsupport::conformance_dir("wsq");
    using arcvane::wsq::VectorUnit;
    for (const VectorUnit unit : {VectorUnit::Baseline, VectorUnit::Avx2, VectorUnit::Avx512}) {
        if (!arcvane::wsq::use_vector_unit(unit))
            continue;
        SCOPED_TRACE("vector unit " + std::to_string(int(unit)));
        for (const auto &c : kConformance) {
            if (dir.empty())
                break;
            SCOPED_TRACE(c.name);
            const auto stream = testsupport::read_bytes(dir / (std::string(c.name) + ".wsq"));
            EXPECT_EQ(decoded_digest(stream), c.decoded);
            EXPECT_EQ(decoded_digest(stream, 2), c.decoded);
            int w = 0, h = 0;
            std::vector<uint8_t> pixels;
            ASSERT_TRUE(testsupport::read_pgm(dir / (std::string(c.name) + ".ref.pgm"), w, h, pixels));
            const auto out = encoded(pixels, w, h);
            EXPECT_EQ(hex(fnv1a(out.data(), out.size())), c.encoded);
        }
        for (const auto &s : kSynthetic) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
            const auto stream = encoded(arcvane::tools::generate_fingerprint(s.width, s.height, 11), s.width, s.height);
            EXPECT_EQ(hex(fnv1a(stream.data(), stream.size())), s.encoded);
            EXPECT_EQ(decoded_digest(stream), s.decoded);
        }
        const auto fixture = testsupport::read_bytes(std::filesystem::path(ARCVANE_FIXTURE_DIR) / "wsq" /
                                                     "nan_after_dequantization.wsq");
        EXPECT_EQ(decoded_digest(fixture), "9c9187d4e3277d2a");
        EXPECT_EQ(nine_seven_planes(), kNineSevenPlanes);
        EXPECT_EQ(even_planes(), kEvenPlanes);
    }
    arcvane::wsq::use_vector_unit(arcvane::wsq::best_vector_unit());
}
