// The Group 4 (T.6) coder: known streams, libtiff in both directions, endings, bad data, bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "bilevel_support.h"
#include "formats/g4fax.h"

using arcvane::G4Status;
using testsupport::Bilevel;

namespace {

std::vector<uint8_t> encode(const Bilevel &image)
{
    std::vector<uint8_t> out(arcvane::g4_worst_case_bytes(image.width, image.height));
    size_t length = 0;
    EXPECT_EQ(arcvane::g4_compress(image.rows.data(), image.rows.size(), image.width, image.height, out.data(),
                                   out.size(), &length),
              G4Status::Ok);
    out.resize(length);
    return out;
}

G4Status decode(const std::vector<uint8_t> &stream, Bilevel &image, int &rows)
{
    return arcvane::g4_decompress(stream.data(), stream.size(), image.width, image.height, image.rows.data(),
                                  image.rows.size(), &rows);
}

std::vector<uint8_t> hex(const char *text)
{
    std::vector<uint8_t> bytes;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// Holds every mode code: rows 1-4 move the edges of a black bar by -3..+3 (the six vertical codes
// besides V0, then V0), row 5 drops the bar (pass), row 6 starts a bar far from any edge above
// (horizontal), and the last rows hold runs longer than 2560 of both colours.
Bilevel every_mode_image()
{
    Bilevel image(5000, 10);
    const int bars[][2] = {{100, 200}, {97, 203}, {99, 201}, {100, 200}, {100, 200}};
    for (int y = 0; y < 5; ++y)
        image.fill(bars[y][0], bars[y][1], y);
    image.fill(1000, 1010, 6);
    image.fill(0, 5000, 7);
    image.set(0, 8);
    image.set(4990, 8);
    image.fill(2, 4700, 9);
    return image;
}

} // namespace

TEST(G4Fax, KnownStreams)
{
    const struct {
        int width, height;
        const char *rows, *stream;
    } cases[] = {
        {8, 1, "00", "80 08 00 80"},
        {8, 2, "0F 3C", "36 C2 0A 00 20 02"},
        {16, 2, "80 01 C0 03", "26 A9 6D 40 04 00 40"},
        {10, 3, "00 00 FF C0 00 00", "93 50 84 E1 B8 00 80 08"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Bilevel image(c.width, c.height);
        image.rows = hex(c.rows);
        EXPECT_EQ(encode(image), hex(c.stream));
        Bilevel decoded(c.width, c.height);
        int rows = 0;
        EXPECT_EQ(decode(hex(c.stream), decoded, rows), G4Status::Ok);
        EXPECT_EQ(rows, c.height);
        EXPECT_EQ(decoded.rows, image.rows);
    }
    Bilevel black(3000, 1);
    black.fill(0, 3000, 0);
    EXPECT_EQ(encode(black), hex("26 A0 3E 06 80 50 00 20 02")); // 3000 = 2560 + 384 + 56
}

TEST(G4Fax, AgreesWithLibtiffBothWays)
{
    const int widths[] = {1, 2, 3, 7, 8, 9, 15, 17, 31, 64, 97, 255, 513, 1728, 2559, 2560, 2561, 2624, 3001, 5000};
    uint32_t seed = 1;
    for (int width : widths) {
        std::vector<Bilevel> images = {testsupport::noise_image(width, 7, 0.5, seed++),
                                       testsupport::noise_image(width, 9, 0.03, seed++),
                                       testsupport::run_image(width, 24, seed++)};
        if (width == 5000)
            images.push_back(every_mode_image());
        for (const Bilevel &image : images) {
            SCOPED_TRACE("width " + std::to_string(width) + " height " + std::to_string(image.height));
            const std::vector<uint8_t> ours = encode(image);
            EXPECT_EQ(testsupport::libtiff_decode(ours, image.width, image.height).rows, image.rows);

            const std::vector<uint8_t> theirs = testsupport::libtiff_encode(image).strip;
            Bilevel decoded(image.width, image.height);
            int rows = 0;
            EXPECT_EQ(decode(theirs, decoded, rows), G4Status::Ok);
            EXPECT_EQ(decoded.rows, image.rows);
            // The mode choice is fixed by T.6, so both coders write the same bits.
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST(G4Fax, StreamEndings)
{
    const Bilevel image = testsupport::run_image(300, 40, 7);
    std::vector<uint8_t> stream = encode(image);
    Bilevel decoded(image.width, image.height);
    int rows = 0;

    // The end-of-facsimile-block code is optional and whatever follows the last row is ignored.
    std::vector<uint8_t> without_end(stream.begin(), stream.end() - 3);
    EXPECT_EQ(decode(without_end, decoded, rows), G4Status::Ok);
    EXPECT_EQ(decoded.rows, image.rows);
    std::vector<uint8_t> with_junk = stream;
    with_junk.insert(with_junk.end(), {0xDE, 0xAD, 0x00, 0x01});
    EXPECT_EQ(decode(with_junk, decoded, rows), G4Status::Ok);
    EXPECT_EQ(decoded.rows, image.rows);

    // A stream that ends (with its end code, or cut anywhere) before the last row keeps the rows before
    // the cut and leaves the others as they were.
    Bilevel top(image.width, 37);
    top.rows.assign(image.rows.begin(), image.rows.begin() + std::ptrdiff_t(top.rows.size()));
    const std::vector<uint8_t> early = encode(top);
    for (size_t cut : {early.size(), early.size() / 2, size_t(1), size_t(0)}) {
        SCOPED_TRACE("bytes " + std::to_string(cut));
        Bilevel partial(image.width, image.height);
        std::fill(partial.rows.begin(), partial.rows.end(), 0xA5);
        EXPECT_EQ(decode({early.begin(), early.begin() + std::ptrdiff_t(cut)}, partial, rows), G4Status::Truncated);
        EXPECT_LE(rows, 37);
        const size_t decoded_bytes = size_t(rows) * partial.row_bytes();
        EXPECT_TRUE(std::equal(partial.rows.begin(), partial.rows.begin() + std::ptrdiff_t(decoded_bytes),
                               image.rows.begin()));
        EXPECT_TRUE(std::all_of(partial.rows.begin() + std::ptrdiff_t(decoded_bytes), partial.rows.end(),
                                [](uint8_t b) { return b == 0xA5; }));
        if (cut == early.size()) {
            EXPECT_EQ(rows, 37);
        }
    }
}

TEST(G4Fax, RejectsInvalidCodesWithoutWritingOutside)
{
    const struct {
        int width;
        const char *why, *stream;
    } cases[] = {
        {2, "VR3 at line start points past the row", "06"},        // 0000011
        {8, "horizontal run overshoots the row", "27 0D C0"},       // H, white 10, black 0
        {8, "eight 0-bits where a code should start", "00 00"},
        {8, "end-of-line code inside the image", "00 10 01 00"},
        {8, "extension (uncompressed mode) code", "03 C0"},         // 0000001111
        {16, "vertical step that does not move right", "04 08"},   // VL3 (a1 = 13), VL3 again (a1 = 13)
        {8, "run code that is no code of its colour", "20 00 00"},  // H, then zeros
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Bilevel image(c.width, 2);
        int rows = -1;
        std::vector<uint8_t> raster(image.rows.size()); // exactly the image: ASan guards the bytes after
        EXPECT_EQ(arcvane::g4_decompress(hex(c.stream).data(), hex(c.stream).size(), c.width, 2, raster.data(),
                                         raster.size(), &rows),
                  G4Status::Truncated);
        EXPECT_EQ(rows, 0);
    }
}

TEST(G4Fax, NeverWritesPastTheGivenCapacity)
{
    const Bilevel image = testsupport::noise_image(200, 30, 0.4, 11);
    const std::vector<uint8_t> full = encode(image);
    for (size_t capacity : {size_t(0), size_t(1), full.size() / 2, full.size() - 1, full.size()}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        std::vector<uint8_t> out(full.size() + 16, 0x5A);
        size_t length = 99;
        const G4Status status = arcvane::g4_compress(image.rows.data(), image.rows.size(), image.width,
                                                     image.height, out.data(), capacity, &length);
        EXPECT_EQ(status, capacity == full.size() ? G4Status::Ok : G4Status::OutputFull);
        EXPECT_EQ(length, capacity == full.size() ? full.size() : 0u);
        EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(capacity), out.end(), [](uint8_t b) { return b == 0x5A; }));
    }
}

TEST(G4Fax, WorstCaseBoundHoldsForTheDensestImages)
{
    // Noise and alternating pixels that shift every row are the costliest images to code.
    for (int width = 1; width <= 70; ++width) {
        Bilevel alternating(width, 6);
        for (int y = 0; y < alternating.height; ++y)
            for (int x = (y / 2) % 2; x < width; x += 2)
                alternating.set(x, y);
        for (const Bilevel &image : {alternating, testsupport::noise_image(width, 6, 0.5, uint32_t(width))})
            EXPECT_FALSE(encode(image).empty()) << "width " << width;
    }
}

TEST(G4Fax, RejectsImpossibleArguments)
{
    uint8_t raster[8] = {}, out[64] = {};
    size_t length = 0;
    int rows = 0;
    EXPECT_EQ(arcvane::g4_compress(raster, sizeof raster, 0, 1, out, sizeof out, &length), G4Status::BadArguments);
    EXPECT_EQ(arcvane::g4_compress(raster, sizeof raster, 8, 9, out, sizeof out, &length), G4Status::BadArguments);
    EXPECT_EQ(arcvane::g4_decompress(out, sizeof out, 65, 1, raster, sizeof raster, &rows), G4Status::BadArguments);
    EXPECT_EQ(arcvane::g4_decompress(out, sizeof out, 8, -1, raster, sizeof raster, &rows), G4Status::BadArguments);
}
