// The error table, the settings, and the last error that C++ callers leave alone.
#include <gtest/gtest.h>

#include <cstring>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"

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
