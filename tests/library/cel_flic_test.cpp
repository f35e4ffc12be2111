// Autodesk Animator reading: hand-made cels and FLI / FLC animations (no independent writer of
// these formats is at hand), their first frames, palettes and errors.
#include <gtest/gtest.h>

#include "arcvane/imaging.h"
#include "formats/cel_flic.h"
#include "reader_test_support.h"
#include "test_support.h"

using namespace readertest;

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
    Decoded d(decode_cel_file, make_cel(3, 2, {0, 0, 0, 63, 0, 0, 1, 2, 3}, {0, 1, 2, 2, 1, 0}));
    ASSERT_EQ(d.code, IMG_NO_ERROR);
    EXPECT_EQ(d.rgb(), (Rgb{3, 2, {0, 0, 0, 252, 0, 0, 4, 8, 12, 4, 8, 12, 252, 0, 0, 0, 0, 0}}));
}

TEST(CelReader, FlcFirstFrameWithColoursAndRunLengthPicture)
{
    // The second frame is malformed; it must never be read.
    const std::vector<uint8_t> file = make_flic(kFlc, 6, 2, {
        chunk(kPrefix, {}),
        chunk(kFrame, {sub_chunk(4, colours(7, {255, 0, 0, 0, 128, 0, 1, 2, 3})), sub_chunk(15, kByteRun)}),
        chunk(kFrame, {sub_chunk(99, {})}),
    });
    Decoded d(decode_cel_file, file);
    ASSERT_EQ(d.code, IMG_NO_ERROR);
    const uint8_t top[6] = {7, 7, 7, 1, 2, 3};
    for (uint32_t x = 0; x < 6; ++x) {
        EXPECT_EQ(d.index(x, 0), top[x]);
        EXPECT_EQ(d.index(x, 1), 9);
    }
    const Rgb rgb = d.rgb();
    EXPECT_EQ(std::vector<uint8_t>(rgb.pixels.begin(), rgb.pixels.begin() + 3), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(rgb.pixels.end() - 3, rgb.pixels.end()), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(CelReader, FliSixtyFourLevelColoursAndUncompressedPicture)
{
    // One packet (skip 16, copy 2) sets entries 16 and 17 only.
    const std::vector<uint8_t> file = make_flic(kFli, 2, 2, {
        chunk(kFrame, {sub_chunk(11, colours(16, {63, 0, 0, 0, 0, 32})), sub_chunk(16, {16, 17, 17, 5})}),
    });
    Decoded d(decode_cel_file, file);
    ASSERT_EQ(d.code, IMG_NO_ERROR);
    EXPECT_EQ(d.rgb(), (Rgb{2, 2, {252, 0, 0, 0, 0, 128, 0, 0, 128, 0, 0, 0}}));
    for (int i = 0; i < 256; ++i) {
        if (i != 16 && i != 17) {
            EXPECT_EQ(d.image.palette[i * d.image.palette_entry_size + 2], 0) << i;
        }
    }
}

TEST(CelReader, DeltaOnlyFramesAreReadPast)
{
    const std::vector<uint8_t> delta = chunk(kFrame, {sub_chunk(12, {1, 2, 3, 4}), sub_chunk(18, {})});
    const std::vector<uint8_t> file = make_flic(kFlc, 6, 2, {delta, chunk(0x1234, {}),
                                                             chunk(kFrame, {sub_chunk(15, kByteRun)})});
    Decoded d(decode_cel_file, file);
    ASSERT_EQ(d.code, IMG_NO_ERROR);
    EXPECT_EQ(d.index(0, 0), 7);
    EXPECT_EQ(d.index(5, 1), 9);

    Decoded black(decode_cel_file, make_flic(kFlc, 6, 2, {delta, chunk(kFrame, {sub_chunk(13, {})})}));
    ASSERT_EQ(black.code, IMG_NO_ERROR);
    EXPECT_EQ(black.rgb(), (Rgb{6, 2, std::vector<uint8_t>(36, 0)}));

    EXPECT_EQ(Decoded(decode_cel_file, make_flic(kFlc, 6, 2, {delta})).code, IMG_ERR_FILE_READ);
}

TEST(CelReader, BadInput)
{
    const std::vector<uint8_t> flc = make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(4, colours(0, {1, 2, 3})),
                                                                           sub_chunk(15, kByteRun)})});
    ASSERT_EQ(Decoded(decode_cel_file, flc).code, IMG_NO_ERROR);
    expect_every_truncation_fails(decode_cel_file, flc, IMG_ERR_FILE_READ);
    const std::vector<uint8_t> cel = make_cel(2, 2, {}, {1, 2, 3, 4});
    expect_every_truncation_fails(decode_cel_file, cel, IMG_ERR_FILE_READ);

    std::vector<uint8_t> long_palette = colours(0, {1, 2, 3, 4, 5, 6});
    long_palette[3] = 3; // three entries announced, two in the chunk
    std::vector<uint8_t> cel_16_bits = make_cel(2, 2, {}, {1, 2, 3, 4});
    cel_16_bits[10] = 16;
    std::vector<uint8_t> flc_depth_16 = flc;
    flc_depth_16[12] = 16;
    std::vector<uint8_t> zero_chunk = chunk(kPrefix, {});
    std::fill_n(zero_chunk.begin(), 4, 0);
    const struct { const char *name; std::vector<uint8_t> file; int code; } cases[] = {
        {"unknown first bytes", {1, 2, 3, 4, 5, 6, 7, 8}, IMG_ERR_FORMAT_OPTION},
        {"cel of 16 bits", cel_16_bits, IMG_ERR_FORMAT_OPTION},
        {"animation of depth 16", flc_depth_16, IMG_ERR_FORMAT_OPTION},
        {"unknown sub-chunk", make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(5, {})})}), IMG_ERR_FORMAT_OPTION},
        {"uncompressed size mismatch", make_flic(kFlc, 2, 2, {chunk(kFrame, {sub_chunk(16, {1, 2, 3})})}), IMG_ERR_CORRUPT_FILE},
        {"palette longer than its chunk",
         make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(4, long_palette), sub_chunk(15, kByteRun)})}), IMG_ERR_CORRUPT_FILE},
        {"run-length data longer than its rows",
         make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(15, kByteRun, uint32_t(kByteRun.size() + 8))})}),
         IMG_ERR_CORRUPT_FILE},
        {"chunk size 0", make_flic(kFlc, 6, 2, {zero_chunk, chunk(kFrame, {sub_chunk(15, kByteRun)})}), IMG_ERR_CORRUPT_FILE},
        {"sub-chunk size 0", make_flic(kFlc, 6, 2, {chunk(kFrame, {{0, 0, 0, 0, 15, 0}})}), IMG_ERR_CORRUPT_FILE},
        {"chunk size 2^32 - 1", make_flic(kFlc, 6, 2, {chunk(kPrefix, {}, 0xFFFFFFFF)}), IMG_ERR_FILE_READ},
        {"sub-chunk size 2^32 - 1", make_flic(kFlc, 6, 2, {chunk(kFrame, {sub_chunk(12, {}, 0xFFFFFFFF)})}), IMG_ERR_FILE_READ},
        {"65535 x 65535 animation", make_flic(kFlc, 65535, 65535, {chunk(kFrame, {sub_chunk(15, kByteRun)})}), IMG_ERR_FILE_READ},
        {"65535 x 65535 cel", make_cel(65535, 65535, {}, {1, 2, 3, 4}), IMG_ERR_FILE_READ},
    };
    for (const auto &c : cases) {
        Decoded d(decode_cel_file, c.file);
        EXPECT_EQ(d.code, c.code) << c.name;
        EXPECT_EQ(d.image.pixels, nullptr) << c.name;
    }

    raster_image image;
    raster_image_init(&image);
    EXPECT_EQ(read_cel_file("/nonexistent/missing.cel", &image), IMG_ERR_FILE_OPEN);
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
