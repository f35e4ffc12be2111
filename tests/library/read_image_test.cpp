// The read entry's dispatch and failure contract.
#include <gtest/gtest.h>

#include <cstdio>

#include "arcvane/imaging.h"
#include "capi/library_state.h"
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

TEST(ReadImageFile, NameWithoutDotLeavesOutputsAndLastErrorAlone)
{
    set_last_error(IMG_ERR_WINDOWS_API);
    const ReadOutcome r = read("/tmp/no_extension_here");
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.width, -7);
    EXPECT_EQ(r.height, -7);
    EXPECT_NE(r.pixels, nullptr);
    EXPECT_EQ(get_last_error(), IMG_ERR_WINDOWS_API);
    set_last_error(0);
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
    // An extension no reader knows, the ones the viewer reads itself, and an empty one: each used to
    // come back as a successful 0 x 0 picture.
    testsupport::TempDir dir;
    const struct { const char *name; int error; } cases[] = {
        {"picture.xyz", IMG_ERR_FILE_EXTENSION},
        {"scan.tiff", IMG_ERR_FILE_EXTENSION},
        {"scan.tif", IMG_ERR_FILE_EXTENSION},
        {"photo.PNG", IMG_ERR_FILE_EXTENSION},
        {"photo.png", IMG_ERR_FILE_EXTENSION},
        {"photo.jpg", IMG_ERR_FILE_EXTENSION},
        {"bitmap.bmp", IMG_ERR_FILE_EXTENSION},
        {"ends_in_a_dot.", IMG_ERR_FILE_EXTENSION},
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
