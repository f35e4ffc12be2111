// Walking a whole WSQ stream for the values a user may want to see, and the comment the C interface
// hands out, without decoding the picture.
#include "arcvane/wsq_header.hpp"

#include <cstdlib>
#include <cstring>

#include "byte_stream.h"
#include "decoder.h"
#include "nist_comment.h"
#include "segments.h"
#include "status.h"
#include "tables.h"
#include "wsq.h"

namespace arcvane::wsq {

HeaderInfo read_header_info(const uint8_t *data, size_t size)
{
    HeaderInfo info;
    SegmentWalker walk(data, size);
    uint16_t marker = 0;
    ByteReader payload(nullptr, 0);
    while (walk.next(marker, payload)) {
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
        case kDTT:
            ++info.transform_tables;
            break;
        case kDQT:
            ++info.quantization_tables;
            break;
        case kDHT:
            ++info.huffman_tables;
            break;
        case kSOB:
            ++info.blocks;
            break;
        default:
            break;
        }
    }
    info.end_marker = walk.status() == kOk;
    if (!info.end_marker)
        info.stopped = status_message(walk.status());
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
