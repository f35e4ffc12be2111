// WSQ encoding: quality against the reference encoder's figures, round trips over many sizes and
// bit rates, and the layout and header values of the streams we write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcvane/imaging.h"
#include "capi/wsq_entries.h"
#include "core/wsq/wsq.h"
#include "fingerprint_generator.h"
#include "test_support.h"
#include "wsq_streams.h"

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
            EXPECT_GE(achieved, quality - 0.1);
            EXPECT_LE(length, int(bytes * 1.02));
            std::free(stream);
            std::free(decoded);
            std::free(comment);
        }
    }
}

namespace {

struct RoundTrip {
    int status = 0;
    int width = 0, height = 0, ppi = 0, implementation = 0;
    double psnr = 0;
    int length = 0;
};

RoundTrip round_trip(const std::vector<uint8_t> &pixels, int width, int height, double rate, int ppi)
{
    RoundTrip r;
    unsigned char *stream = nullptr;
    r.status = wsq_encode_to_memory(pixels.data(), width, height, rate, ppi, nullptr, &stream, &r.length);
    if (r.status != 1)
        return r;
    unsigned char *decoded = nullptr;
    char *comment = nullptr;
    r.status = wsq_decode_from_memory(stream, r.length, &decoded, &r.width, &r.height, &r.ppi, &comment);
    r.implementation = get_wsq_implementation_number();
    if (r.status == 1 && r.width == width && r.height == height)
        r.psnr = psnr(pixels, decoded);
    std::free(stream);
    std::free(decoded);
    std::free(comment);
    return r;
}

} // namespace

TEST(WsqEncode, RoundTripsEverySizeAndBitRate)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 2}, {5, 7}, {8, 8}, {16, 16},
                                         {17, 15}, {31, 33}, {64, 63}, {81, 81}, {100, 37}, {257, 259},
                                         {1, 2000}, {2000, 1}};
    for (const auto &[width, height] : sizes) {
        const auto pixels = arcvane::tools::generate_fingerprint(width, height, 3);
        double previous = 0;
        for (double rate : {0.1, 0.75, 2.25, 8.0}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(rate));
            const RoundTrip r = round_trip(pixels, width, height, rate, 600);
            ASSERT_EQ(r.status, 1);
            EXPECT_EQ(r.width, width);
            EXPECT_EQ(r.height, height);
            EXPECT_EQ(r.ppi, 600);
            EXPECT_EQ(r.implementation, 52861);
            // More bits never make the picture worse. The diagonal quarter of the first split is never
            // coded, which bounds the quality of 2 x 2 pictures; all others reach a useful level.
            EXPECT_GE(r.psnr, previous - 0.5);
            EXPECT_GE(r.psnr, rate >= 2.25 && std::min(width, height) != 2 ? 25.0 : 10.0);
            previous = r.psnr;
        }
    }
}

TEST(WsqEncode, HandlesFlatAndLargePictures)
{
    const std::vector<uint8_t> flat(300 * 200, 77);
    const RoundTrip f = round_trip(flat, 300, 200, 0.75, 500);
    ASSERT_EQ(f.status, 1);
    EXPECT_EQ(f.psnr, 99.0); // exact

    const auto large = arcvane::tools::generate_fingerprint(4000, 4000, 11);
    const RoundTrip r = round_trip(large, 4000, 4000, 0.75, 500);
    ASSERT_EQ(r.status, 1);
    EXPECT_GT(r.psnr, 22.0);
    EXPECT_LT(r.length, 4000 * 4000 / 8);
}

TEST(WsqEncode, WritesTheSegmentsAndHeaderValuesInOrder)
{
    const auto segments = wsqtest::split(wsqtest::encoded_fingerprint(300, 200, 0.75, "abc", 500));
    std::vector<uint16_t> markers;
    for (const auto &seg : segments)
        markers.push_back(seg.marker);
    EXPECT_EQ(markers, (std::vector<uint16_t>{0xFFA0, 0xFFA8, 0xFFA8, 0xFFA4, 0xFFA5, 0xFFA2, 0xFFA6, 0xFFA3, 0xFFA6,
                                              0xFFA3, 0xFFA3, 0xFFA1}));
    const auto text = [](const wsqtest::Segment &seg) { return std::string(seg.bytes.begin() + 4, seg.bytes.end()); };
    EXPECT_EQ(text(segments[1]), "NIST_COM 9\nPIX_WIDTH 300\nPIX_HEIGHT 200\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
                                 "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000");
    EXPECT_EQ(text(segments[2]), "abc");
    const auto &frame = segments[5].bytes;
    EXPECT_EQ(frame[4], 0);   // black
    EXPECT_EQ(frame[5], 255); // white
    EXPECT_EQ(frame[6] << 8 | frame[7], 200);
    EXPECT_EQ(frame[8] << 8 | frame[9], 300);
    EXPECT_EQ(frame[16], 2); // encoder number
    EXPECT_EQ(frame[17] << 8 | frame[18], 52861);
    EXPECT_EQ(segments[7].bytes[4], 0);  // block 1 uses table 0
    EXPECT_EQ(segments[9].bytes[4], 1);  // blocks 2 and 3 use table 1
    EXPECT_EQ(segments[10].bytes[4], 1);
}

TEST(WsqEncode, MergesOrAddsTheCallersComment)
{
    const struct {
        const char *comment;
        std::vector<std::string> texts;
    } cases[] = {
        {nullptr, {"NIST_COM 9\nPIX_WIDTH 20\nPIX_HEIGHT 10\nPIX_DEPTH 8\nPPI -1\nLOSSY 1\nCOLORSPACE GRAY\n"
                   "COMPRESSION WSQ\nWSQ_BITRATE 2.250000"}},
        {"", {"NIST_COM 9\nPIX_WIDTH 20\nPIX_HEIGHT 10\nPIX_DEPTH 8\nPPI -1\nLOSSY 1\nCOLORSPACE GRAY\n"
              "COMPRESSION WSQ\nWSQ_BITRATE 2.250000",
              ""}},
        {"NIST_COM 3\nHISTORY scan 1\nPPI 300",
         {"NIST_COM 10\nHISTORY scan 1\nPPI -1\nPIX_WIDTH 20\nPIX_HEIGHT 10\nPIX_DEPTH 8\nLOSSY 1\n"
          "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 2.250000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.comment ? c.comment : "(null)");
        std::vector<std::string> texts;
        for (const auto &seg : wsqtest::split(wsqtest::encoded_fingerprint(20, 10, 2.25, c.comment, -1)))
            if (seg.marker == 0xFFA8)
                texts.emplace_back(seg.bytes.begin() + 4, seg.bytes.end());
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(WsqEncode, RejectsBadArguments)
{
    const std::vector<uint8_t> pixels(16, 100);
    unsigned char *stream = reinterpret_cast<unsigned char *>(1);
    int length = 5;
    EXPECT_LT(wsq_encode_to_memory(pixels.data(), 0, 4, 0.75, 500, nullptr, &stream, &length), 0);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_LT(wsq_encode_to_memory(pixels.data(), 4, 4, 0.0, 500, nullptr, &stream, &length), 0);
    EXPECT_LT(wsq_encode_to_memory(nullptr, 4, 4, 0.75, 500, nullptr, &stream, &length), 0);
    unsigned char *out = nullptr;
    EXPECT_LT(wsq_encode_buffer(&out, &length, 0.75f, pixels.data(), 4, 4, 16, 500, nullptr), 0);
}
