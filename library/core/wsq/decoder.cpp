#include "decoder.h"

#include <cmath>
#include <cstdio>

#include "../checked_size.h"
#include "entropy.h"
#include "huffman.h"
#include "nist_comment.h"
#include "subbands.h"
#include "wavelet.h"
#include "wsq.h"

namespace arcvane::wsq {

namespace {

class StreamDecoder {
public:
    StreamDecoder(const uint8_t *data, size_t size, const DecodeLimits &limits)
        : in_(data, size), limits_(limits)
    {
    }

    Status run(DecodedImage &image)
    {
        uint16_t marker = 0;
        if (!in_.be16(marker) || marker != kSOI)
            return kErrNoSoi;
        for (;;) {
            if (in_.remaining() < 2) {
                // Streams cut short after their last block still carry a whole image.
                if (blocks_ > 0)
                    break;
                return frame_.present ? kErrNoBlock : kErrTruncated;
            }
            in_.be16(marker);
            if (marker == kEOI) {
                if (blocks_ == 0)
                    return kErrNoBlock;
                break;
            }
            if (Status s = segment(marker); s != kOk)
                return s;
        }
        return reconstruct(image);
    }

private:
    Status segment(uint16_t marker)
    {
        if (marker == kDTT)
            return transform_segment();
        if (marker != kDQT && marker != kDHT && marker != kCOM && marker != kDRT && marker != kSOF && marker != kSOB)
            return kErrBadMarker;
        ByteReader payload(nullptr, 0);
        if (Status s = segment_payload(payload); s != kOk)
            return s;
        switch (marker) {
        case kDQT:
            return read_quant_table(payload, quant_);
        case kDHT:
            return read_huffman_tables(payload, [this](int id, const HuffmanSpec &spec) {
                return huffman_[size_t(id)].build(spec);
            });
        case kCOM:
            if (ppi_ < 0 && !nist_seen_ && is_nist_comment(reinterpret_cast<const char *>(payload.here()), payload.remaining())) {
                nist_seen_ = true;
                ppi_ = nist_comment_ppi(reinterpret_cast<const char *>(payload.here()), payload.remaining());
            }
            return kOk;
        case kDRT:
            return kOk; // restart markers are recognised in the data whatever the interval
        case kSOF:
            return frame_segment(payload);
        case kSOB:
            return block(payload);
        default:
            return kErrBadMarker;
        }
    }

    Status segment_payload(ByteReader &payload)
    {
        uint16_t length = 0;
        if (!in_.be16(length))
            return kErrTruncated;
        if (length < 2 || size_t(length - 2) > in_.remaining())
            return kErrBadSegmentLength;
        payload = in_.sub(length - 2);
        return kOk;
    }

    // Some writers put a length in the transform table that does not match the filter lengths it
    // holds; the filter lengths are trusted and reading goes on at the next marker.
    Status transform_segment()
    {
        uint16_t length = 0;
        if (!in_.be16(length))
            return kErrTruncated;
        if (length < 2)
            return kErrBadSegmentLength;
        const uint8_t *start = in_.here();
        ByteReader fields(start, in_.remaining());
        if (Status s = read_transform_table(fields, transform_); s != kOk)
            return s;
        auto marker_at = [&](const uint8_t *p) { return p == in_.end() || (p < in_.end() && *p == 0xFF); };
        const uint8_t *declared = size_t(length - 2) <= in_.remaining() ? start + (length - 2) : nullptr;
        if (declared && marker_at(declared))
            in_.seek_to(declared);
        else if (marker_at(fields.here()))
            in_.seek_to(fields.here());
        else
            return kErrBadSegmentLength;
        return kOk;
    }

    Status frame_segment(ByteReader &payload)
    {
        if (frame_.present)
            return kErrBadFrameHeader;
        if (Status s = read_frame_header(payload, frame_); s != kOk)
            return s;
        const uint64_t pixels = uint64_t(frame_.width) * uint64_t(frame_.height);
        size_t plane_bytes = 0;
        if (!image_bytes(frame_.width, frame_.height, sizeof(float), plane_bytes) ||
            pixels > limits_.max_pixels)
            return kErrImageTooLarge;
        layout_ = subband_layout(frame_.width, frame_.height);
        capacity_ = 0;
        for (int k = 0; k < kCodedSubbands; ++k)
            capacity_ += size_t(layout_.subbands[size_t(k)].area());
        sequence_.reset(static_cast<int16_t *>(std::calloc(capacity_ ? capacity_ : 1, sizeof(int16_t))));
        if (!sequence_)
            return kErrOutOfMemory;
        return kOk;
    }

    Status block(ByteReader &payload)
    {
        if (!frame_.present)
            return kErrBadMarker;
        uint8_t id = 0;
        if (!payload.u8(id))
            return kErrBadSegmentLength;
        if (id >= kHuffmanTableIds || !huffman_[id].defined())
            return kErrMissingTable;
        const uint8_t *next = nullptr;
        if (Status s = decode_block_data(huffman_[id], in_.here(), in_.end(), sequence_.get(), capacity_,
                                         position_, next);
            s != kOk)
            return s;
        in_.seek_to(next);
        ++blocks_;
        return kOk;
    }

    Status reconstruct(DecodedImage &image)
    {
        if (!transform_.present || !quant_.present)
            return kErrMissingTable;
        FilterBank bank;
        if (!make_filter_bank(transform_, bank))
            return kErrBadTransformTable;
        size_t coded = 0;
        for (int k = 0; k < kCodedSubbands; ++k)
            if (quant_.bin_width[size_t(k)] > 0)
                coded += size_t(layout_.subbands[size_t(k)].area());
        if (position_ > coded)
            return kErrTooManyCoefficients;

        const int width = frame_.width, height = frame_.height;
        const size_t count = size_t(width) * size_t(height);
        std::unique_ptr<float[], FreeDeleter> plane(allocate_plane(count));
        WaveletScratch scratch;
        if (!plane || !scratch.reserve(std::max(width, height), bank.pad))
            return kErrOutOfMemory;
        dequantize(plane.get());
        sequence_.reset();
        synthesize(bank, layout_, plane.get(), width, scratch);

        image.pixels.reset(static_cast<uint8_t *>(std::malloc(count)));
        if (!image.pixels)
            return kErrOutOfMemory;
        const float scale = float(frame_.scale), shift = float(frame_.shift);
        const float *src = plane.get();
        uint8_t *dst = image.pixels.get();
        for (size_t i = 0; i < count; ++i) {
            float v = src[i] * scale + shift + 0.5f;
            // Written so that a NaN from absurd table values becomes 0 rather than an invalid conversion.
            v = v >= 0.0f ? (v <= 255.0f ? v : 255.0f) : 0.0f;
            dst[i] = uint8_t(v);
        }
        image.frame = frame_;
        image.ppi = ppi_;
        return kOk;
    }

    // Places the index sequence subband by subband and turns indices into coefficients; subbands
    // without data become zeros.
    void dequantize(float *plane) const
    {
        const float center = float(quant_.bin_center);
        const int16_t *seq = sequence_.get();
        for (int k = 0; k < kSubbands; ++k) {
            const Rect &r = layout_.subbands[size_t(k)];
            const float q = float(quant_.bin_width[size_t(k)]);
            const float half_zero = float(quant_.zero_bin[size_t(k)] / 2.0);
            const bool coded = k < kCodedSubbands && q > 0;
            for (int y = 0; y < r.height; ++y) {
                float *row = plane + size_t(r.y + y) * size_t(frame_.width) + r.x;
                if (!coded) {
                    std::fill(row, row + r.width, 0.0f);
                    continue;
                }
                for (int x = 0; x < r.width; ++x) {
                    const float p = seq[x];
                    row[x] = p > 0 ? (p - center) * q + half_zero : (p < 0 ? (p + center) * q - half_zero : 0.0f);
                }
                seq += r.width;
            }
        }
    }

    ByteReader in_;
    const DecodeLimits &limits_;
    TransformTable transform_;
    QuantTable quant_;
    FrameHeader frame_;
    std::array<HuffmanDecoder, kHuffmanTableIds> huffman_;
    SubbandLayout layout_;
    std::unique_ptr<int16_t[], FreeDeleter> sequence_;
    size_t capacity_ = 0, position_ = 0;
    int blocks_ = 0;
    int ppi_ = -1;
    bool nist_seen_ = false;
};

} // namespace

Status decode(const uint8_t *data, size_t size, const DecodeLimits &limits, DecodedImage &image)
{
    if (!data && size > 0)
        return kErrTruncated;
    try {
        StreamDecoder decoder(data, size, limits);
        return decoder.run(image);
    } catch (const std::bad_alloc &) {
        return kErrOutOfMemory;
    }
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
