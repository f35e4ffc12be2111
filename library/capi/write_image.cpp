// write_image_file: the library's one entry for writing a picture file, by format code.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"
#include "../core/file_io.h"
#include "../core/jpeg2000.h"
#include "../core/pnm.h"
#include "../core/wsq/wsq.h"
#include "wsq_entries.h"
#include "../formats/codec_support.h"
#include "../formats/sgi.h"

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

// SGI and Targa are encoded by the registry from the caller's planes as 24-bit colour (a gray picture
// too, as these entries have always written it); SGI's header names the output file.
int write_through_record(int format, const char *file_name, int width, int height, const unsigned char *planes)
{
    if (width <= 0 || height <= 0) {
        set_last_error(IMG_ERR_IMAGE_SIZE);
        return IMG_WRITE_FAILED;
    }
    arcvane::Image image;
    if (!arcvane::allocate_image(image, width, height, 3, UINT64_MAX)) {
        set_last_error(IMG_ERR_MEMORY);
        return IMG_WRITE_FAILED;
    }
    const size_t plane = size_t(width) * size_t(height);
    uint8_t *out = image.pixels.data();
    for (size_t i = 0; i < plane; ++i, out += 3) {
        out[0] = planes[i];
        out[1] = planes[plane + i];
        out[2] = planes[2 * plane + i];
    }
    arcvane::EncodeOptions options;
    options.keep_gray = false;
    options.keep_texts = false;
    std::vector<uint8_t> bytes;
    const arcvane::Status status =
        arcvane::encode_image(image, *arcvane::format_by_id(format == IMG_FORMAT_SGI ? "rgb" : "tga"), options, bytes);
    if (!status) {
        set_last_error(status.code == arcvane::StatusCode::too_large ? IMG_ERR_IMAGE_SIZE : IMG_ERR_MEMORY);
        return IMG_WRITE_FAILED;
    }
    if (format == IMG_FORMAT_SGI)
        std::strncpy(reinterpret_cast<char *>(bytes.data() + arcvane::kSgiNameOffset), file_name,
                     arcvane::kSgiNameBytes - 1);
    const int written = write_raw_from_memsize(file_name, bytes.data(), int64_t(bytes.size()));
    set_last_error(written == 0 ? IMG_NO_ERROR : written == -2 ? IMG_ERR_FILE_OPEN : IMG_ERR_FILE_WRITE);
    return written == 0 ? 1 : IMG_WRITE_FAILED;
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
