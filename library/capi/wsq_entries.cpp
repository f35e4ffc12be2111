// The WSQ codec's C-style entries: whole decodes and encodes into malloc'd blocks, the comment look-up of
// wsq_decode_from_memory, and the codec's described "ERROR : <function> : <message>" lines on stderr.
// Only the C interface uses them; the re-entrant core returns its statuses and warnings instead.
#include "wsq_entries.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "../core/byte_reader.h"
#include "../core/wsq/decoder.h"
#include "../core/wsq/encoder.h"
#include "../core/wsq/segments.h"
#include "../core/wsq/status.h"
#include "../core/wsq/wsq.h"

namespace arcvane::wsq {

int report_failure(const char *function, int status)
{
    std::fprintf(stderr, "ERROR : %s : %s\n", function, status_message(status));
    return status;
}

int last_comment_before_first_block(const unsigned char *data, int length, bool *found, char **text)
{
    *found = false;
    *text = nullptr;
    SegmentWalker walk(data, length > 0 ? size_t(length) : 0);
    uint16_t marker = 0;
    ByteReader payload(nullptr, 0), last(nullptr, 0);
    bool any_segment = false, more = false;
    while ((more = walk.next(marker, payload)) && marker != kSOB) {
        any_segment = true;
        if (marker == kCOM) {
            *found = true;
            last = payload;
        }
    }
    if (!more && walk.status() != kOk) {
        if (marker == kCOM) { // a comment segment that cannot be read ends the walk without a text
            *found = true;
            return 0;
        }
        if (!any_segment)
            return report_failure("last_comment_before_first_block", walk.status());
    }
    if (*found) {
        char *copy = static_cast<char *>(std::malloc(last.remaining() + 1));
        if (!copy)
            return report_failure("last_comment_before_first_block", kErrOutOfMemory);
        if (last.remaining() > 0)
            std::memcpy(copy, last.here(), last.remaining());
        copy[last.remaining()] = '\0';
        *text = copy;
    }
    return 0;
}

} // namespace arcvane::wsq

int wsq_decode_mem(unsigned char **pixels, int *width, int *height, int *depth, int *ppi, int *lossy,
                   int *encoder, int *implementation, const unsigned char *data, int length)
{
    using namespace arcvane::wsq;
    if (length < 0)
        return report_failure("wsq_decode_mem", kErrTruncated);
    DecodedImage image;
    const Status status = decode(data, size_t(length), DecodeLimits{}, image);
    if (status != kOk)
        return report_failure("wsq_decode_mem", status);
    // This interface has no room for warnings; damage at least reaches the console.
    for (const arcvane::Warning &w : image.warnings)
        if (w.damage)
            std::fprintf(stderr, "WARNING : wsq_decode_mem : %s\n", w.text.c_str());
    *pixels = image.pixels.release();
    *width = image.frame.width;
    *height = image.frame.height;
    *depth = 8;
    *ppi = image.ppi;
    *lossy = 1;
    *encoder = image.frame.encoder;
    *implementation = image.frame.implementation;
    return 0;
}

int wsq_encode_buffer(unsigned char **stream, int *length, float bitrate, const unsigned char *pixels, int width,
                      int height, int depth, int ppi, const char *comment)
{
    using namespace arcvane::wsq;
    if (!stream || !length || depth != 8)
        return report_failure("wsq_encode_buffer", kErrBadArgument);
    std::vector<uint8_t> bytes;
    Status status;
    try {
        status = encode(pixels, width, height, bitrate, ppi, comment, bytes);
    } catch (const std::bad_alloc &) {
        status = kErrOutOfMemory;
    }
    if (status == kOk && bytes.size() > size_t(INT32_MAX))
        status = kErrImageTooLarge;
    if (status != kOk)
        return report_failure("wsq_encode_buffer", status);
    // The block is exactly as large as the stream, however small the image.
    auto *block = static_cast<unsigned char *>(std::malloc(bytes.size()));
    if (!block)
        return report_failure("wsq_encode_buffer", kErrOutOfMemory);
    std::memcpy(block, bytes.data(), bytes.size());
    *stream = block;
    *length = int(bytes.size());
    return 0;
}
