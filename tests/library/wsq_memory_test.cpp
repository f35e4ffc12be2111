// WSQ coding in memory and the WSQ file writer: what callers get back and what the library keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arcvane/imaging.h"
#include "capi/library_state.h"
#include "capi/wsq_entries.h"
#include "core/wsq/wsq.h"
#include "fingerprint_generator.h"
#include "test_support.h"
#include "wsq_streams.h"

TEST(WsqMemory, RoundTripGivesSizeResolutionCommentAndImplementationNumber)
{
    const auto pixels = arcvane::tools::generate_fingerprint(120, 90, 2);
    for (const char *comment : {"abc", static_cast<const char *>(nullptr)}) {
        unsigned char *stream = nullptr;
        int length = 0;
        ASSERT_EQ(wsq_encode_to_memory(pixels.data(), 120, 90, 0.75, 333, comment, &stream, &length), 1);
        unsigned char *decoded = nullptr;
        int width = 0, height = 0, ppi = 0;
        char *text = static_cast<char *>(std::malloc(8)); // an earlier call's string is released
        std::strcpy(text, "earlier");
        ASSERT_EQ(wsq_decode_from_memory(stream, length, &decoded, &width, &height, &ppi, &text), 1);
        EXPECT_EQ(width, 120);
        EXPECT_EQ(height, 90);
        EXPECT_EQ(ppi, 333);
        EXPECT_EQ(get_wsq_implementation_number(), 52861);
        ASSERT_NE(text, nullptr);
        if (comment)
            EXPECT_STREQ(text, "abc");
        else
            EXPECT_EQ(std::strncmp(text, "NIST_COM 9\nPIX_WIDTH 120\n", 25), 0);
        std::free(stream);
        std::free(decoded);
        std::free(text);
    }
}

TEST(WsqMemory, StreamWithoutCommentsLeavesTheCommentVariable)
{
    auto segments = wsqtest::split(wsqtest::encoded_fingerprint(40, 30));
    std::erase_if(segments, [](const wsqtest::Segment &s) { return s.marker == 0xFFA8; });
    const auto stream = wsqtest::join(segments);
    unsigned char *decoded = nullptr;
    int width = 0, height = 0, ppi = 0;
    char kept[] = "kept";
    char *text = kept;
    ASSERT_EQ(wsq_decode_from_memory(stream.data(), int(stream.size()), &decoded, &width, &height, &ppi, &text), 1);
    EXPECT_EQ(text, kept);
    EXPECT_EQ(ppi, -1);
    std::free(decoded);
}

TEST(WsqMemory, FailedDecodeClearsTheOutputs)
{
    // A successful decode first, so the implementation number has something to clear.
    const auto good = wsqtest::encoded_fingerprint(20, 20);
    unsigned char *decoded = nullptr;
    int width = 0, height = 0, ppi = 0;
    ASSERT_EQ(wsq_decode_from_memory(good.data(), int(good.size()), &decoded, &width, &height, &ppi, nullptr), 1);
    std::free(decoded);

    const std::vector<uint8_t> zeros(10, 0);
    EXPECT_LT(wsq_decode_from_memory(zeros.data(), 10, &decoded, &width, &height, &ppi, nullptr), 0);
    EXPECT_EQ(decoded, nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(ppi, -1);
    EXPECT_EQ(get_wsq_implementation_number(), 0);
}

// The last error says why a memory decode gave no picture, and a good decode clears it.
TEST(WsqMemory, FailedDecodeSetsTheLastError)
{
    auto segments = wsqtest::split(wsqtest::encoded_fingerprint(20, 20));
    for (wsqtest::Segment &s : segments)
        if (s.marker == 0xFFA2) // the frame header claims 65535 x 65535 pixels
            std::fill(s.bytes.begin() + 6, s.bytes.begin() + 10, 0xFF);
    const std::vector<uint8_t> claim_huge = wsqtest::join(segments);
    const std::vector<uint8_t> zeros(10, 0);
    const struct { const std::vector<uint8_t> &stream; int error; } cases[] = {
        {zeros, IMG_ERR_CORRUPT_OR_INVALID_FORMAT},
        {claim_huge, IMG_ERR_IMAGE_SIZE},
    };
    unsigned char *decoded = nullptr;
    int width = 0, height = 0, ppi = 0;
    for (const auto &c : cases) {
        set_last_error(IMG_NO_ERROR);
        testing::internal::CaptureStderr();
        EXPECT_LT(wsq_decode_from_memory(c.stream.data(), int(c.stream.size()), &decoded, &width, &height, &ppi, nullptr), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(get_last_error(), c.error);
    }
    testing::internal::CaptureStderr();
    EXPECT_LT(wsq_decode_from_memory(zeros.data(), 10, nullptr, &width, &height, &ppi, nullptr), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(get_last_error(), IMG_ERR_IMAGE_POINTER);
    const auto good = wsqtest::encoded_fingerprint(20, 20);
    ASSERT_EQ(wsq_decode_from_memory(good.data(), int(good.size()), &decoded, &width, &height, &ppi, nullptr), 1);
    EXPECT_EQ(get_last_error(), IMG_NO_ERROR);
    std::free(decoded);
}

TEST(WsqMemory, SmallPicturesFitTheirStream)
{
    // The stream's headers alone are larger than a 16 x 16 picture.
    const std::vector<uint8_t> pixels(16 * 16, 128);
    unsigned char *stream = nullptr;
    int length = 0;
    ASSERT_EQ(wsq_encode_to_memory(pixels.data(), 16, 16, 0.75, 500, nullptr, &stream, &length), 1);
    EXPECT_GT(length, 16 * 16);
    std::free(stream);
}

TEST(WsqFileWrite, EncodesTheGrayAverageWithTheLibrarySettings)
{
    testsupport::TempDir dir;
    const std::string name = dir.file("scan.wsq");
    const int width = 40, height = 30;
    std::vector<uint8_t> planes(size_t(width) * height * 3);
    std::fill(planes.begin(), planes.begin() + width * height, 10);
    std::fill(planes.begin() + width * height, planes.begin() + 2 * width * height, 20);
    std::fill(planes.begin() + 2 * width * height, planes.end(), 40);

    set_wsq_bitrate(2.25);
    set_wsq_ppi(600);
    arcvane::replace_wsq_comment(nullptr); // as at start-up: no comment set
    ASSERT_EQ(arcvane_write_wsq_file(name.c_str(), width, height, planes.data()), 1);
    ASSERT_NE(get_wsq_comment(), nullptr);
    EXPECT_STREQ(get_wsq_comment(), "");

    const auto stream = testsupport::read_bytes(name);
    std::vector<std::string> comments;
    for (const auto &seg : wsqtest::split(stream))
        if (seg.marker == 0xFFA8)
            comments.emplace_back(seg.bytes.begin() + 4, seg.bytes.end());
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_NE(comments[0].find("PPI 600\n"), std::string::npos);
    EXPECT_NE(comments[0].find("WSQ_BITRATE 2.250000"), std::string::npos);
    EXPECT_EQ(comments[1], "");

    unsigned char *decoded = nullptr;
    int w = 0, h = 0, ppi = 0;
    ASSERT_EQ(wsq_decode_from_memory(stream.data(), int(stream.size()), &decoded, &w, &h, &ppi, nullptr), 1);
    EXPECT_EQ(decoded[0], 23); // (10 + 20 + 40) / 3
    std::free(decoded);

    EXPECT_EQ(arcvane_write_wsq_file(dir.file("missing/scan.wsq").c_str(), width, height, planes.data()), -2);
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
}
