// write_image_file: the library's one entry for writing a picture file, by format code.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"
#include "../core/file_io.h"
#include "../core/jpeg2000.h"
#include "../core/pnm.h"
#include "../core/raster_image.h"
#include "../core/wsq/wsq.h"
#include "wsq_entries.h"
#include "../formats/sgi.h"
#include "../formats/targa.h"

namespace {

// The longest output name, counting an appended extension and the terminating NUL.
constexpr size_t kOutputNameBytes = 4096;

// The table's format of each of the C interface's format codes, from IMG_FORMAT_WSQ on.
constexpr std::string_view kFormatIds[] = {"wsq", "bmp", "tif", "png", "jpg", "rgb",
                                           "tga", "jp2", "jpc", "pbm", "pgm", "ppm"};

// Writes a block made by an encoder and releases it; 1, or the whole-file write's negative status.
int write_block(const char *file_name, unsigned char *block, size_t length)
{
    const int status = write_raw_from_memsize(file_name, block, int64_t(length));
    std::free(block);
    return status == 0 ? 1 : status;
}

// SGI and Targa are written from a 24-bit record, bottom row first, pixels as blue, green, red.
int write_through_record(int format, const char *file_name, int width, int height, const unsigned char *planes)
{
    if (width <= 0 || height <= 0) {
        set_last_error(IMG_ERR_IMAGE_SIZE);
        return IMG_WRITE_FAILED;
    }
    raster_image image;
    raster_image_init(&image);
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.bits_per_pixel = 24;
    image.rows_padded = 1;
    if (const int code = raster_image_alloc(&image); code != IMG_NO_ERROR) {
        set_last_error(code);
        return IMG_WRITE_FAILED;
    }
    const size_t w = size_t(width), plane = w * size_t(height);
    const unsigned char *red = planes, *green = planes + plane, *blue = planes + 2 * plane;
    for (size_t y = 0; y < size_t(height); ++y) {
        uint8_t *row = image.pixels + (size_t(height) - 1 - y) * image.row_bytes;
        const size_t at = y * w;
        for (size_t x = 0; x < w; ++x, row += 3) {
            row[0] = blue[at + x];
            row[1] = green[at + x];
            row[2] = red[at + x];
        }
    }
    const int code = format == IMG_FORMAT_SGI ? write_sgi_rgb(file_name, &image) : write_tga(file_name, &image);
    raster_image_free(&image);
    set_last_error(code);
    return code == IMG_NO_ERROR ? 1 : IMG_WRITE_FAILED;
}

int write_jpeg2000_file(const char *file_name, int width, int height, const unsigned char *planes, const char *format)
{
    unsigned char *block = nullptr;
    size_t length = 0;
    const int status = write_jpeg2000(planes, width, height, &block, &length, format);
    if (status != 0) {
        std::free(block);
        return status;
    }
    return write_block(file_name, block, length);
}

int write_pnm_file(int format, const char *file_name, int width, int height, const unsigned char *planes)
{
    using PnmWriter = int (*)(const unsigned char *, int, int, unsigned char **, size_t *);
    const PnmWriter writer = format == IMG_FORMAT_PBM ? write_pbm : format == IMG_FORMAT_PGM ? write_pgm : write_ppm;
    unsigned char *block = nullptr;
    size_t length = 0;
    if (writer(planes, width, height, &block, &length) != 0)
        return -1;
    return write_block(file_name, block, length);
}

} // namespace

extern "C" int write_image_file(const char *file_name, int format, int width, int height, const unsigned char *pixels)
{
    if (format < IMG_FORMAT_WSQ || format > IMG_FORMAT_PPM)
        return 0;
    const arcvane::Format &entry = *arcvane::format_by_id(kFormatIds[format - IMG_FORMAT_WSQ]);
    // The viewer writes these formats itself.
    if (format == IMG_FORMAT_BMP || format == IMG_FORMAT_TIF || format == IMG_FORMAT_PNG || format == IMG_FORMAT_JPG)
        return 1;

    // A name without the format's extension (its first three letters, any case) gets it.
    std::string output = file_name;
    std::string extension;
    if (!arcvane::file_extension3(file_name, extension) || arcvane::facade_format(extension) != &entry)
        output += "." + std::string(entry.written_extension());
    if (output.size() + 1 > kOutputNameBytes)
        return IMG_WRITE_NAME_TOO_LONG;
    const char *name = output.c_str();

    switch (format) {
    case IMG_FORMAT_WSQ:
        return arcvane_write_wsq_file(name, width, height, pixels);
    case IMG_FORMAT_SGI:
    case IMG_FORMAT_TGA:
        return write_through_record(format, name, width, height, pixels);
    case IMG_FORMAT_JP2:
        return write_jpeg2000_file(name, width, height, pixels, "jp2");
    case IMG_FORMAT_JPC:
        return write_jpeg2000_file(name, width, height, pixels, "jpc");
    default:
        return write_pnm_file(format, name, width, height, pixels);
    }
}
