// Raster record, error table and settings.
#include <gtest/gtest.h>

#include <cstring>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"
#include "core/raster_image.h"

TEST(LibraryState, StartsFromDocumentedDefaults)
{
    // Runs first in its own process only when filtered; the values below are never changed by
    // other tests in this file before it.
    EXPECT_DOUBLE_EQ(get_wsq_bitrate(), 0.75);
    EXPECT_EQ(get_wsq_implementation_number(), 0);
    set_last_error(0);
    const char *message = nullptr;
    get_last_error_message(&message);
    EXPECT_STREQ(message, "No Error");
}

TEST(LibraryState, ErrorTableHasSeventeenFixedMessages)
{
    const struct { int code; const char *text; } table[] = {
        {1, "Corrupted file or invalid file format"}, {2, "Invalid bits per pixel for this file format"},
        {3, "Memory allocation error"}, {4, "Invalid requested image size"}, {5, "Invalid bitmap handle"},
        {6, "Windows API Error"}, {7, "Unable to open file"}, {8, "Unsupported file format option"},
        {9, "Invalid pointer to an image record"}, {10, "Unsupported file extension"},
        {11, "Error reading file"}, {12, "Error writing to the output file"},
        {13, "Invalid pointer to a GeoTIFF structure"}, {14, "The background image is undefined"},
        {15, "The background image is too small"}, {16, "Corrupt File"},
    };
    for (const auto &row : table) {
        set_last_error(row.code);
        const char *message = nullptr;
        get_last_error_message(&message);
        EXPECT_EQ(get_last_error(), row.code);
        EXPECT_STREQ(message, row.text);
    }
    set_last_error(0);
}

TEST(LibraryState, SettingsKeepWhatWasSet)
{
    set_wsq_bitrate(2.25);
    EXPECT_DOUBLE_EQ(get_wsq_bitrate(), 2.25);
    set_wsq_ppi(-1);
    EXPECT_EQ(get_wsq_ppi(), -1);
    char text[] = "abc";
    set_wsq_comment(text);
    const char *copy = get_wsq_comment();
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, "abc");
    set_wsq_comment("second");
    EXPECT_STREQ(get_wsq_comment(), "second");
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
}

TEST(RasterImage, AllocationLayouts)
{
    struct Case { uint8_t bpp; int32_t padded; uint16_t palette_count; uint32_t row_bytes; uint16_t entries; uint8_t entry_size; };
    const Case cases[] = {
        {8, 1, 0, 4, 256, 4},  // width 3 padded to 4 bytes, 4-byte palette entries
        {8, 0, 0, 3, 256, 3},
        {8, 0, 16, 3, 16, 3},  // a preset palette count is kept
        {24, 1, 0, 12, 0, 0},  // direct colour: no palette
        {1, 1, 0, 4, 2, 4},
        {4, 0, 0, 2, 16, 3},
    };
    for (const Case &c : cases) {
        raster_image image;
        raster_image_init(&image);
        image.width = 3;
        image.height = 2;
        image.bits_per_pixel = c.bpp;
        image.rows_padded = c.padded;
        image.palette_count = c.palette_count;
        ASSERT_EQ(raster_image_alloc(&image), IMG_NO_ERROR);
        EXPECT_EQ(image.row_bytes, c.row_bytes) << int(c.bpp);
        EXPECT_EQ(image.palette_count, c.entries);
        EXPECT_EQ(image.palette_entry_size, c.entry_size);
        EXPECT_EQ(image.palette != nullptr, c.entries != 0);
        for (uint32_t i = 0; i < image.row_bytes * image.height; ++i)
            ASSERT_EQ(image.pixels[i], 0);
        raster_image_free(&image);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.transparent_index, -1);
    }
}

TEST(RasterImage, AllocationFailures)
{
    set_last_error(IMG_ERR_WINDOWS_API); // a C caller's last error, which the record code must leave alone
    raster_image image;
    raster_image_init(&image);
    image.width = 0;
    image.height = 5;
    image.bits_per_pixel = 8;
    EXPECT_EQ(raster_image_alloc(&image), IMG_ERR_IMAGE_SIZE);

    image.width = 5;
    image.bits_per_pixel = 12;
    EXPECT_EQ(raster_image_alloc(&image), IMG_ERR_BITS_PER_PIXEL);

    // A size no machine can hold fails cleanly instead of overflowing.
    image.width = 0xFFFFFFFFu;
    image.height = 0xFFFFFFFFu;
    image.bits_per_pixel = 32;
    EXPECT_EQ(raster_image_alloc(&image), IMG_ERR_MEMORY);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(get_last_error(), IMG_ERR_WINDOWS_API);
    set_last_error(0);
}

// The C++ interface may run on a thread that also makes C calls: decoding through it, whether it fails
// or succeeds, must not change the last error that thread's C caller sees.
TEST(LibraryState, CodecsLeaveTheLastErrorAlone)
{
    set_last_error(IMG_ERR_WINDOWS_API);
    const std::vector<uint8_t> junk{0x0A, 0x05, 0x01, 0x08, 0x00, 0x00, 0x00};
    for (const char *id : {"tga", "rgb", "gif", "psd", "iff", "cel", "pcx"}) {
        arcvane::Image image;
        EXPECT_FALSE(arcvane::decode_image(junk, *arcvane::format_by_id(id), {}, image)) << id;
        EXPECT_EQ(get_last_error(), IMG_ERR_WINDOWS_API) << id;
    }
    const arcvane::Image gray{.width = 2, .height = 2, .channels = 1, .pixels = {0, 64, 128, 255}};
    std::vector<uint8_t> tga;
    ASSERT_TRUE(arcvane::encode_image(gray, *arcvane::format_by_id("tga"), {}, tga));
    arcvane::Image decoded;
    ASSERT_TRUE(arcvane::decode_image(tga, *arcvane::format_by_id("tga"), {}, decoded));
    EXPECT_EQ(get_last_error(), IMG_ERR_WINDOWS_API);
    set_last_error(0);
}
