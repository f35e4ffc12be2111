#include "gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <vector>

#include "packbits.h"
#include "pixel_convert.h"
#include "../core/format_rows.h"

namespace {

using arcvane::ByteReader;

constexpr int kGraphicControl = 0xF9;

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
    // Closes now; false when giflib reports a failure.
    bool close()
    {
        GifFileType *g = gif;
        gif = nullptr;
        return DGifCloseFile(g, nullptr) == GIF_OK;
    }
};

int giflib_failure(int giflib_error)
{
    return giflib_error == D_GIF_ERR_NOT_ENOUGH_MEM ? IMG_ERR_MEMORY : IMG_ERR_CORRUPT_OR_INVALID_FORMAT;
}

// Reads an extension record; a graphic control block seen before the first picture sets the
// transparent index when its flag says so.
bool read_extension(GifFileType *gif, bool before_first_image, bool &control_seen, int &transparent_index)
{
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    if (before_first_image && code == kGraphicControl && !control_seen && block) {
        control_seen = true;
        if (block[0] >= 4 && (block[1] & 1))
            transparent_index = block[4];
    }
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// Display row of raster row i: interlaced rasters come in four passes (every 8th row from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1).
std::vector<uint32_t> display_rows(uint32_t height, bool interlaced)
{
    std::vector<uint32_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (uint32_t y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (uint32_t y = start[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

void set_palette(raster_image *image, const ColorMapObject *map)
{
    for (int i = 0; i < image->palette_count; ++i) {
        if (map) {
            const GifColorType &c = map->Colors[i];
            arcvane::set_palette_entry(image, size_t(i), c.Red, c.Green, c.Blue);
        } else {
            arcvane::set_palette_entry(image, size_t(i), uint8_t(i), uint8_t(i), uint8_t(i));
        }
    }
}

// Decodes the first picture's raster straight into the screen raster, clipped to the screen.
bool decode_first_image(GifFileType *gif, raster_image *image)
{
    const GifImageDesc &desc = gif->Image;
    const uint32_t width = uint32_t(desc.Width), left = uint32_t(desc.Left), top = uint32_t(desc.Top);
    const uint32_t visible = left < image->width ? std::min(width, image->width - left) : 0;
    std::vector<GifPixelType> line(width);
    for (uint32_t y : display_rows(uint32_t(desc.Height), desc.Interlace)) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
            return false;
        if (top + uint64_t(y) < image->height && visible)
            std::copy_n(line.begin(), visible, arcvane::raster_row(image, top + y) + left);
    }
    return true;
}

// Every pixel outside the first picture shows the screen's background colour.
void fill_background(const GifImageDesc &desc, raster_image *image, uint8_t background)
{
    if (background == 0)
        return; // the raster starts zeroed
    for (uint32_t y = 0; y < image->height; ++y) {
        uint8_t *row = arcvane::raster_row(image, y);
        const bool inside_rows = y >= uint32_t(desc.Top) && y - uint32_t(desc.Top) < uint32_t(desc.Height);
        const uint32_t from = inside_rows ? std::min(uint32_t(desc.Left), image->width) : image->width;
        const uint32_t to = inside_rows ? uint32_t(std::min<uint64_t>(uint64_t(desc.Left) + desc.Width, image->width))
                                        : image->width;
        std::fill(row, row + from, background);
        std::fill(row + to, row + image->width, background);
    }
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

} // namespace

int decode_gif(const uint8_t *data, size_t size, raster_image *image)
{
    if (!image)
        return arcvane::reader_failure(nullptr, IMG_ERR_IMAGE_POINTER);
    ByteReader in(data, size);
    int error = 0;
    GifCloser file{DGifOpen(&in, read_from_span, &error)};
    if (!file.gif)
        return arcvane::reader_failure(image, giflib_failure(error));
    GifFileType *gif = file.gif;

    bool image_seen = false, control_seen = false;
    int transparent_index = -1;
    GifImageDesc first{};
    for (GifRecordType record = UNDEFINED_RECORD_TYPE; record != TERMINATE_RECORD_TYPE;) {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return arcvane::reader_failure(image, giflib_failure(gif->Error));
        bool ok = true;
        if (record == EXTENSION_RECORD_TYPE) {
            ok = read_extension(gif, !image_seen, control_seen, transparent_index);
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            ok = DGifGetImageDesc(gif) == GIF_OK && gif->Image.Width > 0 && gif->Image.Height > 0;
            if (ok && image_seen) {
                ok = skip_image_data(gif);
            } else if (ok) {
                image_seen = true;
                first = gif->Image;
                const ColorMapObject *map = first.ColorMap ? first.ColorMap : gif->SColorMap;
                image->width = uint32_t(std::max(gif->SWidth, 0));
                image->height = uint32_t(std::max(gif->SHeight, 0));
                image->bits_per_pixel = 8;
                image->palette_count = uint16_t(map ? std::clamp(map->ColorCount, 1, 256) : 256);
                image->transparent_index = int16_t(transparent_index);
                const int code = raster_image_alloc(image);
                if (code != IMG_NO_ERROR)
                    return arcvane::reader_failure(image, code);
                set_palette(image, map);
                ok = decode_first_image(gif, image);
            }
        } else if (record != TERMINATE_RECORD_TYPE) {
            ok = false;
        }
        if (!ok)
            return arcvane::reader_failure(image, giflib_failure(gif->Error));
    }
    if (!image_seen)
        return arcvane::reader_failure(image, IMG_ERR_CORRUPT_OR_INVALID_FORMAT);
    const int background = gif->SBackGroundColor;
    if (!file.close())
        return arcvane::reader_failure(image, IMG_ERR_CORRUPT_OR_INVALID_FORMAT);
    fill_background(first, image, uint8_t(background));

    const int code = pack_palette_image(image);
    if (code != IMG_NO_ERROR)
        return arcvane::reader_failure(image, code);
    return IMG_NO_ERROR;
}

int read_gif(const char *file_name, raster_image *image)
{
    return arcvane::read_file_with(file_name, image, decode_gif);
}

// ---- the registry's row ----

constinit const arcvane::Format arcvane::format_rows::gif{
    .id = "gif", .name = "GIF", .extensions = "gif",
    .caption = "GIF - Compuserve Graphic Interchange Format",
    .decode = decode_record_row<decode_gif>,
    .signature = [](std::span<const uint8_t> b) { return starts_with(b, "GIF87a") || starts_with(b, "GIF89a"); },
};
