// The resolution PNG and TIFF output state in both directions, read by an independent reader (the raw
// pHYs chunk; libtiff's tags), not only by our own decoder, which looks at the horizontal value alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tiffio.h>

#include "arcvane/image.hpp"
#include "test_support.h"

using namespace arcvane;

namespace {

Image gray_picture(int ppi)
{
    Image image;
    image.width = 24;
    image.height = 16;
    image.channels = 1;
    image.pixels.assign(24 * 16, 128);
    image.ppi = ppi;
    return image;
}

uint32_t big_endian(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

TEST(StatedResolution, PngStatesBothDirectionsPerMetre)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encode_image(gray_picture(500), *format_by_id("png"), {}, bytes).ok());
    const char tag[] = "pHYs";
    const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    ASSERT_NE(at, bytes.end());
    ASSERT_LE(size_t(at - bytes.begin()) + 4 + 9, bytes.size());
    const uint8_t *data = &*at + 4;
    const uint32_t expected = uint32_t(std::lround(500 / 0.0254));
    EXPECT_EQ(big_endian(data), expected);
    EXPECT_EQ(big_endian(data + 4), expected);
    EXPECT_EQ(data[8], 1) << "unit: metre";
}

TEST(StatedResolution, TiffStatesBothDirectionsPerInch)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encode_image(gray_picture(1000), *format_by_id("tif"), {}, bytes).ok());
    testsupport::TempDir dir;
    const std::string path = dir.file("print.tif");
    testsupport::write_bytes(path, bytes);
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    float x = 0, y = 0;
    uint16_t unit = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y), 1);
    EXPECT_EQ(TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
    TIFFClose(tif);
    EXPECT_EQ(x, 1000.0f);
    EXPECT_EQ(y, 1000.0f);
    EXPECT_EQ(unit, RESUNIT_INCH);
}
