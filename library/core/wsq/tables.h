// The table and header segments of a WSQ stream (transform, quantization, Huffman, frame header) as
// values, with their readers and writers. Readers get the segment's payload (after the length field)
// and check every field against it.
#ifndef ARCVANE_WSQ_TABLES_H
#define ARCVANE_WSQ_TABLES_H

#include <array>
#include <cstdint>
#include <vector>

#include "byte_stream.h"
#include "status.h"

namespace arcvane::wsq {

inline constexpr int kSubbands = 64;
inline constexpr int kCodedSubbands = 60; // 60..63 are never coded
inline constexpr int kHuffmanTableIds = 8;
inline constexpr int kMaxFilterTaps = 32;

// Analysis filters as full tap arrays. Odd lengths are symmetric about the centre tap (length-1)/2;
// even lengths have a symmetric lowpass and an antisymmetric highpass.
struct TransformTable {
    bool present = false;
    std::vector<double> lowpass;
    std::vector<double> highpass;
};

struct QuantTable {
    bool present = false;
    double bin_center = 0.44;
    std::array<double, kSubbands> bin_width{}; // Q_k; 0 = subband not coded
    std::array<double, kSubbands> zero_bin{};  // Z_k
};

struct FrameHeader {
    bool present = false;
    int black = 0, white = 255;
    int width = 0, height = 0;
    double shift = 0, scale = 0; // pixel = coefficient * scale + shift
    int encoder = 0, implementation = 0;
};

// BITS and HUFFVAL of one canonical Huffman table.
struct HuffmanSpec {
    std::array<uint8_t, 16> counts{}; // number of codes of length 1..16
    std::vector<uint8_t> values;      // symbols in code order
};

// A real number stored as an exponent and an unsigned integer: value = integer / 10^exponent.
struct ScaledValue {
    uint8_t exponent = 0;
    uint32_t integer = 0;
    double value() const;
};
// Picks the largest exponent that keeps the integer below `limit` (values >= limit fail).
bool to_scaled(double value, uint32_t limit, ScaledValue &out);

Status read_transform_table(ByteReader &payload, TransformTable &table);
Status read_quant_table(ByteReader &payload, QuantTable &table);
Status read_frame_header(ByteReader &payload, FrameHeader &header);
// A segment may hold several tables; `define` is called for each (id, spec).
template <typename Define>
Status read_huffman_tables(ByteReader &payload, Define &&define);
Status read_one_huffman_table(ByteReader &payload, int &id, HuffmanSpec &spec);

// Writers append the whole segment (marker, length, payload).
void write_transform_table(ByteWriter &out, const TransformTable &table);
void write_quant_table(ByteWriter &out, const std::array<ScaledValue, kSubbands> &bin_width,
                       const std::array<ScaledValue, kSubbands> &zero_bin, ScaledValue bin_center);
void write_frame_header(ByteWriter &out, const FrameHeader &header, ScaledValue shift, ScaledValue scale);
void write_huffman_table(ByteWriter &out, int id, const HuffmanSpec &spec);

// The 9/7 filter pair that the encoder writes.
const TransformTable &standard_transform_table();

template <typename Define>
Status read_huffman_tables(ByteReader &payload, Define &&define)
{
    if (payload.remaining() == 0)
        return kErrBadHuffmanTable;
    while (payload.remaining() > 0) {
        int id = 0;
        HuffmanSpec spec;
        if (Status s = read_one_huffman_table(payload, id, spec); s != kOk)
            return s;
        if (Status s = define(id, spec); s != kOk)
            return s;
    }
    return kOk;
}

} // namespace arcvane::wsq

#endif
