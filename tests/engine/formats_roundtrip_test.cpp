// What a conversion keeps: gray depth and resolution through every writable format, both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "arcvane/engine.hpp"
#include "arcvane/wsq_header.hpp"
#include "fingerprint_generator.h"
#include "test_support.h"

#include "../status_assert.h"

namespace fs = std::filesystem;
using namespace arcvane;

namespace {

Image fingerprint(int width, int height, std::optional<int> ppi)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 1;
    image.pixels = arcvane::tools::generate_fingerprint(width, height, 7);
    image.ppi = ppi;
    return image;
}

Image colour_picture(int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.insert(image.pixels.end(), {uint8_t(x * 7), uint8_t(y * 5), uint8_t((x + y) * 3)});
    return image;
}

struct Kept {
    const char *id;
    bool lossless;       // pixels come back exactly
    int channels_back;   // for a gray source
    bool ppi_back;       // the resolution comes back
};

// Every writable format, with what it keeps of a 500 ppi gray print.
const Kept kKept[] = {
    {"wsq", false, 1, true},  {"jp2", false, 1, true},  {"jpc", false, 1, false}, {"png", true, 1, true},
    {"jpg", false, 1, true},  {"bmp", true, 1, true},   {"tif", true, 1, true},   {"pgm", true, 1, true},
    {"ppm", true, 1, true},   {"tga", true, 1, false},  {"rgb", true, 1, false},
};

// Every writable format, gray print and colour picture, resolution stated or not, texts or none: what
// comes back is what went in, as far as the format has room for it, and nothing it did not say.
TEST(FormatsRoundTrip, EachFormatKeepsWhatItHasRoomFor)
{
    const std::vector<NistField> attributes = {{"FING_CLASS", "RS"}, {"SEX", "F"}, {"PPI", "500"}};
    const std::vector<std::string> comments = {"case 17, left thumb"};
    for (const Kept &k : kKept)
        for (const bool colour : {false, true})
            for (const std::optional<int> ppi : {std::optional<int>(500), std::optional<int>()})
                for (const bool texts : {false, true}) {
                    const Format *format = format_by_id(k.id);
                    ASSERT_NE(format, nullptr);
                    if (colour && format->id == "wsq")
                        continue;
                    SCOPED_TRACE(std::string(k.id) + (colour ? " colour" : " gray") + (ppi ? " 500 ppi" : " no ppi") +
                                 (texts ? " with texts" : ""));
                    Image source = colour ? colour_picture(40, 30) : fingerprint(120, 96, ppi);
                    source.ppi = ppi;
                    if (texts) {
                        source.comments = comments;
                        source.nist_com = attributes;
                    }
                    // What the format has no room for is told: a known resolution, texts.
                    std::string told;
                    for (const Warning &w : write_losses(source, *format, {})) {
                        EXPECT_FALSE(w.damage);
                        told += w.text + "\n";
                    }
                    EXPECT_EQ(told.find("500 ppi not stored") != std::string::npos, ppi && !format->keeps_ppi) << told;
                    EXPECT_EQ(told.find("1 comment and 2 NIST_COM attributes not stored") != std::string::npos,
                              texts && !format->keeps_texts)
                        << told;
                    std::vector<uint8_t> bytes;
                    ASSERT_TRUE(Succeeded(encode_image(source, *format, {}, bytes)));
                    EXPECT_EQ(engine::format_of("x." + std::string(format->written_extension()), bytes), format);
                    Image back;
                    ASSERT_TRUE(Succeeded(decode_image(bytes, *format, {}, back)));
                    EXPECT_EQ(back.width, source.width);
                    EXPECT_EQ(back.height, source.height);
                    EXPECT_EQ(back.channels, colour ? (format->id == "pgm" ? 1 : 3) : k.channels_back);
                    EXPECT_EQ(back.ppi, k.ppi_back ? ppi : std::nullopt);
                    EXPECT_EQ(format->keeps_ppi, k.ppi_back);
                    EXPECT_EQ(back.source_format, format->id);
                    EXPECT_EQ(back.lossy, format->id == "wsq" || format->id == "jpg");
                    EXPECT_TRUE(back.warnings.empty());
                    if (k.lossless && !(colour && back.channels == 1)) {
                        EXPECT_EQ(back.pixels, source.pixels);
                    }
                    if (texts && format->keeps_texts) {
                        EXPECT_EQ(back.comments, comments);
                        // The WSQ encoder rewrites the attributes it owns; the others stay as they were.
                        // Other formats leave out the attributes of a WSQ encoding (PPI here).
                        for (const NistField &field : attributes) {
                            const bool encoding = field.first == "PPI";
                            const bool found =
                                std::find(back.nist_com.begin(), back.nist_com.end(), field) != back.nist_com.end();
                            if (format->id != "wsq")
                                EXPECT_EQ(found, !encoding) << field.first;
                            else if (!encoding || ppi)
                                EXPECT_TRUE(found) << field.first;
                        }
                    } else if (format->id != "wsq") {
                        EXPECT_TRUE(back.comments.empty());
                        EXPECT_TRUE(back.nist_com.empty());
                    }
                }
}

TEST(FormatsRoundTrip, OptionsOverrideAndWindowSavesWriteColour)
{
    for (const char *id : {"png", "tif", "bmp", "jpg", "jp2", "wsq"}) {
        SCOPED_TRACE(id);
        const Format &format = *format_by_id(id);
        std::vector<uint8_t> bytes;
        EncodeOptions options;
        options.ppi = 1000; // supplies a value the source does not have
        ASSERT_TRUE(Succeeded(encode_image(fingerprint(40, 30, std::nullopt), format, options, bytes)));
        Image back;
        ASSERT_TRUE(Succeeded(decode_image(bytes, format, {}, back)));
        EXPECT_EQ(back.ppi, 1000);
    }
    // The window's saves write gray prints as colour.
    EncodeOptions as_colour;
    as_colour.keep_gray = false;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Succeeded(encode_image(fingerprint(16, 16, std::nullopt), *format_by_id("png"), as_colour, bytes)));
    EXPECT_EQ(bytes[25], 2) << "PNG colour type";
}

TEST(FormatsRoundTrip, WsqKeepsUnknownResolutionAndEveryComment)
{
    EncodeOptions options;
    options.wsq_bitrate = 2.25;
    options.comment = "case 17";
    std::vector<uint8_t> bytes;
    Image print = fingerprint(64, 64, std::nullopt);
    print.comments = {"scanned at booking station 4"};
    print.nist_com = {{"FING_CLASS", "W"}, {"PPI", "250"}, {"HISTORY", "rescan"}};
    ASSERT_TRUE(Succeeded(encode_image(print, *format_by_id("wsq"), options, bytes)));
    WsqInfo header;
    ASSERT_TRUE(Succeeded(decode_wsq_info(bytes, header)));
    EXPECT_EQ(header.ppi, std::nullopt) << "a print of unknown resolution stays unknown";
    EXPECT_EQ(stated_ppi(bytes, *format_by_id("wsq")), std::nullopt);
    ASSERT_EQ(header.comments.size(), 3u);
    EXPECT_EQ(header.comments[1], "scanned at booking station 4");
    EXPECT_EQ(header.comments[2], "case 17");
    std::map<std::string, std::string> fields;
    for (const auto &[name, value] : wsq::nist_comment_fields(header.comments[0]))
        fields[name] = value;
    EXPECT_EQ(fields["WSQ_BITRATE"].substr(0, 4), "2.25");
    EXPECT_EQ(fields["PPI"], "-1");
    EXPECT_EQ(fields["FING_CLASS"], "W");
    EXPECT_EQ(fields["HISTORY"], "rescan");

    // Decoded again and written again, nothing is lost or doubled.
    Image back;
    ASSERT_TRUE(Succeeded(decode_image(bytes, *format_by_id("wsq"), {}, back)));
    std::vector<uint8_t> again;
    ASSERT_TRUE(Succeeded(encode_image(back, *format_by_id("wsq"), options, again)));
    WsqInfo second;
    ASSERT_TRUE(Succeeded(decode_wsq_info(again, second)));
    EXPECT_EQ(second.comments, header.comments);
}

TEST(FormatsRoundTrip, Type8KindsRoundTripThroughTheirSideFile)
{
    testsupport::TempDir dir;
    Image signature = fingerprint(29, 40, std::nullopt);
    for (uint8_t &p : signature.pixels)
        p = p > 128 ? 255 : 0;
    for (const char *id : {"type8", "type8-g4"}) {
        SCOPED_TRACE(id);
        const fs::path path = dir.path() / (std::string(id) + ".bin");
        ASSERT_TRUE(Succeeded(engine::write_image_as(path, signature, *format_by_id(id), {})));
        Image back;
        ASSERT_TRUE(Succeeded(engine::read_image(path, back)));
        EXPECT_EQ(back.pixels, signature.pixels);
        EXPECT_TRUE(back.warnings.empty());
        // Data cut short still shows its upper rows, and says that the rest is missing.
        std::vector<uint8_t> bytes = testsupport::read_bytes(path);
        bytes.resize(bytes.size() / 2);
        DecodeOptions size{.type8_width = 29, .type8_height = 40, .type8_kind = format_by_id(id)->type8_kind};
        ASSERT_TRUE(Succeeded(decode_image(bytes, *format_by_id(id), size, back)));
        ASSERT_EQ(back.warnings.size(), 1u);
        EXPECT_TRUE(back.damaged());
        EXPECT_NE(back.warnings[0].text.find("the lower part of the picture is missing"), std::string::npos)
            << back.warnings[0].text;
    }
}

// The engine reads the side file as the window does (text after a value is ignored), with its own
// range and its own messages.
TEST(FormatsRoundTrip, Type8SideFileValuesAndFaults)
{
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "s01.bin";
    const fs::path side = dir.path() / "s01.txt";
    ASSERT_TRUE(Succeeded(engine::write_image_as(path, fingerprint(16, 8, std::nullopt), *format_by_id("type8"), {})));
    const std::string needs = "Type-8 data needs its side file s01.txt (kind, width and height)";
    const std::string unusable = "the side file s01.txt gives no usable kind and size";
    const struct {
        const char *text;
        std::string error;
    } cases[] = {
        {"0 uncompressed\r\n16 wide\r\n8", ""},
        {"0\n16\n", needs},
        {"0\n16\neight\n", needs},
        {"2\n16\n8\n", unusable},
        {"0\n0\n8\n", unusable},
        {"0\n65536\n8\n", unusable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        testsupport::write_bytes(side, {text.begin(), text.end()});
        Image image;
        EXPECT_EQ(engine::read_image(path, image).message, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(image.width, 16);
        }
    }
    fs::remove(side);
    Image image;
    EXPECT_EQ(engine::read_image(path, image).message, needs);
}

// Every row of the registry is exercised: writable rows encode and decode their own output, which their
// signature recognises; read-only rows decode a small file of theirs. Nothing else answers for an id.
TEST(FormatsTable, EveryRowDecodesEncodesAndKnowsItsSignature)
{
    const std::map<std::string_view, const char *> read_only_samples = {
        {"gif", "readers/two.gif"},     {"pcx", "readers/palette.pcx"}, {"psd", "readers/rgb_raw.psd"},
        {"iff", "readers/one_plane.iff"}, {"cel", "readers/picture.cel"}, {"ico", "formats/seed.ico"},
    };
    const Image print = fingerprint(48, 40, 500);
    for (const Format &format : formats()) {
        SCOPED_TRACE(std::string(format.id));
        EXPECT_EQ(format_by_id(format.id), &format);
        std::vector<uint8_t> bytes;
        DecodeOptions options;
        options.type8_kind = format.type8_kind;
        options.type8_width = print.width;
        options.type8_height = print.height;
        if (format.writable()) {
            ASSERT_TRUE(Succeeded(encode_image(print, format, {}, bytes)));
        } else if (format.readable()) {
            ASSERT_EQ(read_only_samples.count(format.id), 1u) << "no sample for a read-only row";
            bytes = testsupport::read_bytes(fs::path(ARCVANE_FIXTURES_DIR) / read_only_samples.at(format.id));
        } else {
            EXPECT_EQ(format.id, "pnm") << "only the window's any-map entry has no codec";
            Image image;
            EXPECT_FALSE(decode_image(bytes, format, {}, image));
            EXPECT_FALSE(encode_image(print, format, {}, bytes));
            continue;
        }
        if (format.signature) {
            EXPECT_EQ(sniff_format(bytes), &format);
        }
        Image image;
        ASSERT_TRUE(Succeeded(decode_image(bytes, format, options, image)));
        EXPECT_GT(image.width, 0);
        EXPECT_EQ(image.source_format, format.id);
    }
    EXPECT_EQ(format_by_id("xyz"), nullptr);
    EXPECT_EQ(format_by_extension(".xyz"), nullptr);
    // A WSQ stream is not anybody else's: a decoder is chosen by the row, never by a fallback.
    std::vector<uint8_t> stream;
    ASSERT_TRUE(Succeeded(encode_image(print, *format_by_id("wsq"), {}, stream)));
    Image image;
    EXPECT_FALSE(decode_image(stream, *format_by_id("cel"), {}, image));
}

TEST(FormatsTable, ExtensionsSignaturesAndIds)
{
    EXPECT_EQ(format_by_extension(".TIFF"), format_by_id("tif"));
    EXPECT_EQ(format_by_extension("flc"), format_by_id("cel"));
    EXPECT_EQ(format_by_extension("bin")->type8_kind, 0);
    EXPECT_EQ(format_by_extension(""), nullptr);
    EXPECT_EQ(format_by_id("TYPE8-G4")->type8_kind, 1);
    const uint8_t wsq[] = {0xFF, 0xA0, 0xFF, 0xA8};
    EXPECT_EQ(sniff_format(wsq), format_by_id("wsq"));
    EXPECT_EQ(sniff_format(std::span<const uint8_t>()), nullptr);
    // A mislabelled file is read as what it is.
    EXPECT_EQ(engine::format_of("print.png", wsq), format_by_id("wsq"));
    // Type-8 data has no signature: its name decides.
    EXPECT_EQ(engine::format_of("sig.bin", wsq), format_by_id("type8"));
}

TEST(FormatsRoundTrip, DamagedFilesFailWithAReason)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Succeeded(encode_image(fingerprint(64, 48, 500), *format_by_id("png"), {}, bytes)));
    for (const char *id : {"png", "wsq", "jp2", "tga", "pgm", "gif"}) {
        SCOPED_TRACE(id);
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
        Image image;
        const Status status = decode_image(cut, *format_by_id(id), {}, image);
        EXPECT_FALSE(status);
        EXPECT_FALSE(status.message.empty());
    }
}

} // namespace
