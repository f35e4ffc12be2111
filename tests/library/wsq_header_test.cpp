// Reading what a WSQ stream says about itself without decoding it: comments, frame header, tables,
// blocks, and why a damaged stream stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"
#include "arcvane/wsq_header.hpp"
#include "capi/wsq_entries.h"
#include "core/wsq/wsq.h"
#include "wsq_streams.h"

#include "../status_assert.h"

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

// A transform table whose length does not match its filters, placed before the comments: the header
// walk, the C interface and the decoder all find the same comments past it.
TEST(WsqHeader, EveryWalkFindsTheCommentsPastAWrongTransformTableLength)
{
    const std::vector<uint8_t> plain = wsqtest::encoded_fingerprint(64, 48, 0.75, "free text");
    const std::vector<std::string> expected = arcvane::wsq::read_header_info(plain.data(), plain.size()).comments;
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(expected[1], "free text");

    for (int delta : {+6, -6}) {
        SCOPED_TRACE(delta);
        std::vector<wsqtest::Segment> segments = wsqtest::split(plain);
        auto table = std::find_if(segments.begin(), segments.end(), [](const auto &s) { return s.marker == 0xFFA4; });
        wsqtest::Segment moved = *table;
        segments.erase(table);
        moved.bytes[3] = uint8_t(moved.bytes[3] + delta);
        segments.insert(segments.begin() + 1, moved);
        const std::vector<uint8_t> stream = wsqtest::join(segments);
        ASSERT_NE(stream[4 + size_t(moved.bytes[3] - 2)], 0xFF); // the declared end is no marker

        EXPECT_EQ(arcvane::wsq::read_header_info(stream.data(), stream.size()).comments, expected);

        unsigned char *pixels = nullptr;
        int width = 0, height = 0, ppi = 0;
        char *comment = nullptr;
        ASSERT_EQ(wsq_decode_from_memory(stream.data(), int(stream.size()), &pixels, &width, &height, &ppi, &comment), 1);
        ASSERT_NE(comment, nullptr);
        EXPECT_STREQ(comment, "free text");
        std::free(comment);
        std::free(pixels);

        arcvane::Image image;
        ASSERT_TRUE(Succeeded(arcvane::decode_image(stream, *arcvane::format_by_id("wsq"), {}, image)));
        EXPECT_EQ(image.comments, std::vector<std::string>{"free text"});
        EXPECT_EQ(image.ppi, 500);
        ASSERT_EQ(image.warnings.size(), 1u);
        EXPECT_FALSE(image.warnings[0].damage);
    }
}

TEST(WsqHeader, CommentLookUpOfTheCInterface)
{
    const std::vector<uint8_t> stream = wsqtest::encoded_fingerprint(40, 30, 0.75, "second");
    auto last_comment = [](const std::vector<uint8_t> &bytes, bool &found) {
        char *text = nullptr;
        EXPECT_EQ(arcvane::wsq::last_comment_before_first_block(bytes.data(), int(bytes.size()), &found, &text), 0);
        std::string copy = text ? text : "(null)";
        std::free(text);
        return copy;
    };
    bool found = false;
    EXPECT_EQ(last_comment(stream, found), "second");
    EXPECT_TRUE(found);

    // A comment after the first block does not count; one that cannot be read ends the walk empty-handed.
    auto segments = wsqtest::split(stream);
    const auto block = std::find_if(segments.begin(), segments.end(), [](const auto &s) { return s.marker == 0xFFA3; });
    segments.insert(block + 1, wsqtest::comment_segment("after the block"));
    EXPECT_EQ(last_comment(wsqtest::join(segments), found), "second");
    const auto second = std::find_if(segments.begin() + 2, segments.end(), [](const auto &s) { return s.marker == 0xFFA8; });
    second->bytes[2] = 0xFF; // longer than the stream
    EXPECT_EQ(last_comment(wsqtest::join(segments), found), "(null)");
    EXPECT_TRUE(found);

    std::erase_if(segments, [](const auto &s) { return s.marker == 0xFFA8; });
    EXPECT_EQ(last_comment(wsqtest::join(segments), found), "(null)");
    EXPECT_FALSE(found);
}

// A stream whose NIST_COM says PPI -1, and one with no NIST_COM at all, state no resolution: the C++
// types leave it empty, the C interface still says -1.
TEST(WsqHeader, UnknownResolutionIsEmptyInCppAndMinusOneInC)
{
    std::vector<wsqtest::Segment> segments = wsqtest::split(wsqtest::encoded_fingerprint(64, 48, 0.75, nullptr, 500));
    std::erase_if(segments, [](const wsqtest::Segment &s) {
        static const std::string kNist = "NIST_COM";
        return s.marker == 0xFFA8 && s.bytes.size() >= 4 + kNist.size() &&
               std::equal(kNist.begin(), kNist.end(), s.bytes.begin() + 4);
    });
    const struct {
        const char *name;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"PPI -1", wsqtest::encoded_fingerprint(64, 48, 0.75, nullptr, -1)},
        {"no NIST_COM", wsqtest::join(segments)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        arcvane::WsqInfo info;
        ASSERT_TRUE(Succeeded(arcvane::decode_wsq_info(c.stream, info)));
        EXPECT_EQ(info.ppi, std::nullopt);
        EXPECT_EQ(info.width, 64);
        arcvane::Image image;
        ASSERT_TRUE(Succeeded(arcvane::decode_image(c.stream, *arcvane::format_by_id("wsq"), {}, image)));
        EXPECT_EQ(image.ppi, std::nullopt);

        unsigned char *pixels = nullptr;
        int width = 0, height = 0, ppi = 0;
        char *comment = nullptr;
        ASSERT_EQ(wsq_decode_from_memory(c.stream.data(), int(c.stream.size()), &pixels, &width, &height, &ppi, &comment), 1);
        EXPECT_EQ(ppi, -1);
        std::free(comment);
        std::free(pixels);
    }
    arcvane::WsqInfo known;
    ASSERT_TRUE(Succeeded(arcvane::decode_wsq_info(wsqtest::encoded_fingerprint(64, 48), known)));
    EXPECT_EQ(known.ppi, 500);
}
