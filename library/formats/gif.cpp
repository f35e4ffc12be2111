#include "gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec_support.h"
#include "palette_picture.h"
#include "../core/byte_reader.h"
#include "../core/format_rows.h"

namespace arcvane {

namespace {

// LZW codes are at most 12 bits and stand for at most 4096 pixels each: no byte of image data can
// give more pixels than this.
constexpr uint64_t kMostPixelsPerByte = 4096 * 8 / 12 + 1;

// giflib's input callback. A request past the end gets only the bytes that remain, which giflib
// sees as a failed read, and a negative length counts as 0 instead of turning into a huge size_t.
int read_from_span(GifFileType *gif, GifByteType *buffer, int length)
{
    auto *in = static_cast<ByteReader *>(gif->UserData);
    const size_t n = std::min(in->remaining(), size_t(length > 0 ? length : 0));
    in->read(buffer, n);
    return int(n);
}

struct GifCloser {
    GifFileType *gif;
    ~GifCloser()
    {
        if (gif)
            DGifCloseFile(gif, nullptr);
    }
};

const char *giflib_text(int error)
{
    const char *text = GifErrorString(error);
    return text ? text : "unknown giflib error";
}

// giflib's code as a status; `where` names what was being read. giflib names a cut in the header
// after the part it was reading, so any failure once every byte was taken is the data's end.
Status giflib_failure(int error, const std::string &where, const ByteReader &in)
{
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM)
        return failure(StatusCode::out_of_memory, "out of memory");
    if (error == D_GIF_ERR_READ_FAILED || (in.remaining() == 0 && error != D_GIF_ERR_NOT_GIF_FILE))
        return failure(StatusCode::truncated, "GIF: the data ends inside " + where);
    if (error == D_GIF_ERR_NOT_GIF_FILE)
        return failure(StatusCode::corrupt, "not a GIF file");
    return failure(StatusCode::corrupt, "GIF: " + where + ": " + giflib_text(error));
}

bool skip_extension(GifFileType *gif)
{
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// Passes over a later picture's compressed data: only the first picture is shown.
bool skip_image_data(GifFileType *gif)
{
    int code_size = 0;
    GifByteType *block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR)
        return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// Interlaced rasters come in four passes: every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1. giflib hands the lines over in file order.
constexpr uint32_t kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};

// The picture row of each raster line in file order.
std::vector<uint32_t> display_rows(uint32_t height, bool interlaced)
{
    std::vector<uint32_t> rows;
    rows.reserve(height);
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (uint32_t y = interlaced ? kPassStart[pass] : 0; y < height; y += interlaced ? kPassStep[pass] : 1)
            rows.push_back(y);
    return rows;
}

// The colours of the indices. The reader has always stored pictures of at most 16 colours in 4 bits
// (at most 2: in 1 bit), keeping the low bits of each index, and shown an index past the colour map
// black; the table keeps that, so files show as they always have.
Palette palette_of(const ColorMapObject *map)
{
    const unsigned count = map ? unsigned(std::clamp(map->ColorCount, 1, 256)) : 256;
    const unsigned kept_bits = count <= 2 ? 1 : count <= 16 ? 15 : 255;
    Palette palette;
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned index = i & kept_bits;
        if (index >= count)
            continue;
        if (map)
            palette.set(i, map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue);
        else
            palette.set(i, uint8_t(index), uint8_t(index), uint8_t(index));
    }
    return palette;
}

// Every pixel outside the first picture shows the screen's background colour.
void fill_background(Image &image, const GifImageDesc &desc, const Palette &palette, uint8_t background)
{
    const uint8_t *colour = palette.rgb[background];
    if (colour[0] == 0 && colour[1] == 0 && colour[2] == 0)
        return; // the pixels start black
    const int64_t left = std::min<int64_t>(desc.Left, image.width);
    const int64_t right = std::min<int64_t>(int64_t(desc.Left) + desc.Width, image.width);
    for (int64_t y = 0; y < image.height; ++y) {
        const bool inside = y >= desc.Top && y - desc.Top < desc.Height;
        uint8_t *row = image.pixels.data() + size_t(y) * image.row_bytes();
        for (int64_t x = 0; x < image.width; ++x)
            if (!inside || x < left || x >= right)
                std::memcpy(row + 3 * x, colour, 3);
    }
}

// The first picture's lines straight into the screen, clipped to it. Returns the lines read; on a
// failure `error` holds giflib's code.
uint32_t read_lines(GifFileType *gif, const std::vector<uint32_t> &rows, const Palette &palette, Image &image,
                    int &error)
{
    const GifImageDesc &desc = gif->Image;
    const uint32_t width = uint32_t(desc.Width), left = uint32_t(desc.Left), top = uint32_t(desc.Top);
    const uint32_t visible = left < uint32_t(image.width) ? std::min(width, uint32_t(image.width) - left) : 0;
    std::vector<GifPixelType> line(width);
    for (uint32_t i = 0; i < rows.size(); ++i) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
            error = gif->Error;
            return i;
        }
        const uint64_t y = top + uint64_t(rows[i]);
        if (y < uint64_t(image.height) && visible)
            palette.expand(line.data(), visible, image.pixels.data() + size_t(y) * image.row_bytes() + 3 * left);
    }
    return uint32_t(rows.size());
}

// What giflib said went wrong, for a warning; nothing when the data simply ends.
std::string cause_of(int error)
{
    return error == D_GIF_ERR_READ_FAILED ? std::string() : std::string(" (") + giflib_text(error) + ")";
}

// What is missing when the picture's lines stop after `lines` of them.
std::string missing_lines_text(uint32_t lines, uint32_t height, bool interlaced, int error)
{
    if (!interlaced)
        return missing_rows_text(int(lines), int(height), false) + cause_of(error);
    int pass = 0;
    for (uint32_t passed = 0; pass < 3; ++pass) {
        passed += kPassStart[pass] < height ? (height - kPassStart[pass] + kPassStep[pass] - 1) / kPassStep[pass] : 0;
        if (lines < passed)
            break;
    }
    return "the interlaced data ends in pass " + std::to_string(pass + 1) + " of 4" + cause_of(error) +
           ": the picture lacks detail and parts of it are missing";
}

} // namespace

Status decode_gif(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image)
{
    image = Image{};
    ByteReader in(bytes.data(), bytes.size());
    int error = 0;
    GifCloser file{DGifOpen(&in, read_from_span, &error)};
    if (!file.gif)
        return giflib_failure(error, "the header", in);
    GifFileType *gif = file.gif;

    bool picture_read = false;
    std::optional<std::string> end_trouble; // what went wrong after the picture was read
    for (GifRecordType record = UNDEFINED_RECORD_TYPE; record != TERMINATE_RECORD_TYPE && !end_trouble;) {
        bool ok = DGifGetRecordType(gif, &record) == GIF_OK;
        if (ok && record == EXTENSION_RECORD_TYPE) {
            ok = skip_extension(gif);
        } else if (ok && record == IMAGE_DESC_RECORD_TYPE) {
            ok = DGifGetImageDesc(gif) == GIF_OK;
            if (ok && picture_read) {
                ok = skip_image_data(gif);
            } else if (ok) {
                const GifImageDesc desc = gif->Image;
                const uint64_t frame = uint64_t(desc.Width) * uint64_t(desc.Height);
                if (frame == 0)
                    return failure(StatusCode::corrupt, "GIF: the first picture is empty");
                if (frame / (kMostPixelsPerByte * kLeastShareHeld) > in.remaining())
                    return failure(StatusCode::corrupt, "GIF: the file is far too small for a picture of " +
                                                            std::to_string(desc.Width) + " x " +
                                                            std::to_string(desc.Height) + " pixels");
                if (frame > options.max_pixels)
                    return failure(StatusCode::too_large, "a picture of " + std::to_string(desc.Width) + " x " +
                                                              std::to_string(desc.Height) + " pixels is not read");
                if (Status s = allocate_image(image, gif->SWidth, gif->SHeight, 3, options.max_pixels); !s)
                    return s;
                const Palette palette = palette_of(desc.ColorMap ? desc.ColorMap : gif->SColorMap);
                fill_background(image, desc, palette, uint8_t(gif->SBackGroundColor));
                const std::vector<uint32_t> rows = display_rows(uint32_t(desc.Height), desc.Interlace);
                const uint32_t lines = read_lines(gif, rows, palette, image, error);
                if (lines == 0) {
                    image = Image{};
                    return giflib_failure(error, "the first line of the picture", in);
                }
                picture_read = true;
                if (lines < rows.size()) {
                    image.warnings.push_back(
                        {true, missing_lines_text(lines, uint32_t(desc.Height), desc.Interlace, error)});
                    break;
                }
            }
        } else if (ok && record != TERMINATE_RECORD_TYPE) {
            ok = false;
        }
        if (!ok && !picture_read)
            return giflib_failure(gif->Error, "the blocks before the first picture", in);
        if (!ok)
            end_trouble = cause_of(gif->Error);
    }
    if (!picture_read)
        return failure(StatusCode::corrupt, "GIF: the file holds no picture");
    // The picture is whole; what follows it (later pictures, the trailer) is never shown.
    if (end_trouble)
        image.warnings.push_back({false, "every row was read, but the file does not end properly" + *end_trouble});
    collapse_gray(image);
    return {};
}

} // namespace arcvane
