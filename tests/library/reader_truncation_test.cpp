// Older readers cut short: every format's fixture cut inside its header fails with a status; cut in
// the middle of its pixel data or one byte short of its end it decodes at full size, with a damage
// warning naming the rows it holds, and those rows equal the uncut decode's. A format joins with one row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/codec_support.h"
#include "formats/pcx.h"
#include "formats/psd.h"
#include "formats/sgi.h"
#include "formats/targa.h"
#include "reader_test_support.h"

namespace {

struct CutCase {
    const char *fixture;                // under tests/fixtures
    arcvane::Format::Decoder decode;
    size_t header_bytes;                // a cut at or below this fails (header, maps, tables)
    size_t pixel_data_starts;           // where the middle cut is measured from
    bool bottom_first;                  // which rows a cut keeps
    size_t trailing_bytes = 0;          // bytes at the end that carry no pixel
};

// One row per format and fixture: the file, its decoder, where its pixel data start, its row order.
const CutCase kCases[] = {
    {"formats/verbatim.rgb", arcvane::decode_sgi, 511, 512, true},
    {"formats/rgb_rle.rgb", arcvane::decode_sgi, 703, 704, true}, // offset tables: 3 channels x 8 rows
    {"formats/palette_rle.tga", arcvane::decode_tga, 17, 18, true},
    {"formats/rgba_rle.tga", arcvane::decode_tga, 17, 18, true},
    {"readers/truecolor.pcx", arcvane::decode_pcx, 127, 128, false},
    {"readers/planar.pcx", arcvane::decode_pcx, 127, 128, false},
    {"readers/rgb_raw.psd", arcvane::decode_psd, 1044, 1045, false}, // resources before the planes
    {"readers/gray_rle.psd", arcvane::decode_psd, 521, 522, false, 1}, // a row-length table; a last no-op byte
};

// The rows a damage warning says were read ("the data ends after row N of H ...").
int rows_read(const std::string &text, int height)
{
    int rows = -1, of = -1;
    if (std::sscanf(text.c_str(), "the data ends after row %d of %d", &rows, &of) != 2 || of != height)
        return -1;
    return rows;
}

} // namespace

TEST(ReaderTruncation, CutFilesFailInTheHeaderAndKeepTheirRowsAfterIt)
{
    for (const CutCase &c : kCases) {
        SCOPED_TRACE(c.fixture);
        const std::vector<uint8_t> file = testsupport::read_bytes(std::string(ARCVANE_FIXTURE_DIR) + "/" + c.fixture);
        const readertest::DecodedImage whole(c.decode, file);
        ASSERT_TRUE(whole.status.ok()) << whole.status.message;
        ASSERT_TRUE(whole.image.warnings.empty());
        const readertest::Rgb full = whole.rgb();

        const auto cut = [&](size_t length) {
            return readertest::DecodedImage(c.decode, std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(length)));
        };
        for (size_t length : {size_t(0), c.header_bytes / 2, c.header_bytes}) {
            const readertest::DecodedImage d = cut(length);
            EXPECT_FALSE(d.status.ok()) << "cut at " << length;
            EXPECT_FALSE(d.status.message.empty());
            EXPECT_TRUE(d.image.pixels.empty());
        }
        for (size_t length : {c.pixel_data_starts + (file.size() - c.pixel_data_starts) / 2, file.size() - 1 - c.trailing_bytes}) {
            SCOPED_TRACE("cut at " + std::to_string(length));
            const readertest::DecodedImage d = cut(length);
            ASSERT_TRUE(d.status.ok()) << d.status.message;
            ASSERT_EQ(d.image.width, whole.image.width);
            ASSERT_EQ(d.image.height, whole.image.height);
            ASSERT_EQ(d.image.warnings.size(), 1u);
            EXPECT_TRUE(d.image.warnings[0].damage);
            const int rows = rows_read(d.image.warnings[0].text, d.image.height);
            ASSERT_GE(rows, 0) << d.image.warnings[0].text;
            ASSERT_LT(rows, d.image.height);
            EXPECT_EQ(d.image.warnings[0].text, arcvane::missing_rows_text(rows, d.image.height, c.bottom_first));
            const readertest::Rgb part = d.rgb();
            const size_t row_bytes = 3 * size_t(part.width);
            const size_t first = c.bottom_first ? size_t(part.height - rows) * row_bytes : 0;
            EXPECT_TRUE(std::equal(part.pixels.begin() + std::ptrdiff_t(first),
                                   part.pixels.begin() + std::ptrdiff_t(first + rows * row_bytes),
                                   full.pixels.begin() + std::ptrdiff_t(first)));
        }
    }
}
