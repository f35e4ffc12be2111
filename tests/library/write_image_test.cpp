// write_image_file: format codes, output names and the writers behind them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/pnm.h"
#include "image_oracles.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

int write_picture(const std::string &name, int format, const Planar &p)
{
    return write_image_file(name.c_str(), format, p.width, p.height, p.planes.data());
}

} // namespace

TEST(WriteImage, ExtensionIsAppendedUnlessTheNameEndsInIt)
{
    TempDir dir;
    const Planar p = test_picture(4, 3);
    const struct {
        const char *given;
        int format;
        const char *created;
    } cases[] = {
        {"scan", IMG_FORMAT_PPM, "scan.ppm"},
        {"scan.ppm", IMG_FORMAT_PPM, "scan.ppm"},
        {"scan.Ppm", IMG_FORMAT_PPM, "scan.Ppm"},
        {"print.png", IMG_FORMAT_TGA, "print.png.tga"},
        {"a.rgba", IMG_FORMAT_SGI, "a.rgba"}, // the first three letters count
        {"b.JP2", IMG_FORMAT_JP2, "b.JP2"},
        {"c.jp2", IMG_FORMAT_JPC, "c.jp2.jpc"},
        {"d.pgm", IMG_FORMAT_PBM, "d.pgm.pbm"},
        {"e.pgm", IMG_FORMAT_PGM, "e.pgm"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(write_picture(dir.file(c.given), c.format, p), 1) << c.given;
        EXPECT_TRUE(fs::exists(dir.file(c.created))) << c.given << " should create " << c.created;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), std::ptrdiff_t(8));
}

TEST(WriteImage, ViewerFormatsAndUnknownCodesWriteNothing)
{
    TempDir dir;
    const Planar p = test_picture(4, 3);
    for (int format : {IMG_FORMAT_BMP, IMG_FORMAT_TIF, IMG_FORMAT_PNG, IMG_FORMAT_JPG})
        EXPECT_EQ(write_picture(dir.file("x"), format, p), 1) << format;
    EXPECT_EQ(write_picture(dir.file(std::string(5000, 'n')), IMG_FORMAT_PNG, p), 1);
    for (int format : {0, 13, -1})
        EXPECT_EQ(write_picture(dir.file("x"), format, p), 0) << format;
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WriteImage, EveryWrittenFormatReadsBack)
{
    TempDir dir;
    const Planar colour = test_picture(23, 17), gray = test_picture(23, 17, true);
    const struct {
        int format;
        const char *name;
        const Planar &picture;
    } cases[] = {
        {IMG_FORMAT_SGI, "p.rgb", colour}, {IMG_FORMAT_TGA, "p.tga", colour}, {IMG_FORMAT_JP2, "p.jp2", colour},
        {IMG_FORMAT_JPC, "p.jpc", colour}, {IMG_FORMAT_PGM, "p.pgm", gray},  {IMG_FORMAT_PPM, "p.ppm", colour},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set_last_error(IMG_ERR_FILE_READ);
        ASSERT_EQ(write_picture(dir.file(c.name), c.format, c.picture), 1);
        if (c.format == IMG_FORMAT_SGI || c.format == IMG_FORMAT_TGA) {
            EXPECT_EQ(get_last_error(), IMG_NO_ERROR);
        }
        EXPECT_TRUE(same_picture(read_with_library(dir.file(c.name)), c.picture));
    }
    // The PNM files are exactly what the PNM encoders make of a picture of unknown resolution.
    std::vector<uint8_t> pbm;
    ASSERT_TRUE(arcvane::encode_pbm(image_of(colour), {}, pbm));
    ASSERT_EQ(write_picture(dir.file("p.pbm"), IMG_FORMAT_PBM, colour), 1);
    EXPECT_EQ(read_bytes(dir.file("p.pbm")), pbm);
}

TEST(WriteImage, SgiAndTargaFailuresAreReported)
{
    TempDir dir;
    const Planar p = test_picture(4, 3);
    for (const char *name : {"no/such/folder/x.tga", "no/such/folder/x.rgb"}) {
        const int format = std::string(name).ends_with("tga") ? IMG_FORMAT_TGA : IMG_FORMAT_SGI;
        set_last_error(IMG_NO_ERROR);
        EXPECT_EQ(write_picture(dir.file(name), format, p), IMG_WRITE_FAILED) << name;
        EXPECT_EQ(get_last_error(), IMG_ERR_FILE_OPEN);
    }
    // Sizes the formats cannot hold.
    const Planar wide{70000, 1, std::vector<uint8_t>(70000 * 3, 0)};
    EXPECT_EQ(write_picture(dir.file("wide.tga"), IMG_FORMAT_TGA, wide), IMG_WRITE_FAILED);
    EXPECT_EQ(get_last_error(), IMG_ERR_IMAGE_SIZE);
    EXPECT_EQ(write_image_file(dir.file("empty.rgb").c_str(), IMG_FORMAT_SGI, 0, 0, nullptr), IMG_WRITE_FAILED);
    EXPECT_EQ(get_last_error(), IMG_ERR_IMAGE_SIZE);
}

TEST(WriteImage, OtherFailuresReturnTheWritersStatusWithoutAFile)
{
    TempDir dir;
    const Planar p = test_picture(4, 3);
    EXPECT_EQ(write_picture(dir.file("no/such/folder/x.ppm"), IMG_FORMAT_PPM, p), -2);
    EXPECT_EQ(write_picture(dir.file("no/such/folder/x.jp2"), IMG_FORMAT_JP2, p), -2);
    EXPECT_EQ(write_image_file(dir.file("empty.jp2").c_str(), IMG_FORMAT_JP2, 0, 0, nullptr), -1);
    EXPECT_FALSE(fs::exists(dir.file("empty.jp2")));
}

TEST(WriteImage, NamesBeyondTheBufferFailCleanly)
{
    TempDir dir;
    const Planar p = test_picture(2, 2);
    const std::string base = dir.file("");
    // 4096 bytes with ".ppm" and the NUL pass the name rule (the system then refuses so long a file
    // name); one byte more is refused before anything is opened.
    const std::string fits = base + std::string(4091 - base.size(), 'a');
    EXPECT_EQ(write_picture(fits, IMG_FORMAT_PPM, p), -2);
    const std::string too_long = fits + "a";
    EXPECT_EQ(write_picture(too_long, IMG_FORMAT_PPM, p), IMG_WRITE_NAME_TOO_LONG);
    EXPECT_EQ(write_picture(too_long, IMG_FORMAT_TGA, p), IMG_WRITE_NAME_TOO_LONG);
    // A name that already carries the extension needs no room for it.
    EXPECT_EQ(write_picture(too_long.substr(0, 4091) + ".ppm", IMG_FORMAT_PPM, p), -2);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WriteImage, WsqFilesGetTheirNameAndTheGrayAverage)
{
    TempDir dir;
    // Every pixel red 10, green 20, blue 40: gray 23.
    Planar p{64, 64, {}};
    for (uint8_t v : {10, 20, 40})
        p.planes.insert(p.planes.end(), 64 * 64, v);
    ASSERT_EQ(write_picture(dir.file("scan"), IMG_FORMAT_WSQ, p), 1);
    ASSERT_EQ(write_picture(dir.file("kept.Wsq"), IMG_FORMAT_WSQ, p), 1);
    EXPECT_TRUE(fs::exists(dir.file("kept.Wsq")));
    const Planar back = read_with_library(dir.file("scan.wsq"));
    ASSERT_EQ(back.width, 64);
    ASSERT_EQ(back.height, 64);
    EXPECT_NEAR(back.at(0, 32, 32), 23, 1);
    EXPECT_EQ(back.at(0, 32, 32), back.at(2, 32, 32));
}
