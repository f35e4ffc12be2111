// Type-8 signature conversions and the ".bin" branch of the read entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "arcvane/imaging.h"
#include "bilevel_support.h"
#include "formats/type8.h"
#include "test_support.h"

using testsupport::Bilevel;

namespace {

std::vector<uint8_t> copy_gray(const unsigned char *gray, int width, int height)
{
    return gray ? std::vector<uint8_t>(gray, gray + size_t(width) * size_t(height)) : std::vector<uint8_t>();
}

std::vector<uint8_t> decode_uncompressed(const std::vector<uint8_t> &data, int width, int height)
{
    return copy_gray(type8_decode_uncompressed(data.data(), int(data.size()), width, height), width, height);
}

std::vector<uint8_t> decode_facsimile(const std::vector<uint8_t> &data, int width, int height)
{
    return copy_gray(type8_decode_facsimile(data.data(), int(data.size()), width, height), width, height);
}

// The gray form of a bilevel image: black 0, white 255.
std::vector<uint8_t> gray_of(const Bilevel &image)
{
    std::vector<uint8_t> gray(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            gray[size_t(y) * size_t(image.width) + size_t(x)] = image.black(x, y) ? 0 : 255;
    return gray;
}

// A caller's output variable as the encoders use it: each call releases what the previous one left.
struct Encoded {
    unsigned char *bytes = nullptr;
    int length = 0;
    ~Encoded() { std::free(bytes); }
    std::vector<uint8_t> vector() const { return {bytes, bytes + length}; }
};

} // namespace

TEST(Type8, UncompressedRowsStartOnByteBoundaries)
{
    // Width 16: row 0 is eight white then eight black, row 1 white, fourteen black, white.
    std::vector<uint8_t> expected(32, 0);
    std::fill(expected.begin(), expected.begin() + 8, 255);
    expected[16] = expected[31] = 255;
    EXPECT_EQ(decode_uncompressed({0xFF, 0x00, 0x80, 0x01}, 16, 2), expected);

    // Width 10 takes two bytes a row; the third row is read too. The padding bits are ignored.
    EXPECT_EQ(decode_uncompressed({0xFF, 0xFF, 0x00, 0x00, 0x80, 0x7F}, 10, 3),
              std::vector<uint8_t>({255, 255, 255, 255, 255, 255, 255, 255, 255, 255, //
                                    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   //
                                    255, 0,   0,   0,   0,   0,   0,   0,   0,   255}));

    // Missing bytes are black; bytes after the image are ignored.
    EXPECT_EQ(decode_uncompressed({0xFF}, 8, 2), std::vector<uint8_t>({255, 255, 255, 255, 255, 255, 255, 255, //
                                                                      0,   0,   0,   0,   0,   0,   0,   0}));
    EXPECT_EQ(decode_uncompressed({0x0F, 0xAA, 0xBB}, 8, 1), std::vector<uint8_t>({0, 0, 0, 0, 255, 255, 255, 255}));
    EXPECT_TRUE(decode_uncompressed({}, 8, 3) == std::vector<uint8_t>(24, 0));
}

TEST(Type8, EncodersSplitGrayAt128AndRoundTrip)
{
    // Widths 8 and 13 (padding bits in every row), values just around the threshold.
    for (int width : {8, 13}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 3;
        std::vector<uint8_t> gray(size_t(width) * height);
        for (size_t i = 0; i < gray.size(); ++i)
            gray[i] = std::vector<uint8_t>{128, 129, 0, 255, 200, 17}[i % 6];
        std::vector<uint8_t> expected(gray.size());
        for (size_t i = 0; i < gray.size(); ++i)
            expected[i] = gray[i] > 128 ? 255 : 0;

        Encoded plane, fax;
        ASSERT_EQ(type8_encode_uncompressed(gray.data(), width, height, &plane.bytes, &plane.length), 1);
        EXPECT_EQ(plane.length, (width + 7) / 8 * height);
        EXPECT_EQ(plane.bytes[0] >> 6, 0b01); // 128 black (bit 0), 129 white (bit 1)
        EXPECT_EQ(decode_uncompressed(plane.vector(), width, height), expected);

        ASSERT_EQ(type8_encode_facsimile(gray.data(), width, height, &fax.bytes, &fax.length), 1);
        EXPECT_EQ(decode_facsimile(fax.vector(), width, height), expected);

        // The same variables again: the previous blocks are released by the encoders.
        ASSERT_EQ(type8_encode_uncompressed(gray.data(), width, height, &plane.bytes, &plane.length), 1);
        ASSERT_EQ(type8_encode_facsimile(gray.data(), width, height, &fax.bytes, &fax.length), 1);
        EXPECT_EQ(decode_facsimile(fax.vector(), width, height), expected);
    }
}

TEST(Type8, FacsimileOfNoiseOutgrowsTwiceThePlaneAndStillRoundTrips)
{
    const Bilevel noise = testsupport::noise_image(301, 40, 0.5, 3);
    const std::vector<uint8_t> gray = gray_of(noise);
    Encoded fax;
    ASSERT_EQ(type8_encode_facsimile(gray.data(), noise.width, noise.height, &fax.bytes, &fax.length), 1);
    EXPECT_GT(size_t(fax.length), 2 * noise.rows.size());
    EXPECT_EQ(decode_facsimile(fax.vector(), noise.width, noise.height), gray);
}

TEST(Type8, FacsimileMissingRowsAreWhite)
{
    Bilevel image(40, 6);
    for (int y = 0; y < 6; ++y)
        image.fill(0, 40, y);
    const std::vector<uint8_t> gray = gray_of(image);
    Encoded fax;
    ASSERT_EQ(type8_encode_facsimile(gray.data(), 40, 6, &fax.bytes, &fax.length), 1);
    // The first row is one horizontal step of 23 bits, every further row two V0 bits: three bytes hold
    // the first row and half of the second.
    std::vector<uint8_t> cut(fax.bytes, fax.bytes + 3);
    const std::vector<uint8_t> decoded = decode_facsimile(cut, 40, 6);
    ASSERT_EQ(decoded.size(), gray.size());
    EXPECT_TRUE(std::all_of(decoded.begin(), decoded.begin() + 40, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(decoded.begin() + 40, decoded.end(), [](uint8_t v) { return v == 255; }));
}

TEST(Type8, FacsimileInsideATiffFileHonoursItsPhotometricAndFillOrder)
{
    const Bilevel image = testsupport::run_image(203, 31, 5);
    for (int photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
        for (int fill_order : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
            SCOPED_TRACE("photometric " + std::to_string(photometric) + " fill order " + std::to_string(fill_order));
            const std::vector<uint8_t> file = testsupport::libtiff_encode(image, photometric, fill_order).file;
            arcvane::TiffG4Strip strip;
            ASSERT_TRUE(arcvane::find_tiff_g4_strip(file.data(), file.size(), strip));
            EXPECT_EQ(strip.width, 203);
            EXPECT_EQ(decode_facsimile(file, 203, 31), gray_of(image));
        }
    }
    // A TIFF that is not one bilevel Group 4 strip is not taken for one.
    std::vector<uint8_t> file = testsupport::libtiff_encode(image).file;
    arcvane::TiffG4Strip strip;
    file[4] = 0xF0; // first directory beyond the end of the file
    EXPECT_FALSE(arcvane::find_tiff_g4_strip(file.data(), file.size(), strip));
    EXPECT_FALSE(arcvane::find_tiff_g4_strip(file.data(), 7, strip));
}

TEST(Type8, DecodersRefuseSizesThatCannotBeAnImage)
{
    const uint8_t data[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (auto size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-8, 2}, std::pair{1 << 30, 1 << 30}}) {
        EXPECT_EQ(type8_decode_uncompressed(data, 4, size.first, size.second), nullptr);
        EXPECT_EQ(type8_decode_facsimile(data, 4, size.first, size.second), nullptr);
    }
    Encoded out;
    EXPECT_EQ(type8_encode_uncompressed(data, 0, 4, &out.bytes, &out.length), 0);
    EXPECT_EQ(type8_encode_facsimile(nullptr, 4, 1, &out.bytes, &out.length), 0);
}

TEST(Type8, ReadEntryUsesTheType8Parameters)
{
    testsupport::TempDir dir;
    const std::string name = dir.file("s01.BIN");
    testsupport::write_bytes(name, {0xFF, 0x00, 0x80, 0x01});
    int width = -1, height = -1;
    unsigned char *pixels = nullptr;

    set_type8_params(16, 2, TYPE8_KIND_UNCOMPRESSED);
    ASSERT_EQ(read_image_file(name.c_str(), &width, &height, &pixels), 1);
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 2);
    const std::vector<uint8_t> gray = decode_uncompressed({0xFF, 0x00, 0x80, 0x01}, 16, 2);
    for (int plane = 0; plane < 3; ++plane)
        EXPECT_EQ(std::vector<uint8_t>(pixels + plane * 32, pixels + plane * 32 + 32), gray);

    // A kind with no decoder and a missing file fail like any other decoder failure.
    set_type8_params(16, 2, 2);
    EXPECT_EQ(read_image_file(name.c_str(), &width, &height, &pixels), -1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(pixels, nullptr);
    set_type8_params(16, 2, TYPE8_KIND_FACSIMILE);
    EXPECT_EQ(read_image_file(dir.file("none.bin").c_str(), &width, &height, &pixels), -2);
    set_type8_params(0, 0, 0);
}

TEST(Type8, RealSignatures)
{
    const auto folder = testsupport::conformance_dir("type8");
    if (folder.empty())
        GTEST_SKIP() << "conformance folder type8 not found beside the repository";
    const struct {
        const char *name;
        int kind;
        bool invert; // the producer stored ink as bit 1, the opposite of our uncompressed plane
    } cases[] = {
        {"type-8-sig", TYPE8_KIND_UNCOMPRESSED, true},
        {"type-8-sig-fax-t6", TYPE8_KIND_FACSIMILE, false},
        {"type-8-sig-fax", TYPE8_KIND_FACSIMILE, false}, // a whole TIFF file, min-is-black
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int ref_width = 0, ref_height = 0;
        std::vector<uint8_t> reference;
        ASSERT_TRUE(testsupport::read_pgm(folder / (std::string(c.name) + ".ref.pgm"), ref_width, ref_height, reference));
        set_type8_params(ref_width, ref_height, c.kind);
        int width = 0, height = 0;
        unsigned char *pixels = nullptr;
        const std::string bin = (folder / (std::string(c.name) + ".bin")).string();
        ASSERT_EQ(read_image_file(bin.c_str(), &width, &height, &pixels), 1);
        ASSERT_EQ(width, ref_width);
        ASSERT_EQ(height, ref_height);
        std::vector<uint8_t> gray(pixels, pixels + reference.size());
        if (c.invert)
            for (uint8_t &v : gray)
                v = v == 0 ? 255 : 0;
        EXPECT_EQ(gray, reference);
    }
    set_type8_params(0, 0, 0);
}
