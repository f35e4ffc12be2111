// The read entry's dispatch and failure contract, and turning reader records into planes.
#include <gtest/gtest.h>

#include <cstdio>

#include "arcvane/imaging.h"
#include "capi/library_state.h"
#include "core/raster_image.h"
#include "capi/read_image.h"
#include "test_support.h"

namespace {

struct ReadOutcome {
    int status;
    int width;
    int height;
    unsigned char *pixels;
};

ReadOutcome read(const std::string &name)
{
    ReadOutcome r{0, -7, -7, reinterpret_cast<unsigned char *>(&r)};
    r.status = read_image_file(name.c_str(), &r.width, &r.height, &r.pixels);
    return r;
}

} // namespace

TEST(ReadImageFile, NameWithoutDotLeavesOutputsAlone)
{
    const ReadOutcome r = read("/tmp/no_extension_here");
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.width, -7);
    EXPECT_EQ(r.height, -7);
    EXPECT_NE(r.pixels, nullptr);
}

TEST(ReadImageFile, MissingFileFailsWithWholeFileStatus)
{
    testsupport::TempDir dir;
    const std::string name = dir.file("absent.wsq");
    testing::internal::CaptureStderr();
    const ReadOutcome r = read(name);
    const std::string err = testing::internal::GetCapturedStderr();
    if (r.status == IMG_READ_NO_PICTURE && get_last_error() == IMG_ERR_FILE_EXTENSION)
        GTEST_SKIP() << "this build has no WSQ decoder yet";
    EXPECT_EQ(r.status, -2);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(r.pixels, nullptr);
    EXPECT_EQ(err, "ERROR : filesize : file " + name + " could not be opened\n");
}

TEST(ReadImageFile, NoPictureIsAFailureThatExplainsItself)
{
    // An extension no reader knows, one the viewer reads itself, and a TIFF name: each used to come
    // back as a successful 0 x 0 picture.
    testsupport::TempDir dir;
    const struct { const char *name; int error; } cases[] = {
        {"picture.xyz", IMG_ERR_FILE_EXTENSION},
        {"scan.tiff", IMG_ERR_FILE_EXTENSION},
        {"photo.PNG", IMG_ERR_FILE_EXTENSION},
        // The format table knows these by a further extension; this interface never read them.
        {"stream.j2k", IMG_ERR_FILE_EXTENSION},
        {"brush.lbm", IMG_ERR_FILE_EXTENSION},
        {"image.sgi", IMG_ERR_FILE_EXTENSION},
        {"icon.ico", IMG_ERR_FILE_EXTENSION},
        {"any.pnm", IMG_ERR_FILE_EXTENSION},
    };
    for (const auto &c : cases) {
        testsupport::write_bytes(dir.file(c.name), {1, 2, 3, 4});
        const ReadOutcome r = read(dir.file(c.name));
        EXPECT_EQ(r.status, IMG_READ_NO_PICTURE) << c.name;
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.height, 0);
        EXPECT_EQ(r.pixels, nullptr);
        EXPECT_EQ(get_last_error(), c.error) << c.name;
        const char *message = nullptr;
        get_last_error_message(&message);
        EXPECT_STREQ(message, "Unsupported file extension");
    }
    // Animator's animations go to the cel reader, which refuses these bytes for what they are.
    testsupport::write_bytes(dir.file("movie.flc"), {1, 2, 3, 4});
    EXPECT_EQ(read(dir.file("movie.flc")).status, IMG_READ_NO_PICTURE);
    EXPECT_NE(get_last_error(), IMG_ERR_FILE_EXTENSION);
    set_last_error(0);
}

TEST(RecordToPlanar, TurnsRowsUprightAndSplitsChannels)
{
    for (uint8_t bpp : {uint8_t(24), uint8_t(32)}) {
        raster_image record;
        raster_image_init(&record);
        record.width = 3;
        record.height = 2;
        record.bits_per_pixel = bpp;
        record.rows_padded = 1;
        ASSERT_EQ(raster_image_alloc(&record), IMG_NO_ERROR);
        EXPECT_EQ(record.row_bytes, bpp == 24 ? 12u : 12u);
        const unsigned step = bpp / 8;
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x) {
                uint8_t *p = record.pixels + y * record.row_bytes + x * step;
                // record row 0 is the bottom of the picture
                p[0] = uint8_t(100 + 10 * y + x); // blue
                p[1] = uint8_t(50 + 10 * y + x);  // green
                p[2] = uint8_t(10 * y + x);       // red
                if (step == 4)
                    p[3] = 0xEE;
            }
        unsigned char *planes = arcvane::record_to_planar_slot(record, arcvane::ReadSlot::Readers);
        ASSERT_NE(planes, nullptr);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const int source_row = 1 - y;
                EXPECT_EQ(planes[0 * 6 + y * 3 + x], 10 * source_row + x);
                EXPECT_EQ(planes[1 * 6 + y * 3 + x], 50 + 10 * source_row + x);
                EXPECT_EQ(planes[2 * 6 + y * 3 + x], 100 + 10 * source_row + x);
            }
        raster_image_free(&record);
    }
}

TEST(RecordToPlanar, RefusesOtherDepthsWithTheDepthMessage)
{
    raster_image record;
    raster_image_init(&record);
    record.width = 2;
    record.height = 2;
    record.bits_per_pixel = 8;
    record.rows_padded = 1;
    ASSERT_EQ(raster_image_alloc(&record), IMG_NO_ERROR);
    testing::internal::CaptureStderr();
    EXPECT_EQ(arcvane::record_to_planar_slot(record, arcvane::ReadSlot::Readers), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: image depth = 8 not 8 or 24\n");
    raster_image_free(&record);
    set_last_error(0);
}
