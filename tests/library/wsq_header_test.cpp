// Reading what a WSQ stream says about itself without decoding it: comments, frame header, tables,
// blocks, and why a damaged stream stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcvane/wsq_header.hpp"
#include "wsq_streams.h"

using arcvane::wsq::HeaderInfo;

TEST(WsqHeader, EncodedStreamShowsEveryValue)
{
    std::vector<wsqtest::Segment> segments = wsqtest::split(wsqtest::encoded_fingerprint(96, 80, 1.5, "first", 1000));
    // A second comment after the first block.
    size_t block = 0;
    while (segments[block].marker != 0xFFA3)
        ++block;
    segments.insert(segments.begin() + std::ptrdiff_t(block + 1), wsqtest::comment_segment("between blocks"));
    const std::vector<uint8_t> stream = wsqtest::join(segments);

    const HeaderInfo info = arcvane::wsq::read_header_info(stream.data(), stream.size());
    EXPECT_TRUE(info.end_marker);
    EXPECT_EQ(info.stopped, "");
    ASSERT_TRUE(info.frame_present);
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 80);
    EXPECT_EQ(info.implementation, 52861);
    EXPECT_GT(info.scale, 0.0);
    EXPECT_EQ(info.transform_tables, 1);
    EXPECT_EQ(info.quantization_tables, 1);
    EXPECT_GE(info.huffman_tables, 1);
    EXPECT_EQ(info.blocks, 3);
    ASSERT_EQ(info.comments.size(), 3u);
    EXPECT_EQ(info.comments[2], "between blocks");

    // The attribute comment by name; the caller's comment is no attribute comment.
    const auto fields = arcvane::wsq::nist_comment_fields(info.comments[0]);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields[0].first, "NIST_COM");
    auto value = [&](const std::string &name) {
        for (const auto &[key, text] : fields)
            if (key == name)
                return text;
        return std::string("(missing)");
    };
    EXPECT_EQ(value("PIX_WIDTH"), "96");
    EXPECT_EQ(value("PPI"), "1000");
    EXPECT_EQ(value("WSQ_BITRATE"), "1.500000");
    EXPECT_TRUE(arcvane::wsq::nist_comment_fields(info.comments[1]).empty());
    EXPECT_EQ(info.comments[1], "first");
    EXPECT_EQ(arcvane::wsq::decode_failure_reason(stream.data(), stream.size()), "");
}

TEST(WsqHeader, DamagedStreamsSayWhereTheyStop)
{
    const std::vector<uint8_t> stream = wsqtest::encoded_fingerprint(64, 64);
    const std::vector<uint8_t> garbage(40, 0x7F);
    EXPECT_EQ(arcvane::wsq::read_header_info(garbage.data(), garbage.size()).stopped, "missing start-of-image marker");
    EXPECT_EQ(arcvane::wsq::decode_failure_reason(garbage.data(), garbage.size()), "missing start-of-image marker");
    EXPECT_EQ(arcvane::wsq::read_header_info(nullptr, 0).stopped, "missing start-of-image marker");

    // Every cut keeps the walk inside the stream and says why it stopped.
    for (size_t cut = 2; cut + 2 < stream.size(); cut += 7) {
        const HeaderInfo info = arcvane::wsq::read_header_info(stream.data(), cut);
        EXPECT_FALSE(info.end_marker) << cut;
        EXPECT_FALSE(info.stopped.empty()) << cut;
    }
    const std::vector<uint8_t> head(stream.begin(), stream.begin() + 40);
    EXPECT_FALSE(arcvane::wsq::decode_failure_reason(head.data(), head.size()).empty());
}
