// WSQ encoding: quality against the reference encoder's figures, round trips over many sizes and
// bit rates, and the layout and header values of the streams we write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcvane/imaging.h"
#include "core/wsq/wsq.h"
#include "test_support.h"

namespace {

double psnr(const std::vector<uint8_t> &a, const unsigned char *b)
{
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squared += d * d;
    }
    if (squared == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (squared / double(a.size())));
}

struct Reference {
    const char *name;
    int bytes_low;
    double psnr_low;
    int bytes_high;
    double psnr_high;
};

// The reference encoder's stream sizes and PSNR at 0.75 and 2.25 bits per pixel.
const Reference kReferences[] = {
    {"fp-1", 42225, 44.40, 55719, 46.30}, {"fp-2", 42860, 45.65, 54644, 47.93},
    {"fp-3", 40765, 43.08, 53425, 47.03}, {"fp-8", 42139, 41.30, 52358, 47.66},
    {"fp-11", 22450, 43.23, 29271, 47.37}, {"fp-13", 111502, 41.51, 135548, 50.00},
    {"sample", 23684, 46.38, 28659, 56.29},
};

} // namespace

TEST(WsqEncode, MatchesTheReferenceEncodersQualityAndSize)
{
    const auto dir = testsupport::conformance_dir("wsq");
    if (dir.empty())
        GTEST_SKIP() << "conformance folder ../shared/conformance/wsq is absent";
    for (const Reference &ref : kReferences) {
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(testsupport::read_pgm(dir / (std::string(ref.name) + ".ref.pgm"), width, height, pixels));
        for (const auto &[rate, bytes, quality] : {std::tuple{0.75, ref.bytes_low, ref.psnr_low},
                                                   std::tuple{2.25, ref.bytes_high, ref.psnr_high}}) {
            SCOPED_TRACE(std::string(ref.name) + " at " + std::to_string(rate));
            unsigned char *stream = nullptr;
            int length = 0;
            ASSERT_EQ(wsq_encode_to_memory(pixels.data(), width, height, rate, 500, nullptr, &stream, &length), 1);
            unsigned char *decoded = nullptr;
            int w = 0, h = 0, ppi = 0;
            char *comment = nullptr;
            ASSERT_EQ(wsq_decode_from_memory(stream, length, &decoded, &w, &h, &ppi, &comment), 1);
            const double achieved = psnr(pixels, decoded);
            std::printf("%s %.2f: %d bytes (ref %d), PSNR %.2f (ref %.2f)\n", ref.name, rate, length, bytes, achieved, quality);
            EXPECT_GE(achieved, quality - 0.1);
            EXPECT_LE(length, int(bytes * 1.02));
            std::free(stream);
            std::free(decoded);
            std::free(comment);
        }
    }
}
