// Writing a WSQ file from a planar RGB picture with the library's WSQ settings.
#include <cstdlib>
#include <memory>

#include "arcvane/imaging.h"
#include "../core/checked_size.h"
#include "library_state.h"
#include "../core/wsq/status.h"
#include "../core/wsq/wsq.h"
#include "wsq_entries.h"

int arcvane_write_wsq_file(const char *file_name, int width, int height, const unsigned char *planar_rgb)
{
    size_t plane = 0;
    if (!planar_rgb || !arcvane::image_bytes(width, height, 1, plane))
        return arcvane::wsq::report_failure("wsq_encode_buffer", arcvane::wsq::kErrBadArgument);
    std::unique_ptr<unsigned char, void (*)(void *)> gray(static_cast<unsigned char *>(std::malloc(plane ? plane : 1)),
                                                          std::free);
    if (!gray)
        return arcvane::wsq::report_failure("wsq_encode_buffer", arcvane::wsq::kErrOutOfMemory);
    const unsigned char *red = planar_rgb, *green = planar_rgb + plane, *blue = planar_rgb + 2 * plane;
    for (size_t i = 0; i < plane; ++i)
        gray.get()[i] = static_cast<unsigned char>((red[i] + green[i] + blue[i]) / 3);

    const char *comment = arcvane::wsq_comment_for_writing();
    unsigned char *stream = nullptr;
    int length = 0;
    const int status = wsq_encode_buffer(&stream, &length, static_cast<float>(get_wsq_bitrate()), gray.get(), width,
                                         height, 8, get_wsq_ppi(), comment);
    if (status != 0)
        return status;
    const int written = write_raw_from_memsize(file_name, stream, length);
    std::free(stream);
    return written != 0 ? written : 1;
}
