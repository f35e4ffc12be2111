// write_image_file: the library's one entry for writing a picture file, by format code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "arcvane/image.hpp"
#include "arcvane/imaging.h"
#include "../core/checked_size.h"
#include "../core/file_io.h"
#include "../core/wsq/wsq.h"
#include "wsq_entries.h"
#include "../formats/jpeg2000.h"
#include "../formats/sgi.h"

namespace {

// The longest output name, counting an appended extension and the terminating NUL.
constexpr size_t kOutputNameBytes = 4096;

// The table's format of each of the C interface's format codes, from IMG_FORMAT_WSQ on.
constexpr std::string_view kFormatIds[] = {"wsq", "bmp", "tif", "png", "jpg", "rgb",
                                           "tga", "jp2", "jpc", "pbm", "pgm", "ppm"};

// The caller's planes as a colour image, encoded by the registry's row; -1 when no image can be made of
// them or the encoder failed (`status` says why).
int encode_planes(const arcvane::Format &format, int width, int height, const unsigned char *planes,
                  const arcvane::EncodeOptions &options, arcvane::Status &status, std::vector<uint8_t> &bytes)
{
    size_t total = 0;
    if (!arcvane::image_bytes(width, height, 3, total))
        return -1;
    arcvane::Image image;
    image.width = width;
    image.height = height;
    image.channels = 3;
    try {
        image.pixels.resize(total);
    } catch (const std::bad_alloc &) {
        status = arcvane::failure(arcvane::StatusCode::out_of_memory, "out of memory");
        return -1;
    }
    const size_t plane = total / 3;
    uint8_t *out = image.pixels.data();
    for (size_t i = 0; i < plane; ++i, out += 3) {
        out[0] = planes[i];
        out[1] = planes[plane + i];
        out[2] = planes[2 * plane + i];
    }
    status = arcvane::encode_image(image, format, options, bytes);
    return status ? 0 : -1;
}

// SGI and Targa are written as 24-bit colour (a gray picture too, as these entries have always written
// it); SGI's header names the output file.
int write_through_record(int format, const char *file_name, int width, int height, const unsigned char *planes)
{
    if (width <= 0 || height <= 0) {
        set_last_error(IMG_ERR_IMAGE_SIZE);
        return IMG_WRITE_FAILED;
    }
    arcvane::EncodeOptions options;
    options.keep_gray = false;
    options.keep_texts = false;
    arcvane::Status status;
    std::vector<uint8_t> bytes;
    if (encode_planes(*arcvane::format_by_id(format == IMG_FORMAT_SGI ? "rgb" : "tga"), width, height, planes, options,
                      status, bytes) != 0) {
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

// Writes an encoder's bytes; 1, or the whole-file write's negative status.
int write_bytes(const char *file_name, const std::vector<uint8_t> &bytes)
{
    const int status = write_raw_from_memsize(file_name, bytes.data(), int64_t(bytes.size()));
    return status == 0 ? 1 : status;
}

// JPEG 2000 files carry the comment OpenJPEG writes of itself and the rate jpeg2000_rate() gives, as
// they always have. -1 when nothing could be encoded, -2 when the encoding itself failed; what
// OpenJPEG said of a failure is printed.
int write_jpeg2000_file(const char *file_name, const arcvane::Format &format, int width, int height,
                        const unsigned char *planes)
{
    arcvane::EncodeOptions options;
    options.keep_texts = false;
    options.comment = arcvane::openjpeg_own_comment();
    arcvane::Status status;
    std::vector<uint8_t> bytes;
    if (encode_planes(format, width, height, planes, options, status, bytes) != 0) {
        if (status.message.starts_with("OpenJPEG: "))
            std::fprintf(stderr, "%s\n", status.message.c_str());
        return status.code == arcvane::StatusCode::io ? -2 : -1;
    }
    return write_bytes(file_name, bytes);
}

int write_pnm_file(const char *file_name, const arcvane::Format &format, int width, int height,
                   const unsigned char *planes)
{
    arcvane::Status status;
    std::vector<uint8_t> bytes;
    if (encode_planes(format, width, height, planes, {}, status, bytes) != 0)
        return -1;
    return write_bytes(file_name, bytes);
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
    case IMG_FORMAT_JPC:
        return write_jpeg2000_file(name, entry, width, height, pixels);
    default:
        return write_pnm_file(name, entry, width, height, pixels);
    }
}
