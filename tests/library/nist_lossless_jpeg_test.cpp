// Lossless JPEG against streams and pixels written by DCMTK (tests/fixtures/lossless_jpeg, see its
// make-fixtures): every predictor, 8, 12 and 16 bits, RGB, a point transform.
#include <gtest/gtest.h>

#include <sstream>

#include "nist/lossless_jpeg.h"
#include "test_support.h"

#include "../status_assert.h"

namespace fs = std::filesystem;
using arcvane::nist::decode_lossless_jpeg;
using arcvane::nist::LosslessJpegImage;

namespace {

fs::path fixtures() { return fs::path(ARCVANE_FIXTURE_DIR) / "lossless_jpeg"; }

// Binary PGM/PPM of any maxval; 16-bit samples big-endian.
bool read_pnm(const fs::path &p, int &width, int &height, int &channels, int &maxval, std::vector<uint16_t> &samples)
{
    const std::vector<uint8_t> bytes = testsupport::read_bytes(p);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    in >> magic >> width >> height >> maxval;
    in.get();
    channels = magic == "P6" ? 3 : 1;
    const size_t count = size_t(width) * size_t(height) * size_t(channels);
    size_t at = size_t(in.tellg());
    const size_t each = maxval > 255 ? 2 : 1;
    if (bytes.size() < at + count * each)
        return false;
    samples.resize(count);
    for (size_t i = 0; i < count; ++i, at += each)
        samples[i] = each == 2 ? uint16_t(bytes[at] << 8 | bytes[at + 1]) : bytes[at];
    return true;
}

} // namespace

TEST(LosslessJpeg, MatchesDcmtkForEveryPredictorAndDepth)
{
    size_t count = 0;
    for (const auto &entry : fs::directory_iterator(fixtures())) {
        if (entry.path().extension() != ".jpg")
            continue;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        int w = 0, h = 0, channels = 0, maxval = 0;
        std::vector<uint16_t> expected;
        ASSERT_TRUE(read_pnm(fixtures() / (name + ".ref.pnm"), w, h, channels, maxval, expected));
        const std::vector<uint8_t> stream = testsupport::read_bytes(entry.path());
        LosslessJpegImage image;
        ASSERT_TRUE(Succeeded(decode_lossless_jpeg(stream.data(), stream.size(), image)));
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        EXPECT_EQ(image.components, channels);
        EXPECT_LE(maxval, (1 << image.precision) - 1); // DCMTK codes 12-bit samples at precision 16
        EXPECT_EQ(image.samples, expected);
        ++count;
    }
    EXPECT_EQ(count, 15u);
}

TEST(LosslessJpeg, DamagedStreamsGiveReasons)
{
    const std::vector<uint8_t> stream = testsupport::read_bytes(fixtures() / "gray8_sv4.jpg");
    ASSERT_GT(stream.size(), 400u);
    LosslessJpegImage image;

    // Cut inside the scan data: told as the data's end, at a byte before the cut.
    arcvane::Status status = decode_lossless_jpeg(stream.data(), stream.size() / 2, image);
    EXPECT_EQ(status.code, arcvane::StatusCode::truncated);
    EXPECT_NE(status.message.find("the scan data ends at row"), std::string::npos) << status.message;
    EXPECT_LE(status.offset.value_or(SIZE_MAX), stream.size() / 2);

    // Every cut fails with a reason and never reads past the cut.
    for (size_t cut = 0; cut < stream.size() - 2; cut += 7) {
        std::vector<uint8_t> head(stream.begin(), stream.begin() + long(cut));
        status = decode_lossless_jpeg(head.data(), head.size(), image);
        EXPECT_FALSE(status) << "cut " << cut;
        EXPECT_FALSE(status.message.empty());
    }

    // A baseline frame header is refused by name.
    std::vector<uint8_t> baseline = stream;
    for (size_t i = 0; i + 1 < baseline.size(); ++i)
        if (baseline[i] == 0xFF && baseline[i + 1] == 0xC3) {
            baseline[i + 1] = 0xC0;
            break;
        }
    status = decode_lossless_jpeg(baseline.data(), baseline.size(), image);
    EXPECT_EQ(status.code, arcvane::StatusCode::unsupported);
    EXPECT_NE(status.message.find("not lossless JPEG"), std::string::npos) << status.message;

    // Larger than the caller allows.
    status = decode_lossless_jpeg(stream.data(), stream.size(), image, 1000);
    EXPECT_EQ(status.code, arcvane::StatusCode::too_large);
    EXPECT_TRUE(status.message.starts_with("the image is larger than the decoder allows (at byte "))
        << status.message;
}
