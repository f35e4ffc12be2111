// Walking the marker segments of a stream, for callers that look at its comments.
#include <cstdlib>
#include <cstring>

#include "byte_stream.h"
#include "status.h"
#include "wsq.h"

using namespace arcvane::wsq;

namespace {

bool read_u16(uint16_t &value, const unsigned char **cursor, const unsigned char *end)
{
    if (!*cursor)
        return false;
    arcvane::ByteReader in(*cursor, size_t(end - *cursor));
    if (!in.be16(value))
        return false;
    *cursor = in.here();
    return true;
}

} // namespace

int getc_marker_wsq(uint16_t *marker, int wanted, const unsigned char **cursor, const unsigned char *end)
{
    uint16_t value = 0;
    if (!read_u16(value, cursor, end))
        return report_failure("getc_marker_wsq", kErrTruncated);
    if (wanted == WSQ_MARKER_SOI ? value != kSOI : (value < kSOI || value > kCOM))
        return report_failure("getc_marker_wsq", wanted == WSQ_MARKER_SOI ? kErrNoSoi : kErrBadMarker);
    *marker = value;
    return 0;
}

int getc_comment(char **text, const unsigned char **cursor, const unsigned char *end)
{
    uint16_t length = 0;
    const unsigned char *p = *cursor;
    if (!read_u16(length, &p, end))
        return report_failure("getc_comment", kErrTruncated);
    if (length < 2 || size_t(end - p) < size_t(length - 2))
        return report_failure("getc_comment", kErrBadSegmentLength);
    const size_t n = size_t(length - 2);
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (!copy)
        return report_failure("getc_comment", kErrOutOfMemory);
    std::memcpy(copy, p, n);
    copy[n] = '\0';
    *text = copy;
    *cursor = p + n;
    return 0;
}

int getc_skip_marker_segment(uint16_t marker, const unsigned char **cursor, const unsigned char *end)
{
    if (marker == kSOI || marker == kEOI)
        return 0; // no length field
    uint16_t length = 0;
    const unsigned char *p = *cursor;
    if (!read_u16(length, &p, end))
        return report_failure("getc_skip_marker_segment", kErrTruncated);
    if (length < 2 || size_t(end - p) < size_t(length - 2))
        return report_failure("getc_skip_marker_segment", kErrBadSegmentLength);
    *cursor = p + (length - 2);
    return 0;
}

namespace arcvane::wsq {

int last_comment_before_first_block(const unsigned char *data, int length, bool *found, char **text)
{
    *found = false;
    *text = nullptr;
    const unsigned char *cursor = data, *end = data + (length > 0 ? length : 0);
    uint16_t marker = 0;
    if (int s = getc_marker_wsq(&marker, WSQ_MARKER_SOI, &cursor, end); s != 0)
        return s;
    if (int s = getc_marker_wsq(&marker, WSQ_MARKER_ANY, &cursor, end); s != 0)
        return s;
    while (marker != kSOB) {
        if (marker == kCOM) {
            std::free(*text);
            *text = nullptr;
            *found = true;
            if (getc_comment(text, &cursor, end) != 0)
                break;
        } else if (getc_skip_marker_segment(marker, &cursor, end) != 0) {
            break;
        }
        if (getc_marker_wsq(&marker, WSQ_MARKER_ANY, &cursor, end) != 0)
            break;
    }
    return 0;
}

} // namespace arcvane::wsq
