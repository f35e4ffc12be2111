#include "encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "byte_stream.h"
#include "entropy.h"
#include "huffman.h"
#include "nist_comment.h"
#include "quantizer.h"
#include "subbands.h"
#include "tables.h"
#include "wavelet.h"
#include "wsq.h"

namespace arcvane::wsq {

namespace {

constexpr int kMaxDimension = 65535;
// Larger bin widths would not fit the table's 16-bit fields (the zero bin is 1.2 times wider).
constexpr double kMaxBinWidth = 65535.0 / kZeroBinRatio - 1.0;
// Keeps every index inside the 16 bits that decoders store.
constexpr double kMaxIndex = 32000.0;

Status write_comment(ByteWriter &out, const char *text, size_t length)
{
    if (length > 65535 - 2)
        return kErrCommentTooLong;
    out.u16(kCOM);
    out.u16(uint16_t(length + 2));
    out.bytes(text, length);
    return kOk;
}

struct Quantized {
    std::array<ScaledValue, kSubbands> bin_width{}, zero_bin{};
    std::array<std::vector<int32_t>, 3> blocks;
};

float largest_magnitude(const float *plane, int stride, const Rect &r)
{
    float m = 0.0f;
    for (int y = 0; y < r.height; ++y) {
        const float *row = plane + size_t(r.y + y) * size_t(stride) + r.x;
        for (int x = 0; x < r.width; ++x)
            m = std::max(m, std::fabs(row[x]));
    }
    return m;
}

// Picks the bin widths, stores them as the stream will carry them, and quantizes with those stored
// values so that encoder and decoder agree exactly on the bins.
Quantized quantize_subbands(const float *plane, int stride, const SubbandLayout &layout, double bitrate, bool flat)
{
    Quantized result;
    SubbandValues widths{};
    if (!flat)
        widths = bin_widths(subband_variances(plane, stride, layout), bitrate);
    for (int k = 0; k < kCodedSubbands; ++k) {
        double q = widths[size_t(k)];
        if (q <= 0)
            continue;
        const Rect &r = layout.subbands[size_t(k)];
        q = std::max(q, double(largest_magnitude(plane, stride, r)) / kMaxIndex);
        q = std::min(q, kMaxBinWidth);
        ScaledValue stored_q, stored_z;
        if (!to_scaled(q, 65535, stored_q) || stored_q.integer == 0 ||
            !to_scaled(stored_q.value() * kZeroBinRatio, 65535, stored_z))
            continue;
        result.bin_width[size_t(k)] = stored_q;
        result.zero_bin[size_t(k)] = stored_z;
    }
    for (size_t b = 0; b < kBlocks.size(); ++b) {
        std::vector<int32_t> &values = result.blocks[b];
        size_t count = 0;
        for (int k = kBlocks[b].first; k <= kBlocks[b].last; ++k)
            if (result.bin_width[size_t(k)].integer != 0)
                count += size_t(layout.subbands[size_t(k)].area());
        values.resize(count);
        int32_t *out = values.data();
        for (int k = kBlocks[b].first; k <= kBlocks[b].last; ++k) {
            if (result.bin_width[size_t(k)].integer == 0)
                continue;
            const Rect &r = layout.subbands[size_t(k)];
            const float inverse_q = float(1.0 / result.bin_width[size_t(k)].value());
            const float half_zero = float(result.zero_bin[size_t(k)].value() / 2.0);
            const int width = r.width; // a local, which the stores below cannot alias
            for (int y = 0; y < r.height; ++y) {
                const float *row = plane + size_t(r.y + y) * size_t(stride) + r.x;
                for (int x = 0; x < width; ++x)
                    out[x] = quantize(row[x], inverse_q, half_zero);
                out += width;
            }
        }
    }
    return result;
}

// A block's symbols with their extra bits: symbol | extra bit count << 8 | extra << 16. Far fewer
// than the block's coefficients, so counting and writing go over this list instead.
std::vector<uint32_t> block_symbols(const std::vector<int32_t> &values, std::array<uint32_t, 256> &frequencies)
{
    std::vector<uint32_t> symbols;
    symbols.reserve(values.size() / 8 + 16);
    for_each_symbol(values.data(), values.size(), [&](int symbol, uint32_t extra, int extra_bits) {
        ++frequencies[size_t(symbol)];
        symbols.push_back(uint32_t(symbol) | uint32_t(extra_bits) << 8 | extra << 16);
    });
    return symbols;
}

void write_block(ByteWriter &out, int table_id, const HuffmanCodes &codes, const std::vector<uint32_t> &symbols)
{
    out.u16(kSOB);
    out.u16(3);
    out.u8(uint8_t(table_id));
    BitWriter bits(out.buffer());
    for (uint32_t s : symbols) {
        const uint8_t symbol = uint8_t(s);
        bits.put(codes.code[symbol], codes.length[symbol]);
        if (const int extra_bits = int(s >> 8 & 0xFF); extra_bits > 0)
            bits.put(s >> 16, extra_bits);
    }
    bits.finish();
}

} // namespace

Status encode(const uint8_t *pixels, int width, int height, float bitrate, int ppi, const char *comment,
              std::vector<uint8_t> &stream)
{
    std::vector<std::string> texts;
    if (comment)
        texts.emplace_back(comment);
    return encode(pixels, width, height, bitrate, ppi, texts, stream);
}

Status encode(const uint8_t *pixels, int width, int height, float bitrate, int ppi,
              std::span<const std::string> texts, std::vector<uint8_t> &stream)
{
    if (!pixels || width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension)
        return kErrBadArgument;
    if (!(bitrate > 0.0f) || !std::isfinite(bitrate))
        return kErrBadBitrate;
    const size_t count = size_t(width) * size_t(height);

    // Shift and scale the pixels into about -128..128.
    uint64_t sum = 0;
    uint8_t lo = 255, hi = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += pixels[i];
        lo = std::min(lo, pixels[i]);
        hi = std::max(hi, pixels[i]);
    }
    const double shift = double(sum) / double(count);
    const double scale = std::max(shift - lo, hi - shift) / 128.0;
    const bool flat = scale == 0.0;

    std::unique_ptr<float[], void (*)(void *)> plane(allocate_plane(count), std::free);
    WaveletScratch scratch;
    FilterBank bank;
    if (!plane || !make_filter_bank(standard_transform_table(), bank) ||
        !scratch.reserve(std::max(width, height), bank.pad))
        return kErrOutOfMemory;
    const float fshift = float(shift), inverse_scale = flat ? 0.0f : float(1.0 / scale);
    for (size_t i = 0; i < count; ++i)
        plane[i] = (float(pixels[i]) - fshift) * inverse_scale;
    const SubbandLayout layout = subband_layout(width, height);
    if (!flat)
        analyze(bank, layout, plane.get(), width, scratch);
    const Quantized quantized = quantize_subbands(plane.get(), width, layout, bitrate, flat);
    plane.reset();

    std::array<uint32_t, 256> first{}, rest{};
    const std::vector<uint32_t> symbols[3] = {block_symbols(quantized.blocks[0], first),
                                              block_symbols(quantized.blocks[1], rest),
                                              block_symbols(quantized.blocks[2], rest)};
    const HuffmanSpec first_spec = build_huffman_spec(first), rest_spec = build_huffman_spec(rest);

    ByteWriter out;
    out.buffer().reserve(count / 8 + 4096);
    out.u16(kSOI);
    // The first NIST_COM text is merged into the attribute comment; every other text follows it.
    const std::string *attribute_base = nullptr;
    for (const std::string &text : texts)
        if (is_nist_comment(text.data(), text.size())) {
            attribute_base = &text;
            break;
        }
    const std::string attributes =
        make_nist_comment(width, height, ppi, bitrate, attribute_base ? attribute_base->c_str() : nullptr);
    if (Status s = write_comment(out, attributes.data(), attributes.size()); s != kOk)
        return s;
    for (const std::string &text : texts)
        if (&text != attribute_base)
            if (Status s = write_comment(out, text.data(), text.size()); s != kOk)
                return s;
    write_transform_table(out, standard_transform_table());
    ScaledValue center;
    to_scaled(kBinCenter, 65535, center);
    write_quant_table(out, quantized.bin_width, quantized.zero_bin, center);

    FrameHeader frame;
    frame.width = width;
    frame.height = height;
    frame.encoder = kEncoderNumber;
    frame.implementation = kImplementationNumber;
    ScaledValue stored_shift, stored_scale;
    to_scaled(shift, 65535, stored_shift);
    to_scaled(scale, 65535, stored_scale);
    write_frame_header(out, frame, stored_shift, stored_scale);

    write_huffman_table(out, 0, first_spec);
    write_block(out, 0, assign_codes(first_spec), symbols[0]);
    write_huffman_table(out, 1, rest_spec);
    const HuffmanCodes rest_codes = assign_codes(rest_spec);
    write_block(out, 1, rest_codes, symbols[1]);
    write_block(out, 1, rest_codes, symbols[2]);
    out.u16(kEOI);
    stream.swap(out.buffer());
    return kOk;
}

} // namespace arcvane::wsq

