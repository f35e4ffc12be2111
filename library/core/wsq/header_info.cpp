// Walking a whole WSQ stream for the values a user may want to see, without decoding the picture.
#include "arcvane/wsq_header.hpp"

#include "byte_stream.h"
#include "decoder.h"
#include "nist_comment.h"
#include "status.h"
#include "tables.h"
#include "wsq.h"

namespace arcvane::wsq {

namespace {

bool is_segment_marker(uint16_t marker) { return marker >= kSOI && marker <= kCOM; }

// Entropy-coded data runs until the next marker; 0xFF 0x00 is a stuffed data byte and 0xFFB0..B7 are
// restart markers inside the data.
const uint8_t *next_marker(const uint8_t *p, const uint8_t *end)
{
    for (; p + 1 < end; ++p) {
        if (p[0] == 0xFF && is_segment_marker(uint16_t(0xFF00 | p[1])))
            return p;
    }
    return end;
}

} // namespace

HeaderInfo read_header_info(const uint8_t *data, size_t size)
{
    HeaderInfo info;
    if (!data)
        size = 0;
    ByteReader in(data, size);
    uint16_t marker = 0;
    if (!in.be16(marker) || marker != kSOI) {
        info.stopped = status_message(kErrNoSoi);
        return info;
    }
    while (in.remaining() >= 2) {
        in.be16(marker);
        if (marker == kEOI) {
            info.end_marker = true;
            return info;
        }
        if (!is_segment_marker(marker) || marker == kSOI) {
            info.stopped = status_message(kErrBadMarker);
            return info;
        }
        uint16_t length = 0;
        if (!in.be16(length)) {
            info.stopped = status_message(kErrTruncated);
            return info;
        }
        if (marker == kDTT) {
            // Some writers give the transform table a wrong length: then reading goes on at the next marker.
            ++info.transform_tables;
            const uint8_t *declared = length >= 2 && size_t(length - 2) <= in.remaining() ? in.here() + (length - 2)
                                                                                          : nullptr;
            in.seek_to(declared && (declared == in.end() || *declared == 0xFF) ? declared
                                                                             : next_marker(in.here(), in.end()));
            continue;
        }
        if (length < 2 || size_t(length - 2) > in.remaining()) {
            info.stopped = status_message(kErrBadSegmentLength);
            return info;
        }
        ByteReader payload = in.sub(length - 2);
        switch (marker) {
        case kCOM:
            info.comments.emplace_back(reinterpret_cast<const char *>(payload.here()), payload.remaining());
            if (info.blocks == 0)
                info.comments_before_first_block = info.comments.size();
            break;
        case kSOF: {
            FrameHeader frame;
            if (read_frame_header(payload, frame) == kOk) {
                info.frame_present = true;
                info.black = frame.black;
                info.white = frame.white;
                info.width = frame.width;
                info.height = frame.height;
                info.shift = frame.shift;
                info.scale = frame.scale;
                info.encoder = frame.encoder;
                info.implementation = frame.implementation;
            }
            break;
        }
        case kDQT:
            ++info.quantization_tables;
            break;
        case kDHT:
            ++info.huffman_tables;
            break;
        case kSOB:
            ++info.blocks;
            in.seek_to(next_marker(in.here(), in.end()));
            break;
        default:
            break;
        }
    }
    info.stopped = status_message(kErrTruncated);
    return info;
}

std::vector<std::pair<std::string, std::string>> nist_comment_fields(const std::string &text)
{
    if (!is_nist_comment(text.data(), text.size()))
        return {};
    return comment_lines(text.data(), text.size());
}

std::string decode_failure_reason(const uint8_t *data, size_t size)
{
    DecodedImage image;
    const Status status = decode(data, size, DecodeLimits{}, image);
    return status == kOk ? std::string() : std::string(status_message(status));
}

} // namespace arcvane::wsq
