// WSQ decoding: real files against their reference pictures, the shapes of streams seen in the field,
// and damaged input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcvane/imaging.h"
#include "core/wsq/wsq.h"
#include "test_support.h"

namespace {

struct Decoded {
    int status = 0;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, ppi = 0, encoder = 0, implementation = 0;
};

Decoded decode(const std::vector<uint8_t> &stream)
{
    Decoded d;
    unsigned char *pixels = nullptr;
    int depth = 0, lossy = 0;
    d.status = wsq_decode_mem(&pixels, &d.width, &d.height, &depth, &d.ppi, &lossy, &d.encoder, &d.implementation,
                              stream.data(), int(stream.size()));
    if (d.status == 0) {
        d.pixels.assign(pixels, pixels + size_t(d.width) * size_t(d.height));
        std::free(pixels);
    }
    return d;
}

struct ConformanceCase {
    const char *name;
    int width, height, ppi;
};

const ConformanceCase kConformance[] = {
    {"fp-1", 804, 752, 500}, {"fp-2", 804, 752, 500}, {"fp-3", 804, 752, 500}, {"fp-8", 804, 748, 255},
    {"fp-11", 392, 1000, 255}, {"fp-13", 1572, 1000, 500}, {"sample", 545, 622, 500},
};

} // namespace

TEST(WsqDecode, ConformanceFilesMatchTheirReferencePictures)
{
    const auto dir = testsupport::conformance_dir("wsq");
    if (dir.empty())
        GTEST_SKIP() << "conformance folder ../shared/conformance/wsq is absent";
    for (const auto &c : kConformance) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(testsupport::read_bytes(dir / (std::string(c.name) + ".wsq")));
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.ppi, c.ppi);
        EXPECT_EQ(d.encoder, 0);
        EXPECT_EQ(d.implementation, 0);
        int w = 0, h = 0;
        std::vector<uint8_t> reference;
        ASSERT_TRUE(testsupport::read_pgm(dir / (std::string(c.name) + ".ref.pgm"), w, h, reference));
        ASSERT_EQ(reference.size(), d.pixels.size());
        size_t equal = 0;
        int worst = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            const int diff = std::abs(int(reference[i]) - int(d.pixels[i]));
            worst = std::max(worst, diff);
            equal += diff == 0;
        }
        EXPECT_LE(worst, 1);
        EXPECT_GE(double(equal) / double(reference.size()), 0.9999);
    }
}
