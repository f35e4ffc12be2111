#include "segments.h"

#include "wsq.h"

namespace arcvane::wsq {

namespace {

bool is_segment_marker(uint8_t code) { return code >= (kSOI & 0xFF) && code <= (kCOM & 0xFF); }

// Entropy-coded data runs until the next marker; 0xFF 0x00 is a stuffed data byte and 0xFFB0..B7 are
// restart markers inside the data.
const uint8_t *next_marker(const uint8_t *p, const uint8_t *end)
{
    for (; p + 1 < end; ++p)
        if (p[0] == 0xFF && is_segment_marker(p[1]))
            return p;
    return end;
}

} // namespace

Status transform_table_size(const ByteReader &payload, uint16_t length, size_t &size, bool &length_matches)
{
    const uint8_t *start = payload.here(), *end = payload.end();
    const size_t available = payload.remaining();
    if (available < 2)
        return kErrTruncated;
    // Two filter lengths, then the stored half of each filter: sign, exponent and a 32-bit value per tap.
    const size_t filters = 2 + 6 * size_t((start[0] + 1) / 2 + (start[1] + 1) / 2);
    const size_t declared = length >= 2 ? size_t(length - 2) : SIZE_MAX;
    length_matches = declared == filters;
    if (length_matches) {
        size = declared;
        return declared <= available ? kOk : kErrTruncated;
    }
    auto marker_after = [&](size_t n) {
        if (n > available)
            return false;
        const uint8_t *p = start + n;
        return p == end || (p[0] == 0xFF && (p + 1 == end || is_segment_marker(p[1])));
    };
    if (marker_after(filters))
        size = filters;
    else if (marker_after(declared))
        size = declared;
    else
        return filters > available && declared > available ? kErrTruncated : kErrBadSegmentLength;
    return kOk;
}

SegmentWalker::SegmentWalker(const uint8_t *data, size_t size) : in_(data, size), segment_start_(data) {}

bool SegmentWalker::stop(Status status)
{
    status_ = status;
    done_ = true;
    return false;
}

bool SegmentWalker::next(uint16_t &marker, ByteReader &payload)
{
    marker = 0;
    if (done_)
        return false;
    if (!started_) {
        started_ = true;
        uint16_t soi = 0;
        if (!in_.be16(soi) || soi != kSOI)
            return stop(kErrNoSoi);
    }
    if (in_block_data_)
        in_.seek_to(next_marker(in_.here(), in_.end()));
    in_block_data_ = false;
    segment_start_ = in_.here();
    if (!in_.be16(marker))
        return stop(kErrTruncated);
    if (marker == kEOI)
        return stop(kOk);
    if (marker == kSOI || (marker >> 8) != 0xFF || !is_segment_marker(uint8_t(marker)))
        return stop(kErrBadMarker);
    uint16_t length = 0;
    if (!in_.be16(length))
        return stop(kErrTruncated);
    size_t size = 0;
    if (marker == kDTT) {
        if (Status s = transform_table_size(in_, length, size, length_matched_); s != kOk)
            return stop(s);
    } else {
        if (length < 2)
            return stop(kErrBadSegmentLength);
        size = size_t(length - 2);
        if (size > in_.remaining())
            return stop(kErrTruncated);
    }
    payload = in_.sub(size);
    in_block_data_ = marker == kSOB;
    return true;
}

void SegmentWalker::resume_at(const uint8_t *at)
{
    in_.seek_to(at);
    in_block_data_ = false;
}

} // namespace arcvane::wsq
