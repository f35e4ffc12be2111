// JPEG 2000 reading and writing through OpenJPEG, against ImageMagick and OpenJPEG's own tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "arcvane/image.hpp"
#include "formats/jpeg2000.h"
#include "image_oracles.h"
#include "../status_assert.h"

using namespace testsupport;

namespace {

using arcvane::jpeg2000_rate;

// What one decode gave. image keeps the channel count and the warnings, and picture holds the same
// pixels as planes for same_picture. picture stays empty, with size 0 x 0, when status is a
// failure.
struct Decoded {
    arcvane::Status status;
    arcvane::Image image;
    Planar picture;
};

// Decodes with default options, taking the JP2 file decoder for "jp2" and the bare code stream
// decoder for any other name. Each failure must carry a message, so the tests that throw damaged
// data at it check that much even when they ignore the result.
Decoded decode(const std::vector<uint8_t> &file, const char *format)
{
    Decoded d;
    d.status = (std::strcmp(format, "jp2") == 0 ? arcvane::decode_jp2 : arcvane::decode_jpc)(file, {}, d.image);
    if (d.status)
        d.picture = planar_of(d.image);
    else
        EXPECT_FALSE(d.status.message.empty());
    return d;
}

// As the window and the C interface write it: colour, at jpeg2000_rate().
std::vector<uint8_t> encode(const Planar &p, const char *format)
{
    std::vector<uint8_t> file;
    // Only an EXPECT, so after a failure the caller goes on with whatever the file holds.
    EXPECT_TRUE(Succeeded((std::strcmp(format, "jp2") == 0 ? arcvane::encode_jp2 : arcvane::encode_jpc)(
        image_of(p), {}, file)));
    return file;
}

// Six significant digits, so that computed rates can be compared as text without depending on
// their last bits.
std::string printed(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Peak signal-to-noise ratio in decibels over all three planes; b must have at least as many
// samples as a. If every sample is off by 1, the result is 10 log10(65025), about 48.1. Equal
// pictures give 99, as the formula would divide by zero.
double psnr(const Planar &a, const Planar &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.planes.size(); ++i)
        sum += std::pow(double(a.planes[i]) - b.planes[i], 2);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.planes.size()) / sum);
}

// A picture made by opj_compress from an input file and options; empty when the tool failed.
std::vector<uint8_t> opj_compressed(const TempDir &dir, const std::string &input, const std::string &options,
                                    const std::string &output)
{
    if (!readertest::run("opj_compress -i " + shell_quoted(dir.file(input)) + " -o " + shell_quoted(dir.file(output)) + " " +
                  options))
        return {};
    return read_bytes(dir.file(output));
}

} // namespace

// 50 x 50 is still lossless, and one more column already drops the rate to about 0.48. From there
// it falls slowly as pictures grow, to about 0.44 at 500 x 500.
TEST(Jpeg2000, RateIsLosslessForSmallPicturesAndNearHalfAbove)
{
    EXPECT_EQ(jpeg2000_rate(50, 50), 1.0);
    EXPECT_EQ(jpeg2000_rate(40, 30), 1.0);
    EXPECT_EQ(printed(jpeg2000_rate(51, 50)), "0.480784");
    EXPECT_EQ(printed(jpeg2000_rate(100, 100)), "0.453711");
    EXPECT_EQ(printed(jpeg2000_rate(500, 500)), "0.444815");
}

TEST(Jpeg2000, LosslessFilesOfImageMagickAndOpenJpegReadExactly)
{
    REQUIRE_TOOL("convert-im6.q16");
    REQUIRE_TOOL("opj_compress");
    TempDir dir;
    // Odd sizes, so the wavelet levels cannot halve the picture evenly.
    const Planar colour = test_picture(67, 35), gray = test_picture(67, 35, true);
    write_bytes(dir.file("c.ppm"), ppm_file(colour));
    write_bytes(dir.file("g.pgm"), ppm_file(gray, true));
    const struct {
        std::string command; // {dir} is the folder
        const char *file;
        const char *format;
        // A reference to one of the two pictures above, which must outlive the table.
        const Planar &expected;
    } cases[] = {
        {"convert-im6.q16 {dir}/c.ppm -depth 8 -define jp2:rate=1 -quality 0 jp2:{dir}/im.jp2", "im.jp2", "jp2", colour},
        {"convert-im6.q16 {dir}/c.ppm -depth 8 -define jp2:rate=1 -quality 0 j2k:{dir}/im.jpc", "im.jpc", "jpc", colour},
        {"convert-im6.q16 {dir}/g.pgm -depth 8 -quality 0 jp2:{dir}/img.jp2", "img.jp2", "jp2", gray},
        {"opj_compress -i {dir}/c.ppm -o {dir}/opj.jp2", "opj.jp2", "jp2", colour},
        {"opj_compress -i {dir}/c.ppm -o {dir}/opj.jpc", "opj.jpc", "jpc", colour},
        {"opj_compress -i {dir}/g.pgm -o {dir}/opjg.jp2", "opjg.jp2", "jp2", gray},
        {"opj_compress -i {dir}/g.pgm -o {dir}/opjg.jpc", "opjg.jpc", "jpc", gray},
    };
    for (const auto &c : cases) {
        // Works on a copy of the command and replaces each {dir}, which occurs twice per command.
        // The 5 is the length of that mark.
        std::string command = c.command;
        for (size_t at; (at = command.find("{dir}")) != std::string::npos;)
            command.replace(at, 5, dir.path().string());
        SCOPED_TRACE(command);
        ASSERT_TRUE(readertest::run(command));
        const Decoded d = decode(read_bytes(dir.file(c.file)), c.format);
        ASSERT_TRUE(Succeeded(d.status));
        // planar_of repeats a one-channel image in all three planes, and the gray test picture has
        // equal planes, so gray and colour files are compared the same way.
        EXPECT_TRUE(same_picture(d.picture, c.expected));
        // The same file again through the C interface, which must deliver the same planes.
        EXPECT_TRUE(same_picture(read_with_library(dir.file(c.file)), c.expected));
    }
}

TEST(Jpeg2000, SmallPicturesAreWrittenLosslesslyAndReadByOtherTools)
{
    // 50 x 50 gets a rate of exactly 1, so every comparison in this test can ask for equal pixels.
    const Planar picture = test_picture(50, 50);
    TempDir dir;
    for (const char *format : {"jp2", "jpc"}) {
        SCOPED_TRACE(format);
        const std::vector<uint8_t> file = encode(picture, format);
        EXPECT_TRUE(same_picture(decode(file, format).picture, picture));
        // The other form is refused: a code stream is not a JP2 file and the other way round.
        EXPECT_FALSE(decode(file, std::strcmp(format, "jp2") == 0 ? "jpc" : "jp2").status);
        const std::string name = dir.file(std::string("ours.") + format);
        write_bytes(name, file);
        // The outside tools are optional here: without them the round trip through our own reader
        // is still checked.
        if (readertest::have_tool("opj_decompress")) {
            ASSERT_TRUE(readertest::run("opj_decompress -i " + shell_quoted(name) + " -o " + shell_quoted(name + ".ppm")));
            Planar theirs;
            ASSERT_TRUE(parse_netpbm(read_bytes(name + ".ppm"), theirs));
            EXPECT_TRUE(same_picture(theirs, picture));
        }
        if (readertest::have_tool("convert-im6.q16")) {
            Planar theirs;
            // The raw RGB output has no header, so the size must be passed in; the helper refuses
            // anything but 50 x 50 x 3 = 7500 bytes.
            ASSERT_TRUE(decode_with_imagemagick(name, 50, 50, theirs));
            EXPECT_TRUE(same_picture(theirs, picture));
        }
    }
    const Planar small = test_picture(40, 30);
    EXPECT_TRUE(same_picture(decode(encode(small, "jpc"), "jpc").picture, small));
    // A single pixel is the smallest picture there is, with nothing for a wavelet level to split.
    const Planar dot = test_picture(1, 1);
    EXPECT_TRUE(same_picture(decode(encode(dot, "jp2"), "jp2").picture, dot));
}

TEST(Jpeg2000, LargerPicturesAreCompressedToTheRate)
{
    Planar picture = test_picture(160, 120);
    // Halving leaves at most 127 and the texture adds at most 22, so the sum stays within a byte.
    // Without the texture, the flat runs might compress so well that the rate would not be what
    // limits the file.
    for (size_t i = 0; i < picture.planes.size(); ++i)
        picture.planes[i] = uint8_t(picture.planes[i] / 2 + (i * 7919 % 23)); // some texture
    const std::vector<uint8_t> file = encode(picture, "jp2");
    const double raw = 160.0 * 120 * 3;
    // The file may exceed the target by 5 percent but must also reach half of it, so a writer that
    // ignores the rate and squeezes the picture much further fails as well.
    EXPECT_LE(double(file.size()), raw * jpeg2000_rate(160, 120) * 1.05);
    EXPECT_GE(double(file.size()), raw * jpeg2000_rate(160, 120) * 0.5);
    const Decoded d = decode(file, "jp2");
    ASSERT_TRUE(Succeeded(d.status));
    // 30 dB is a root mean square error of about 8 levels out of 255.
    EXPECT_GT(psnr(d.picture, picture), 30.0);
    // Asked for only now, so the checks above do not depend on the tool.
    REQUIRE_TOOL("opj_decompress");
    TempDir dir;
    write_bytes(dir.file("lossy.jp2"), file);
    ASSERT_TRUE(readertest::run("opj_decompress -i " + shell_quoted(dir.file("lossy.jp2")) + " -o " +
                         shell_quoted(dir.file("lossy.ppm"))));
    Planar theirs;
    ASSERT_TRUE(parse_netpbm(read_bytes(dir.file("lossy.ppm")), theirs));
    // The picture is lossy, so it is compared with what the other decoder makes of the same file,
    // not with the source.
    EXPECT_TRUE(same_picture(d.picture, theirs));
}

TEST(Jpeg2000, UnsupportedLayoutsAreRefused)
{
    REQUIRE_TOOL("opj_compress");
    TempDir dir;
    write_bytes(dir.file("c.ppm"), ppm_file(test_picture(16, 16)));
    // 256 samples of one byte each, which the -F option below declares as 16 x 16, one component,
    // 8 bits, signed.
    write_bytes(dir.file("signed.raw"), std::vector<uint8_t>(16 * 16, 0x90));
    // (A 16-pixel picture takes at most five resolution levels; opj_compress defaults to six.)
    const struct {
        const char *input, *options, *output;
    } cases[] = {
        {"c.ppm", "-n 4 -d 3,5", "offset.jp2"},
        {"c.ppm", "-n 4 -s 2,2", "subsampled.jp2"},
        {"signed.raw", "-n 4 -F 16,16,1,8,s", "signed.jpc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const std::vector<uint8_t> file = opj_compressed(dir, c.input, c.options, c.output);
        // An empty file means opj_compress failed. Without this check, that would look like a
        // problem in the reader.
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(decode(file, std::strstr(c.output, ".jp2") ? "jp2" : "jpc").status.code,
                  arcvane::StatusCode::unsupported);
    }

    // The same JP2 file marked as YCbCr (colour specification method 1, enumerated space 18).
    std::vector<uint8_t> ycc = encode(test_picture(8, 8), "jp2");
    const std::string colr = "colr";
    auto at = std::search(ycc.begin(), ycc.end(), colr.begin(), colr.end());
    ASSERT_NE(at, ycc.end());
    // The box type takes 4 bytes, then method, precedence and approximation take one each. The
    // enumerated colour space follows as 4 bytes, highest first, so its value sits in the last
    // one, at enumerated + 3.
    const size_t enumerated = size_t(at - ycc.begin()) + 4 + 3;
    // Confirms the offset before the byte is changed, so the test cannot pass by spoiling some
    // other byte.
    ASSERT_EQ(ycc[enumerated + 3], 16); // sRGB
    ycc[enumerated + 3] = 18;
    EXPECT_EQ(decode(ycc, "jp2").status.code, arcvane::StatusCode::unsupported);
}

TEST(Jpeg2000, OtherPrecisionsAreScaledToEightBits)
{
    REQUIRE_TOOL("opj_compress");
    TempDir dir;
    // Four 12-bit samples, big-endian: 0, 4095, 2048, 1000.
    write_bytes(dir.file("deep.raw"), {0x00, 0x00, 0x0F, 0xFF, 0x08, 0x00, 0x03, 0xE8});
    // Four 2-bit samples, one in each byte, covering all the values such a sample can have.
    write_bytes(dir.file("shallow.raw"), {0, 1, 2, 3});
    const std::vector<uint8_t> deep = opj_compressed(dir, "deep.raw", "-n 1 -F 4,1,1,12,u", "deep.jpc");
    const std::vector<uint8_t> shallow = opj_compressed(dir, "shallow.raw", "-n 1 -F 4,1,1,2,u", "shallow.jpc");
    const Decoded d12 = decode(deep, "jpc"), d2 = decode(shallow, "jpc");
    ASSERT_TRUE(Succeeded(d12.status));
    ASSERT_TRUE(Succeeded(d2.status));
    // 4095 is the largest 12-bit value and becomes 255, and 1000 x 255 / 4095 is about 62.3, which
    // gives 62. The four samples are one row, so they open the first plane.
    EXPECT_EQ(std::vector<uint8_t>(d12.picture.planes.begin(), d12.picture.planes.begin() + 4),
              (std::vector<uint8_t>{0, 255, 128, 62}));
    // The 2-bit range is stretched by 255 / 3 = 85. Shifting left by 6 bits would turn 3 into 192,
    // not 255.
    EXPECT_EQ(std::vector<uint8_t>(d2.picture.planes.begin(), d2.picture.planes.begin() + 4),
              (std::vector<uint8_t>{0, 85, 170, 255}));
}

// A palette box with 255 columns would make the decoder hold 255 components of the picture's size.
TEST(Jpeg2000, PalettesCountAgainstTheMemoryCap)
{
    // 1.1 million pixels: modest for 3 components, but 255 components of this size come to about
    // 280 million samples. One flat value keeps the file itself small.
    Planar flat{1100, 1000, std::vector<uint8_t>(1100 * 1000 * 3, 77)};
    std::vector<uint8_t> file = encode(flat, "jp2");
    const std::string type = "jp2h";
    const auto at = std::search(file.begin(), file.end(), type.begin(), type.end());
    ASSERT_NE(at, file.end());
    // A box starts with its 4-byte length, just before the type that was searched for.
    const size_t box = size_t(at - file.begin()) - 4;
    auto put32 = [](std::vector<uint8_t> &b, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(uint8_t(v >> shift));
    };
    std::vector<uint8_t> boxes;
    // The palette box's length: 8 for the header, 3 for the entry and column counts, a depth byte
    // for each column and one entry of 255 bytes, 521 in all.
    put32(boxes, 8 + 3 + 255 + 255);
    boxes.insert(boxes.end(), {'p', 'c', 'l', 'r', 0, 1, 255});
    // The depth is stored less one, so 7 stands for 8 bits.
    boxes.insert(boxes.end(), 255, 7);  // 8-bit unsigned columns
    boxes.insert(boxes.end(), 255, 42); // one entry
    // The component mapping box has 4 bytes per column: a component number of two bytes, the
    // mapping type and the column, 1028 bytes with the header. Each column here maps component 0
    // through the palette.
    put32(boxes, 8 + 4 * 255);
    boxes.insert(boxes.end(), {'c', 'm', 'a', 'p'});
    for (int column = 0; column < 255; ++column)
        boxes.insert(boxes.end(), {0, 0, 1, uint8_t(column)});
    // The old length of the header box plus the 521 + 1028 = 1549 bytes of the two new boxes,
    // which go inside it.
    const uint32_t length = (uint32_t(file[box]) << 24 | uint32_t(file[box + 1]) << 16 | uint32_t(file[box + 2]) << 8 |
                             file[box + 3]) + uint32_t(boxes.size());
    // length less the added bytes is the old length, so the boxes land right at the old end of the
    // header box, behind its other contents.
    file.insert(file.begin() + std::ptrdiff_t(box + (length - boxes.size())), boxes.begin(), boxes.end());
    // The length must grow with the contents, or the new boxes would fall outside the header box.
    // The insertion came after this field, so its offset still holds.
    for (int i = 0; i < 4; ++i)
        file[box + i] = uint8_t(length >> (24 - 8 * i));
    EXPECT_EQ(decode(file, "jp2").status.code, arcvane::StatusCode::too_large);
}

TEST(Jpeg2000, DamagedDataFailsCleanly)
{
    const std::vector<uint8_t> files[] = {encode(test_picture(12, 9), "jp2"), encode(test_picture(12, 9), "jpc")};
    const char *formats[] = {"jp2", "jpc"};
    for (int f = 0; f < 2; ++f) {
        const std::vector<uint8_t> &file = files[f];
        // Each shorter length is tried, starting from an empty file. Whether a cut file decodes is
        // left open; it must return, and with a message if it fails.
        for (size_t cut = 0; cut < file.size(); ++cut)
            decode(std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(cut)), formats[f]);
        std::vector<uint8_t> flipped = file;
        // XOR with a nonzero value changes each byte it touches, so every seventh byte is surely
        // wrong.
        for (size_t i = 0; i < flipped.size(); i += 7)
            flipped[i] ^= 0x5A;
        decode(flipped, formats[f]);
    }
    EXPECT_FALSE(decode(std::vector<uint8_t>(64, 0), "jp2").status);
    // The header's size is held against the caller's bound before a tile is decoded.
    arcvane::DecodeOptions bounded;
    // One below the 108 pixels of the picture. With exactly 108, further down, decoding succeeds,
    // so the bound includes its own value.
    bounded.max_pixels = 12 * 9 - 1;
    arcvane::Image image;
    EXPECT_EQ(arcvane::decode_jp2(files[0], bounded, image).code, arcvane::StatusCode::too_large);
    bounded.max_pixels = 12 * 9;
    EXPECT_TRUE(Succeeded(arcvane::decode_jpc(files[1], bounded, image)));

    TempDir dir;
    write_bytes(dir.file("bad.jpc"), std::vector<uint8_t>(40, 0xFF));
    int status = 0;
    const Planar failed = read_with_library(dir.file("bad.jpc"), &status);
    // The C interface reports the failure as -1 and leaves the width at 0.
    EXPECT_EQ(status, -1);
    EXPECT_EQ(failed.width, 0);
}

// A stream whose coding style stores the lower bit planes raw (the coder's bypass, opj_compress -M 1)
// reads exactly when whole; damaged, it is decoded strictly, since without strict decoding OpenJPEG
// 2.5.0 reads past a buffer's end on such streams (AddressSanitizer sees it), so a cut one fails.
TEST(Jpeg2000, StreamsUsingTheCodersBypassAreDecodedStrictly)
{
    REQUIRE_TOOL("opj_compress");
    TempDir dir;
    const Planar gray = test_picture(12, 9, true);
    write_bytes(dir.file("g.pgm"), ppm_file(gray, true));
    ASSERT_TRUE(readertest::run("opj_compress -M 1 -n 3 -i " + dir.file("g.pgm") + " -o " + dir.file("g.jpc")));
    const std::vector<uint8_t> file = read_bytes(dir.file("g.jpc"));
    const Decoded whole = decode(file, "jpc");
    ASSERT_TRUE(Succeeded(whole.status));
    EXPECT_TRUE(same_picture(whole.picture, gray));
    // Starts halfway into the file and always removes at least 3 bytes, so no cut takes off just
    // the 2-byte end marker.
    for (size_t cut = file.size() / 2; cut < file.size() - 2; ++cut) {
        const Decoded d = decode(std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(cut)), "jpc");
        ASSERT_FALSE(d.status) << cut;
        // The failure must come from the refusal to read a part of such a stream, not from some
        // other error.
        EXPECT_NE(d.status.message.find("not read in part"), std::string::npos) << d.status.message;
    }
    // The first 140 bytes stay intact while the rest is damaged at thirteen different spacings.
    // The result is not looked at, since only the decoder's own behaviour on such data matters
    // here.
    for (size_t step = 3; step < 16; ++step) {
        std::vector<uint8_t> flipped = file;
        for (size_t i = 140; i < flipped.size(); i += step)
            flipped[i] ^= 0x5A;
        decode(flipped, "jpc");
    }
}

// The caller's rate: 1 keeps every pixel at any size, below 1 compresses (unset: the window's rate);
// encodes_lossy says which.
TEST(Jpeg2000, TheCallersRateChoosesLosslessOrLossy)
{
    arcvane::Image print;
    print.width = 160;
    print.height = 120;
    print.channels = 1;
    // The product wraps at 32 bits and its top byte is kept: i = 1 gives 158 and i = 2 gives 60.
    for (uint32_t i = 0; i < 160 * 120; ++i) // noise: no rate below 1 can keep it
        print.pixels.push_back(uint8_t(i * 2654435761u >> 24));
    struct Case {
        std::optional<double> rate;
        bool lossy;
    };
    for (const char *id : {"jp2", "jpc"}) {
        const arcvane::Format &format = *arcvane::format_by_id(id);
        // The picture is larger than those written losslessly by default, so an unset rate must
        // count as lossy here.
        for (const Case c : {Case{std::nullopt, true}, Case{1.0, false}, Case{0.1, true}}) {
            SCOPED_TRACE(std::string(id) + " rate " + (c.rate ? printed(*c.rate) : "unset"));
            arcvane::EncodeOptions options;
            options.jpeg2000_rate = c.rate;
            // encodes_lossy answers before anything is written; the comparison of pixels below
            // then holds the writer to that answer.
            EXPECT_EQ(arcvane::encodes_lossy(format, print, options), c.lossy);
            std::vector<uint8_t> file;
            ASSERT_TRUE(Succeeded(arcvane::encode_image(print, format, options, file)));
            arcvane::Image back;
            ASSERT_TRUE(Succeeded(arcvane::decode_image(file, format, {}, back)));
            // Checks both directions: a lossless file must keep every pixel, and a lossy one must
            // differ somewhere, which the noise makes certain.
            EXPECT_EQ(back.pixels == print.pixels, !c.lossy);
            if (c.rate && *c.rate < 1) {
                // One channel, so the raw size is 19200 bytes. At rate 0.1 and 10 percent of slack
                // the file may take 2112.
                EXPECT_LE(double(file.size()), 160.0 * 120 * *c.rate * 1.1);
            }
        }
        arcvane::EncodeOptions options;
        // A rate must be above 0 and at most 1. NaN is listed because every ordered comparison
        // with it is false, so a plain test for values out of range would let it through.
        for (double bad : {0.0, -0.5, 1.5, std::nan("")}) {
            options.jpeg2000_rate = bad;
            std::vector<uint8_t> file;
            EXPECT_EQ(arcvane::encode_image(print, format, options, file).code, arcvane::StatusCode::bad_argument);
        }
    }
    // For formats without a rate the answer depends on the format alone: PNG keeps the pixels, WSQ
    // does not.
    EXPECT_FALSE(arcvane::encodes_lossy(*arcvane::format_by_id("png"), print, {}));
    EXPECT_TRUE(arcvane::encodes_lossy(*arcvane::format_by_id("wsq"), print, {}));
}

// A code stream cut inside its tile data still gives a picture, with a damage warning; one cut inside
// its headers fails in OpenJPEG's words.
TEST(Jpeg2000, StreamsCutShortGiveWhatTheyHoldWithAWarning)
{
    const Planar picture = test_picture(64, 48);
    TempDir dir;
    for (const char *format : {"jp2", "jpc"}) {
        SCOPED_TRACE(format);
        const std::vector<uint8_t> file = encode(picture, format);
        const Decoded whole = decode(file, format);
        ASSERT_TRUE(Succeeded(whole.status));
        // The whole file gives no warning, so any warning below comes from the cut.
        EXPECT_TRUE(whole.image.warnings.empty());
        // From losing just the 2 bytes of the end marker to losing half the file.
        for (size_t keep : {file.size() - 2, file.size() - 50, file.size() / 2}) {
            SCOPED_TRACE(keep);
            const std::vector<uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(keep));
            const Decoded d = decode(cut, format);
            ASSERT_TRUE(Succeeded(d.status));
            EXPECT_EQ(d.image.width, 64);
            EXPECT_EQ(d.image.height, 48);
            // An ASSERT, because the next lines read the first warning, which must exist.
            ASSERT_TRUE(d.image.damaged());
            EXPECT_NE(d.image.warnings[0].text.find("ends before its end marker"), std::string::npos);
            EXPECT_NE(d.image.warnings[0].text.find("OpenJPEG: "), std::string::npos);
            // The C interface shows such a picture like any other.
            const std::string name = dir.file(std::string("cut.") + format);
            write_bytes(name, cut);
            int status = 0;
            EXPECT_EQ(read_with_library(name, &status).width, 64);
            // Status 1 is plain success: this interface does not pass the warning on.
            EXPECT_EQ(status, 1);
        }
        // The first 60 bytes end before any tile data, so there is nothing to show a picture from.
        const Decoded header_only = decode(std::vector<uint8_t>(file.begin(), file.begin() + 60), format);
        EXPECT_FALSE(header_only.status);
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with these words.
        EXPECT_EQ(header_only.status.message.rfind("OpenJPEG: ", 0), 0u) << header_only.status.message;
        // A tile-part announcing gigabytes is not taken for a cut one (OpenJPEG would allocate them): it
        // is refused before decoding.
        std::vector<uint8_t> boastful = file;
        // The start of a tile-part header: the marker FF 90, then the segment length, which is
        // always 10.
        const uint8_t sot[] = {0xFF, 0x90, 0x00, 0x0A};
        const auto at = std::search(boastful.begin(), boastful.end(), sot, sot + 4);
        ASSERT_NE(at, boastful.end());
        // After the marker and the segment length (4 bytes) and the tile number (2 bytes) comes
        // the tile-part's length, highest byte first. The value written claims about 4.2 GB.
        for (int i = 0; i < 4; ++i)
            at[6 + i] = uint8_t(0xFCFF0099u >> (24 - 8 * i));
        const Decoded refused = decode(boastful, format);
        EXPECT_EQ(refused.status.code, arcvane::StatusCode::too_large);
        EXPECT_NE(refused.status.message.find("a tile-part claims"), std::string::npos) << refused.status.message;
    }
}

// The resolution travels in a JP2 file's capture resolution box, never in a bare code stream, and
// the texts in the code stream's comment.
TEST(Jpeg2000, ResolutionAndTextsTravelInJp2Files)
{
    // 20 x 10 is small enough for the lossless rate, which the comparison of pixels at the end
    // relies on.
    arcvane::Image image = image_of(test_picture(20, 10));
    image.ppi = 500;
    image.comments = {"scanned by hand"};
    for (const char *id : {"jp2", "jpc"}) {
        SCOPED_TRACE(id);
        const arcvane::Format &format = *arcvane::format_by_id(id);
        std::vector<uint8_t> file;
        ASSERT_TRUE(Succeeded(arcvane::encode_image(image, format, {}, file)));
        arcvane::Image back;
        ASSERT_TRUE(Succeeded(arcvane::decode_image(file, format, {}, back)));
        // JP2 stores resolution per metre, and 500 ppi is about 19685.04 per metre, so the reader
        // must round back to exactly 500. A bare code stream must give no resolution at all, not 0
        // or a default.
        EXPECT_EQ(back.ppi, std::strcmp(id, "jp2") == 0 ? std::optional<int>(500) : std::nullopt);
        // The texts come back from both forms, because a JP2 file contains the same kind of code
        // stream.
        EXPECT_EQ(back.comments, image.comments);
        EXPECT_EQ(back.pixels, image.pixels);
    }
}
