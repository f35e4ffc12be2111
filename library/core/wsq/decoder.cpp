#include "decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <sys/mman.h>

#include "../checked_size.h"
#include "entropy.h"
#include "huffman.h"
#include "nist_comment.h"
#include "segments.h"
#include "subbands.h"
#include "wavelet.h"
#include "wsq.h"

namespace arcvane::wsq {

namespace {

// Runs work(0) .. work(parts - 1), the last ones on a thread of their own when one can be had.
template <typename Work>
void in_parallel(int parts, Work &&work)
{
    std::thread helper;
    if (parts == 2) {
        try {
            helper = std::thread([&work] { work(1); });
        } catch (const std::system_error &) {
            work(1);
        }
    }
    work(0);
    if (helper.joinable())
        helper.join();
}

// What one thread's decodes keep from picture to picture: the index sequence, the coefficient plane and
// the filters' scratch lines. A batch of prints then touches fresh memory once, not once a print (a
// first touch costs a page fault, which on some machines takes as long as decoding the page). A picture
// whose buffers would hold more than kKeptBytes together has them freed after its decode.
class Workspace {
public:
    static constexpr size_t kKeptBytes = size_t(32) << 20;

    int16_t *sequence(size_t count) { return sequence_.reserve(count); }
    float *plane(size_t count) { return plane_.reserve(count); }
    bool plane_kept(size_t count) const { return plane_.holds(count); }
    size_t plane_bytes() const { return plane_.bytes(); }
    size_t sequence_bytes() const { return sequence_.bytes(); }
    WaveletScratch scratch[2];

    void release_if_large()
    {
        if (sequence_.bytes() + plane_.bytes() > kKeptBytes) {
            sequence_ = {};
            plane_ = {};
        }
    }

private:
    static constexpr size_t kHugePage = size_t(2) << 20;

    template <typename T>
    class Buffer {
    public:
        T *reserve(size_t count)
        {
            if (count > capacity_ || !data_) {
                data_.reset();
                capacity_ = 0;
                size_t bytes = std::max<size_t>(count, 1) * sizeof(T);
                if (bytes >= kHugePage) {
                    // Whole huge pages: a first touch then costs one fault for 2 MiB, not one for 4 KiB.
                    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
                    data_.reset(static_cast<T *>(std::aligned_alloc(kHugePage, bytes)));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
                    if (data_)
                        madvise(data_.get(), bytes, MADV_HUGEPAGE); // only a hint; failure changes nothing
#endif
                } else {
                    data_.reset(static_cast<T *>(std::malloc(bytes)));
                }
                if (data_)
                    capacity_ = bytes / sizeof(T);
            }
            return data_.get();
        }
        size_t bytes() const { return capacity_ * sizeof(T); }
        bool holds(size_t count) const { return data_ && count <= capacity_; }

    private:
        std::unique_ptr<T[], FreeDeleter> data_;
        size_t capacity_ = 0;
    };
    Buffer<int16_t> sequence_;
    Buffer<float> plane_;
};

thread_local Workspace workspace;

class StreamDecoder {
public:
    StreamDecoder(const uint8_t *data, size_t size, const DecodeLimits &limits)
        : data_(data), walk_(data, size), limits_(limits)
    {
    }

    ~StreamDecoder() { join_prefault(); }

    Status run(DecodedImage &image)
    {
        const Status status = decode_segments(image);
        join_prefault(); // before the workspace may free the plane
        return status;
    }

private:
    Status decode_segments(DecodedImage &image)
    {
        uint16_t marker = 0;
        ByteReader payload(nullptr, 0);
        while (walk_.next(marker, payload))
            if (Status s = segment(marker, payload); s != kOk) {
                image.failed_at = size_t(walk_.segment_start() - data_);
                return s;
            }
        // A stream cut short once its blocks have begun still carries a picture; what it lacks is told.
        const Status end = walk_.status();
        if (end != kOk && !(end == kErrTruncated && blocks_ > 0)) {
            image.failed_at = data_ ? size_t(walk_.segment_start() - data_) : 0;
            return end == kErrTruncated && frame_.present ? kErrNoBlock : end;
        }
        if (blocks_ == 0)
            return kErrNoBlock;
        return reconstruct(image, end == kOk);
    }

    // With two threads, buffers not kept from an earlier picture have their pages made ready by the
    // second thread while this one decodes the blocks, which would otherwise take each first touch's
    // page fault alone: the index sequence from its end (this thread fills it from the start), then
    // the plane. Only hints to the kernel: the memory is neither read nor written here.
    void start_prefault()
    {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        const size_t count = size_t(frame_.width) * size_t(frame_.height);
        if (limits_.threads < 2 || workspace.plane_kept(count))
            return;
        float *const plane = workspace.plane(count);
        const size_t plane_bytes = workspace.plane_bytes();
        if (!plane) // told when the plane is needed
            return;
        const size_t sequence_bytes = workspace.sequence_bytes();
        char *const sequence = reinterpret_cast<char *>(sequence_);
        try {
            prefault_ = std::thread([=] {
                constexpr size_t kStep = size_t(2) << 20; // the huge pages the buffers are aligned to
                for (size_t end = sequence_bytes / kStep * kStep; end > 0; end -= kStep)
                    madvise(sequence + end - kStep, kStep, MADV_POPULATE_WRITE);
                madvise(plane, plane_bytes, MADV_POPULATE_WRITE);
            });
        } catch (const std::system_error &) {
        }
#endif
    }
    void join_prefault()
    {
        if (prefault_.joinable())
            prefault_.join();
    }

    Status segment(uint16_t marker, ByteReader &payload)
    {
        switch (marker) {
        case kDTT:
            if (!walk_.length_matched() && !transform_length_noted_) {
                transform_length_noted_ = true;
                warnings_.push_back({false, "the transform table's length does not match its filters; the filters were used"});
            }
            return read_transform_table(payload, transform_);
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
        sequence_ = workspace.sequence(capacity_);
        if (!sequence_)
            return kErrOutOfMemory;
        start_prefault();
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
        if (Status s = decode_block_data(huffman_[id], walk_.here(), walk_.end(), sequence_, capacity_,
                                         position_, next);
            s != kOk)
            return s;
        walk_.resume_at(next);
        ++blocks_;
        return kOk;
    }

    Status reconstruct(DecodedImage &image, bool end_marker)
    {
        if (!transform_.present || !quant_.present)
            return kErrMissingTable;
        FilterBank bank;
        if (!make_filter_bank(transform_, bank))
            return kErrBadTransformTable;
        // How many coefficients the coded subbands of blocks 1 to b need together.
        std::array<size_t, kBlocks.size()> block_end{};
        size_t coded = 0;
        for (size_t b = 0; b < kBlocks.size(); ++b) {
            for (int k = kBlocks[b].first; k <= kBlocks[b].last; ++k)
                if (quant_.bin_width[size_t(k)] > 0)
                    coded += size_t(layout_.subbands[size_t(k)].area());
            block_end[b] = coded;
        }
        if (position_ > coded)
            return kErrTooManyCoefficients;
        if (position_ < coded)
            warnings_.push_back({true, missing_detail(block_end, end_marker)});
        else if (!end_marker)
            warnings_.push_back({false, "no end-of-image marker"});

        const int width = frame_.width, height = frame_.height;
        const size_t count = size_t(width) * size_t(height);
        const int parts = limits_.threads >= 2 ? 2 : 1;
        // Coefficients the blocks did not reach are zeros.
        std::fill(sequence_ + position_, sequence_ + capacity_, int16_t(0));
        float *const plane = workspace.plane(count);
        WaveletScratch &scratch = workspace.scratch[0], &second_scratch = workspace.scratch[1];
        if (!plane || !scratch.reserve(std::max(width, height), bank.pad) ||
            (parts == 2 && !second_scratch.reserve(std::max(width, height), bank.pad)))
            return kErrOutOfMemory;
        uint8_t *dst = nullptr;
        if (limits_.into) {
            dst = limits_.into(width, height);
        } else {
            image.pixels.reset(static_cast<uint8_t *>(std::malloc(count)));
            dst = image.pixels.get();
        }
        if (!dst)
            return kErrOutOfMemory;
        join_prefault();
        in_parallel(parts, [&](int part) { dequantize(plane, part, parts); });
        // The last pass writes the pixels.
        const ByteOutput bytes{dst, size_t(width), float(frame_.scale), float(frame_.shift)};
        if (parts == 2) {
            if (!synthesize_on_two_threads(bank, layout_, plane, width, scratch, second_scratch, &bytes))
                return kErrOutOfMemory;
        } else {
            synthesize(bank, layout_, plane, width, scratch, &bytes);
        }
        image.frame = frame_;
        image.ppi = ppi_;
        image.warnings = std::move(warnings_);
        return kOk;
    }

    // What a coefficient sequence that stops short of the coded subbands lacks. The blocks hold ever
    // finer detail, so what is missing is detail of the whole picture, never a part of its area.
    std::string missing_detail(const std::array<size_t, kBlocks.size()> &block_end, bool end_marker) const
    {
        size_t b = 0; // the block the sequence stops in
        while (block_end[b] <= position_)
            ++b;
        size_t blocks = kBlocks.size(); // the last block with coefficients
        while (blocks > 1 && block_end[blocks - 1] == block_end[blocks - 2])
            --blocks;
        const size_t start = b > 0 ? block_end[b - 1] : 0;
        const std::string of = std::to_string(blocks);
        std::string text;
        if (position_ == start && b > 0) {
            text = end_marker ? "the stream holds only " + std::to_string(b) + " of " + of + " blocks"
                              : "the stream ends after block " + std::to_string(b) + " of " + of;
        } else {
            const size_t percent = (position_ - start) * 100 / (block_end[b] - start);
            const std::string read = position_ == start ? "none" : "about " + std::to_string(percent) + "%";
            text = end_marker ? "block " + std::to_string(b + 1) + " of " + of + " holds " + read + " of its data"
                              : "the stream ends inside block " + std::to_string(b + 1) + " of " + of + " (" + read +
                                    " of it read)";
        }
        static const char *const kMissing[3][2] = {
            {"the picture is missing almost entirely", "only a coarse, incomplete picture is there"},
            {"the picture's fine detail is missing: it is blurred", "part of the picture's fine detail is missing"},
            {"the finest detail of the picture is missing", "part of the finest detail of the picture is missing"},
        };
        return text + ": " + kMissing[b][position_ == start ? 0 : 1];
    }

    // Places the index sequence subband by subband and turns indices into coefficients; subbands
    // without data become zeros. Part `part` of `parts` takes that share of every subband's rows.
    void dequantize(float *plane, int part, int parts) const
    {
        const float center = float(quant_.bin_center);
        const int16_t *seq = sequence_;
        for (int k = 0; k < kSubbands; ++k) {
            const Rect &r = layout_.subbands[size_t(k)];
            const float q = float(quant_.bin_width[size_t(k)]);
            const float half_zero = float(quant_.zero_bin[size_t(k)] / 2.0);
            const bool coded = k < kCodedSubbands && q > 0;
            const int y0 = r.height * part / parts, y1 = r.height * (part + 1) / parts;
            if (!coded) {
                for (int y = y0; y < y1; ++y) {
                    float *row = plane + size_t(r.y + y) * size_t(frame_.width) + r.x;
                    std::fill(row, row + r.width, 0.0f);
                }
                continue;
            }
            const int16_t *in = seq + size_t(y0) * size_t(r.width);
            for (int y = y0; y < y1; ++y) {
                float *row = plane + size_t(r.y + y) * size_t(frame_.width) + r.x;
                // Branch-free so that it vectorizes: with s the index's sign, (p - s c) q + s z/2.
                for (int x = 0; x < r.width; ++x) {
                    const int p = in[x];
                    const float sign = float((p > 0) - (p < 0));
                    row[x] = (float(p) - sign * center) * q + sign * half_zero;
                }
                in += r.width;
            }
            seq += size_t(r.area());
        }
    }

    const uint8_t *data_;
    SegmentWalker walk_;
    const DecodeLimits &limits_;
    TransformTable transform_;
    QuantTable quant_;
    FrameHeader frame_;
    std::array<HuffmanDecoder, kHuffmanTableIds> huffman_;
    SubbandLayout layout_;
    int16_t *sequence_ = nullptr; // the workspace's
    size_t capacity_ = 0, position_ = 0;
    int blocks_ = 0;
    int ppi_ = -1;
    bool nist_seen_ = false, transform_length_noted_ = false;
    std::vector<Warning> warnings_;
    std::thread prefault_;
};

} // namespace

Status decode(const uint8_t *data, size_t size, const DecodeLimits &limits, DecodedImage &image)
{
    if (!data && size > 0)
        return kErrTruncated;
    try {
        StreamDecoder decoder(data, size, limits);
        const Status status = decoder.run(image);
        workspace.release_if_large();
        return status;
    } catch (const std::bad_alloc &) {
        return kErrOutOfMemory;
    }
}

} // namespace arcvane::wsq

