// The one walk over the marker segments of a stream, shared by the decoder, the header display and
// the comment look-up of the C interface, so that they all see the same segments.
#ifndef ARCVANE_WSQ_SEGMENTS_H
#define ARCVANE_WSQ_SEGMENTS_H

#include <cstddef>
#include <cstdint>

#include "../byte_reader.h"
#include "status.h"

namespace arcvane::wsq {

// How many bytes of a transform table's payload to read: `payload` runs from after the length field
// to the end of the stream. Some writers declare a length that does not match the filters the table
// holds; then the filter lengths are trusted when a marker (or the stream's end) follows the filters,
// else the declared length when a marker follows it. `length_matches` tells whether the declared
// length was right.
Status transform_table_size(const ByteReader &payload, uint16_t length, size_t &size, bool &length_matches);

class SegmentWalker {
public:
    SegmentWalker(const uint8_t *data, size_t size);

    // The next segment: its marker and its payload (after the length field). After a block header the
    // walk goes on at the marker after the block's entropy-coded data, unless resume_at() says where.
    // False at the end-of-image marker (status() kOk) or where the stream cannot be read on (status()
    // says why; `marker` then holds the marker read last, 0 when there was none).
    bool next(uint16_t &marker, ByteReader &payload);
    Status status() const { return status_; }
    // After a transform table: whether its declared length was right.
    bool length_matched() const { return length_matched_; }
    // After a block header: where its entropy-coded data starts, and the end of the stream.
    const uint8_t *here() const { return in_.here(); }
    const uint8_t *end() const { return in_.end(); }
    // Where the segment read last (or the one that could not be read) starts: its marker.
    const uint8_t *segment_start() const { return segment_start_; }
    // Where the segment after a block's entropy-coded data starts.
    void resume_at(const uint8_t *at);

private:
    bool stop(Status status);

    ByteReader in_;
    const uint8_t *segment_start_;
    Status status_ = kOk;
    bool started_ = false, done_ = false, in_block_data_ = false, length_matched_ = true;
};

} // namespace arcvane::wsq

#endif
