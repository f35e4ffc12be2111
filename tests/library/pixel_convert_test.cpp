// Bringing reader rasters of every depth to direct colour, and the readers' small conversions.
#include <gtest/gtest.h>

#include "arcvane/imaging.h"
#include "core/raster_image.h"
#include "formats/pixel_convert.h"

namespace {

// An allocated record with a grey-ramp palette (entry i = i, i+1, i+2).
raster_image indexed(uint32_t width, uint32_t height, uint8_t bpp, uint16_t palette_count = 0)
{
    raster_image image;
    raster_image_init(&image);
    image.width = width;
    image.height = height;
    image.bits_per_pixel = bpp;
    image.rows_padded = 1;
    image.palette_count = palette_count;
    EXPECT_EQ(raster_image_alloc(&image), IMG_NO_ERROR);
    for (unsigned i = 0; i < image.palette_count; ++i)
        for (unsigned k = 0; k < 3; ++k)
            image.palette[i * image.palette_entry_size + k] = uint8_t(i + k);
    return image;
}

const uint8_t *pixel(const raster_image &image, uint32_t x, uint32_t y)
{
    return image.pixels + size_t(y) * image.row_bytes + size_t(x) * (image.bits_per_pixel / 8);
}

} // namespace

TEST(ExpandToTruecolor, OneBitRowsUseOnlyTheirWidth)
{
    raster_image source = indexed(10, 2, 1);
    source.pixels[0] = 0b10110000;
    source.pixels[1] = 0b01111111; // only the first two bits belong to the row
    raster_image out;
    raster_image_init(&out);
    ASSERT_EQ(expand_to_truecolor(&source, &out), IMG_NO_ERROR);
    EXPECT_EQ(out.bits_per_pixel, 24);
    const int expected[10] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
    for (uint32_t x = 0; x < 10; ++x)
        EXPECT_EQ(pixel(out, x, 0)[0], expected[x]) << x;
    raster_image_free(&out);
    raster_image_free(&source);
}

TEST(ExpandToTruecolor, FourBitAndEightBitIndices)
{
    raster_image four = indexed(3, 1, 4);
    four.pixels[0] = 0x5A;
    four.pixels[1] = 0xF0;
    raster_image out;
    raster_image_init(&out);
    ASSERT_EQ(expand_to_truecolor(&four, &out), IMG_NO_ERROR);
    EXPECT_EQ(pixel(out, 0, 0)[0], 5);
    EXPECT_EQ(pixel(out, 1, 0)[1], 0xA + 1);
    EXPECT_EQ(pixel(out, 2, 0)[2], 0xF + 2);
    raster_image_free(&out);
    raster_image_free(&four);
}

TEST(ExpandToTruecolor, TransparentIndexGivesAlpha)
{
    raster_image source = indexed(4, 2, 8);
    for (uint32_t i = 0; i < source.row_bytes * 2; ++i)
        source.pixels[i] = uint8_t(i % 8);
    for (int16_t transparent : {int16_t(5), int16_t(-1)}) {
        source.transparent_index = transparent;
        raster_image out;
        raster_image_init(&out);
        ASSERT_EQ(expand_to_truecolor(&source, &out), IMG_NO_ERROR);
        EXPECT_EQ(out.bits_per_pixel, transparent >= 0 ? 32 : 24);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint8_t index = source.pixels[y * source.row_bytes + x];
                const uint8_t *p = pixel(out, x, y);
                EXPECT_EQ(p[0], index);
                if (transparent >= 0) {
                    EXPECT_EQ(p[3], index == 5 ? 0 : 255);
                }
            }
        raster_image_free(&out);
    }
    raster_image_free(&source);
}

TEST(ExpandToTruecolor, IndexPastThePaletteReadsNothingBeyondIt)
{
    raster_image source = indexed(2, 1, 8, 4); // four palette entries only
    source.pixels[0] = 3;
    source.pixels[1] = 200;
    raster_image out;
    raster_image_init(&out);
    ASSERT_EQ(expand_to_truecolor(&source, &out), IMG_NO_ERROR);
    EXPECT_EQ(pixel(out, 0, 0)[2], 5);
    EXPECT_EQ(pixel(out, 1, 0)[0], 0);
    raster_image_free(&out);
    raster_image_free(&source);
}

TEST(ExpandToTruecolor, SixteenBitWordsBecomeFiveBitChannels)
{
    raster_image source;
    raster_image_init(&source);
    source.width = 2;
    source.height = 1;
    source.bits_per_pixel = 16;
    source.rows_padded = 1;
    ASSERT_EQ(raster_image_alloc(&source), IMG_NO_ERROR);
    source.pixels[0] = 0xFF; source.pixels[1] = 0x7F; // 0x7FFF: white
    source.pixels[2] = 0x00; source.pixels[3] = 0x80; // 0x8000: black (bit 15 ignored)
    raster_image out;
    raster_image_init(&out);
    ASSERT_EQ(expand_to_truecolor(&source, &out), IMG_NO_ERROR);
    EXPECT_EQ(out.bits_per_pixel, 24);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pixel(out, 0, 0)[k], 248);
        EXPECT_EQ(pixel(out, 1, 0)[k], 0);
    }
    raster_image_free(&out);
    raster_image_free(&source);
}

TEST(ExpandToTruecolor, EmptySourceFailsAndLeavesDestinationEmpty)
{
    raster_image source, out;
    raster_image_init(&source);
    raster_image_init(&out);
    EXPECT_EQ(expand_to_truecolor(&source, &out), IMG_ERR_IMAGE_SIZE);
    EXPECT_EQ(out.pixels, nullptr);
    EXPECT_EQ(out.width, 0u);
}

TEST(PackPaletteImage, DepthFollowsThePaletteSize)
{
    const struct { uint16_t count; uint8_t depth; } cases[] = {{2, 1}, {3, 4}, {16, 4}, {17, 8}};
    for (const auto &c : cases) {
        raster_image image = indexed(9, 2, 8, c.count);
        for (uint32_t x = 0; x < 9; ++x)
            image.pixels[x] = uint8_t(x % std::min<unsigned>(c.count, 16));
        ASSERT_EQ(pack_palette_image(&image), IMG_NO_ERROR);
        EXPECT_EQ(image.bits_per_pixel, c.depth) << c.count;
        if (c.depth == 1) {
            EXPECT_EQ(image.pixels[0], 0b01010101);
            EXPECT_EQ(image.pixels[1], 0b00000000);
        } else if (c.depth == 4) {
            EXPECT_EQ(image.pixels[0], 0x01);
            EXPECT_EQ(image.pixels[4], c.count == 3 ? 0x20 : 0x80); // odd last index in the high nibble
        }
        raster_image_free(&image);
    }
}
