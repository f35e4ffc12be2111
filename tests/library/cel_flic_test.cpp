// Autodesk Animator reading: hand-made cels and FLI / FLC animations (no independent writer of
// these formats is at hand), their first frames, palettes and errors. Cut files:
// truncated_palette_readers_test.cpp.
#include <gtest/gtest.h>

#include "arcvane/imaging.h"
#include "formats/cel_flic.h"
#include "reader_test_support.h"
#include "test_support.h"

using namespace readertest;
using arcvane::decode_cel_flic;
using arcvane::StatusCode;

namespace {

std::vector<uint8_t> make_cel(int width, int height, const std::vector<uint8_t> &palette, const std::vector<uint8_t> &pixels)
{
    std::vector<uint8_t> b;
    put_le16(b, 0x9119);
    put_le16(b, unsigned(width));
    put_le16(b, unsigned(height));
    put_le32(b, 0);
    put_bytes(b, {8, 0});
    put_le32(b, uint32_t(pixels.size()));
    b.insert(b.end(), 16, 0);
    std::vector<uint8_t> full_palette = palette;
    full_palette.resize(768, 0);
    b.insert(b.end(), full_palette.begin(), full_palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

std::vector<uint8_t> sub_chunk(int type, const std::vector<uint8_t> &data, uint32_t size = 0)
{
    std::vector<uint8_t> b;
    put_le32(b, size ? size : uint32_t(data.size() + 6));
    put_le16(b, unsigned(type));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::vector<uint8_t> chunk(int type, const std::vector<std::vector<uint8_t>> &subs, uint32_t size = 0)
{
    std::vector<uint8_t> data;
    for (const auto &s : subs)
        data.insert(data.end(), s.begin(), s.end());
    std::vector<uint8_t> b;
    put_le32(b, size ? size : uint32_t(data.size() + 16));
    put_le16(b, unsigned(type));
    put_le16(b, unsigned(subs.size()));
    b.insert(b.end(), 8, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::vector<uint8_t> make_flic(int magic, int width, int height, const std::vector<std::vector<uint8_t>> &chunks)
{
    std::vector<uint8_t> b;
    put_le32(b, 0);
    put_le16(b, unsigned(magic));
    put_le16(b, unsigned(chunks.size()));
    put_le16(b, unsigned(width));
    put_le16(b, unsigned(height));
    put_le16(b, 8);
    b.resize(128, 0);
    for (const auto &c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

constexpr int kFli = 0xAF11, kFlc = 0xAF12, kFrame = 0xF1FA, kPrefix = 0xF100;

// One colour packet: skip, copy count, entries.
std::vector<uint8_t> colours(int skip, const std::vector<uint8_t> &rgb)
{
    std::vector<uint8_t> b;
    put_le16(b, 1);
    put_bytes(b, {skip, int(rgb.size() / 3) & 0xFF});
    b.insert(b.end(), rgb.begin(), rgb.end());
    return b;
}

// 6 x 2 run-length frame: row 0 is 7 7 7 1 2 3 (run of three 7s, three literals), row 1 all 9.
const std::vector<uint8_t> kByteRun = {0x01, 0x03, 0x07, 0xFD, 0x01, 0x02, 0x03, 0x01, 0x06, 0x09};

} // namespace

TEST(CelReader, CelPaletteIsSixBit)
{
    DecodedImage d(decode_cel_flic, make_cel(3, 2, {0, 0, 0, 63, 0, 0, 1, 2, 3}, {0, 1, 2, 2, 1, 0}));
    ASSERT_TRUE(d.status) << d.status.message;
    EXPECT_EQ(d.rgb(), (Rgb{3, 2, {0, 0, 0, 252, 0, 0, 4, 8, 12, 4, 8, 12, 252, 0, 0, 0, 0, 0}}));
    // A gray palette gives gray.
    DecodedImage gray(decode_cel_flic, make_cel(2, 1, {0, 0, 0, 9, 9, 9}, {1, 0}));
    ASSERT_TRUE(gray.status) << gray.status.message;
    EXPECT_EQ(gray.image.channels, 1);
    EXPECT_EQ(gray.image.pixels, (std::vector<uint8_t>{36, 0}));
}

TEST(CelReader, FlcFirstFrameWithColoursAndRunLengthPicture)
{
    // The second frame is malformed; it must never be read.
    const std::vector<uint8_t> file = make_flic(kFlc, 6, 2, {
        chunk(kPrefix, {}),
        chunk(kFrame, {sub_chunk(4, colours(7, {255, 0, 0, 0, 128, 0, 1, 2, 3})), sub_chunk(15, kByteRun)}),
        chunk(kFrame, {sub_chunk(99, {})}),
    });
    DecodedImage d(decode_cel_flic, file);
    ASSERT_TRUE(d.status) << d.status.message;
    EXPECT_TRUE(d.image.warnings.empty());
    const std::vector<uint8_t> red = {255, 0, 0}, blue = {1, 2, 3}, black = {0, 0, 0}; // entries 7 and 9
    const std::vector<uint8_t> top[6] = {red, red, red, black, black, black}; // indices 7 7 7 1 2 3
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(d.at(x, 0), top[x]) << x;
        EXPECT_EQ(d.at(x, 1), blue) << x; // index 9
    }
    // The picture may come before the colours in its frame.
    DecodedImage later(decode_cel_flic, make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(15, kByteRun),
        sub_chunk(4, colours(7, {255, 0, 0, 0, 128, 0, 1, 2, 3}))})}));
    ASSERT_TRUE(later.status) << later.status.message;
    EXPECT_EQ(later.rgb(), d.rgb());
}

TEST(CelReader, FliSixtyFourLevelColoursAndUncompressedPicture)
{
    // One packet (skip 16, copy 2) sets entries 16 and 17 only.
    const std::vector<uint8_t> file = make_flic(kFli, 2, 2, {
        chunk(kFrame, {sub_chunk(11, colours(16, {63, 0, 0, 0, 0, 32})), sub_chunk(16, {16, 17, 17, 5})}),
    });
    DecodedImage d(decode_cel_flic, file);
    ASSERT_TRUE(d.status) << d.status.message;
    EXPECT_EQ(d.rgb(), (Rgb{2, 2, {252, 0, 0, 0, 0, 128, 0, 0, 128, 0, 0, 0}}));
}

TEST(CelReader, DeltaOnlyFramesAreReadPast)
{
    const std::vector<uint8_t> delta = chunk(kFrame, {sub_chunk(12, {1, 2, 3, 4}), sub_chunk(18, {})});
    const std::vector<uint8_t> file = make_flic(kFlc, 6, 2, {delta, chunk(0x1234, {}),
                                                             chunk(kFrame, {sub_chunk(15, kByteRun)})});
    DecodedImage d(decode_cel_flic, file);
    ASSERT_TRUE(d.status) << d.status.message;
    EXPECT_EQ(d.rgb(), (Rgb{6, 2, std::vector<uint8_t>(36, 0)})); // no colours: every index black

    // A black frame is index 0 throughout, shown in palette entry 0's colour.
    DecodedImage black(decode_cel_flic, make_flic(kFlc, 6, 2, {delta, chunk(kFrame, {sub_chunk(13, {}),
        sub_chunk(4, colours(0, {1, 2, 3}))})}));
    ASSERT_TRUE(black.status) << black.status.message;
    EXPECT_EQ(black.at(5, 1), (std::vector<uint8_t>{1, 2, 3}));

    EXPECT_EQ(DecodedImage(decode_cel_flic, make_flic(kFlc, 6, 2, {delta})).status.code, StatusCode::truncated);
}

TEST(CelReader, BadInput)
{
    const std::vector<uint8_t> flc = make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(4, colours(0, {1, 2, 3})),
                                                                           sub_chunk(15, kByteRun)})});
    std::vector<uint8_t> long_palette = colours(0, {1, 2, 3, 4, 5, 6});
    long_palette[3] = 3; // three entries announced, two in the chunk
    std::vector<uint8_t> cel_16_bits = make_cel(2, 2, {}, {1, 2, 3, 4});
    cel_16_bits[10] = 16;
    std::vector<uint8_t> flc_depth_16 = flc;
    flc_depth_16[12] = 16;
    std::vector<uint8_t> zero_chunk = chunk(kPrefix, {});
    std::fill_n(zero_chunk.begin(), 4, 0);
    const struct { const char *name; std::vector<uint8_t> file; StatusCode code; } cases[] = {
        {"unknown first bytes", {1, 2, 3, 4, 5, 6, 7, 8}, StatusCode::unsupported},
        {"cel of 16 bits", cel_16_bits, StatusCode::unsupported},
        {"animation of depth 16", flc_depth_16, StatusCode::unsupported},
        {"unknown sub-chunk", make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(5, {})})}), StatusCode::unsupported},
        {"uncompressed size mismatch", make_flic(kFlc, 2, 2, {chunk(kFrame, {sub_chunk(16, {1, 2, 3})})}), StatusCode::corrupt},
        {"palette longer than its chunk",
         make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(4, long_palette), sub_chunk(15, kByteRun)})}), StatusCode::corrupt},
        {"run-length data longer than its rows",
         make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(15, kByteRun, uint32_t(kByteRun.size() + 8))})}),
         StatusCode::corrupt},
        {"chunk size 0", make_flic(kFlc, 6, 2, {zero_chunk, chunk(kFrame, {sub_chunk(15, kByteRun)})}), StatusCode::corrupt},
        {"sub-chunk size 0", make_flic(kFlc, 6, 2, {chunk(kFrame, {{0, 0, 0, 0, 15, 0}})}), StatusCode::corrupt},
        {"chunk size 2^32 - 1", make_flic(kFlc, 6, 2, {chunk(kPrefix, {}, 0xFFFFFFFF)}), StatusCode::truncated},
        {"sub-chunk size 2^32 - 1", make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(12, {}, 0xFFFFFFFF)})}), StatusCode::truncated},
        {"65535 x 65535 animation", make_flic(kFlc, 65535, 65535, {chunk(kFrame, {sub_chunk(15, kByteRun)})}), StatusCode::truncated},
        {"65535 x 65535 cel", make_cel(65535, 65535, {}, {1, 2, 3, 4}), StatusCode::truncated},
        {"empty animation", make_flic(kFlc, 0, 2, {chunk(kFrame, {sub_chunk(15, kByteRun)})}), StatusCode::too_large},
    };
    for (const auto &c : cases) {
        DecodedImage d(decode_cel_flic, c.file);
        EXPECT_EQ(d.status.code, c.code) << c.name << ": " << d.status.message;
        EXPECT_FALSE(d.status.message.empty()) << c.name;
        EXPECT_TRUE(d.image.pixels.empty()) << c.name;
    }

    // The caller's bound on pixels is kept before anything is allocated.
    arcvane::DecodeOptions bounded;
    bounded.max_pixels = 11;
    EXPECT_EQ(DecodedImage(decode_cel_flic, flc, bounded).status.code, StatusCode::too_large);
    EXPECT_EQ(DecodedImage(decode_cel_flic, make_cel(3, 4, {}, std::vector<uint8_t>(12, 1)), bounded).status.code,
              StatusCode::too_large);
}

TEST(CelReader, ThroughTheReadEntry)
{
    testsupport::TempDir dir;
    testsupport::write_bytes(dir.path() / "walk.CEL", make_flic(kFlc, 6, 2, {
        chunk(kFrame, {sub_chunk(4, colours(7, {255, 0, 0})), sub_chunk(15, kByteRun)})}));
    const Rgb rgb = read_through_entry(dir.file("walk.CEL"));
    ASSERT_EQ(rgb.width, 6);
    ASSERT_EQ(rgb.height, 2);
    EXPECT_EQ(std::vector<uint8_t>(rgb.pixels.begin(), rgb.pixels.begin() + 9), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 0, 0}));
}

TEST(CelReader, AnimationsOpenUnderTheirOwnExtensions)
{
    // read_image_file takes the three letters after the last dot: ".fli" and ".flc" reach the same reader.
    testsupport::TempDir folder;
    const std::vector<uint8_t> fli = make_flic(kFli, 2, 2, {
        chunk(kFrame, {sub_chunk(11, colours(16, {63, 0, 0, 0, 0, 32})), sub_chunk(16, {16, 17, 17, 5})}),
    });
    for (const char *name : {"a.fli", "b.FLC", "c.cel"}) {
        testsupport::write_bytes(folder.file(name), fli);
        int width = 0, height = 0;
        unsigned char *planes = nullptr;
        ASSERT_EQ(read_image_file(folder.file(name).c_str(), &width, &height, &planes), 1) << name;
        EXPECT_EQ(width, 2);
        EXPECT_EQ(height, 2);
        ASSERT_NE(planes, nullptr);
        EXPECT_EQ(planes[0], 252); // red plane, top left: palette entry 16
    }
}
