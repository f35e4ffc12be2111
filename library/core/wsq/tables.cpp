#include "tables.h"

#include <cmath>

#include "wsq.h"

namespace arcvane::wsq {

namespace {

double power_of_ten(int exponent)
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int e = 0; e < 256; ++e)
            t[size_t(e)] = std::pow(10.0, e);
        return t;
    }();
    return table[size_t(exponent)];
}

bool read_scaled16(ByteReader &in, double &value)
{
    uint8_t e = 0;
    uint16_t v = 0;
    if (!in.u8(e) || !in.be16(v))
        return false;
    value = v / power_of_ten(e);
    return true;
}

void write_scaled16(ByteWriter &out, ScaledValue v)
{
    out.u8(v.exponent);
    out.u16(uint16_t(v.integer));
}

} // namespace

double ScaledValue::value() const { return integer / power_of_ten(exponent); }

bool to_scaled(double value, uint32_t limit, ScaledValue &out)
{
    out = {};
    if (!(value >= 0) || !(value < limit))
        return false;
    if (value == 0)
        return true;
    int e = 0;
    while (e < 255 && value * power_of_ten(e + 1) < limit)
        ++e;
    const double scaled = std::floor(value * power_of_ten(e) + 0.5);
    out.exponent = uint8_t(e);
    out.integer = scaled >= double(limit) ? limit : uint32_t(scaled);
    return true;
}

Status read_transform_table(ByteReader &payload, TransformTable &table)
{
    uint8_t low_length = 0, high_length = 0;
    if (!payload.u8(low_length) || !payload.u8(high_length))
        return kErrBadTransformTable;
    const bool odd = (low_length & 1) && (high_length & 1);
    const bool even = !(low_length & 1) && low_length == high_length;
    if ((!odd && !even) || low_length == 0 || high_length == 0 || low_length > kMaxFilterTaps ||
        high_length > kMaxFilterTaps)
        return kErrBadTransformTable;

    auto read_half = [&](int length, bool antisymmetric, std::vector<double> &taps) {
        taps.assign(size_t(length), 0.0);
        const int stored = (length + 1) / 2;
        for (int i = 0; i < stored; ++i) {
            uint8_t sign = 0, exponent = 0;
            uint32_t integer = 0;
            if (!payload.u8(sign) || !payload.u8(exponent) || !payload.be32(integer))
                return false;
            double v = integer / power_of_ten(exponent);
            if (sign != 0)
                v = -v;
            if (length & 1) {
                const int centre = (length - 1) / 2;
                taps[size_t(centre + i)] = v;
                taps[size_t(centre - i)] = v;
            } else {
                const int half = length / 2;
                taps[size_t(half + i)] = v;
                taps[size_t(half - 1 - i)] = antisymmetric ? -v : v;
            }
        }
        return true;
    };
    if (!read_half(low_length, false, table.lowpass) || !read_half(high_length, true, table.highpass))
        return kErrBadTransformTable;
    table.present = true;
    return kOk;
}

Status read_quant_table(ByteReader &payload, QuantTable &table)
{
    if (!read_scaled16(payload, table.bin_center))
        return kErrBadQuantTable;
    for (int k = 0; k < kSubbands; ++k) {
        if (!read_scaled16(payload, table.bin_width[size_t(k)]) || !read_scaled16(payload, table.zero_bin[size_t(k)]))
            return kErrBadQuantTable;
    }
    // Subbands 60..63 carry no data whatever the table says.
    for (int k = kCodedSubbands; k < kSubbands; ++k)
        table.bin_width[size_t(k)] = table.zero_bin[size_t(k)] = 0;
    table.present = true;
    return kOk;
}

Status read_frame_header(ByteReader &payload, FrameHeader &h)
{
    uint8_t black = 0, white = 0, encoder = 0;
    uint16_t height = 0, width = 0, implementation = 0;
    double shift = 0, scale = 0;
    if (!payload.u8(black) || !payload.u8(white) || !payload.be16(height) || !payload.be16(width) ||
        !read_scaled16(payload, shift) || !read_scaled16(payload, scale) || !payload.u8(encoder) ||
        !payload.be16(implementation))
        return kErrBadFrameHeader;
    if (width == 0 || height == 0)
        return kErrBadFrameHeader;
    h.black = black;
    h.white = white;
    h.height = height;
    h.width = width;
    h.shift = shift;
    h.scale = scale;
    h.encoder = encoder;
    h.implementation = implementation;
    h.present = true;
    return kOk;
}

Status read_one_huffman_table(ByteReader &payload, int &id, HuffmanSpec &spec)
{
    uint8_t table_id = 0;
    if (!payload.u8(table_id) || table_id >= kHuffmanTableIds)
        return kErrBadHuffmanTable;
    size_t total = 0;
    for (auto &count : spec.counts) {
        if (!payload.u8(count))
            return kErrBadHuffmanTable;
        total += count;
    }
    if (total > 256 || payload.remaining() < total)
        return kErrBadHuffmanTable;
    spec.values.assign(payload.here(), payload.here() + total);
    payload.skip(total);
    id = table_id;
    return kOk;
}

namespace {

// Marker and a placeholder length; returns where the length goes.
size_t begin_segment(ByteWriter &out, uint16_t marker)
{
    out.u16(marker);
    const size_t at = out.size();
    out.u16(0);
    return at;
}

void end_segment(ByteWriter &out, size_t length_at) { out.patch_u16(length_at, uint16_t(out.size() - length_at)); }

} // namespace

void write_transform_table(ByteWriter &out, const TransformTable &table)
{
    const size_t at = begin_segment(out, kDTT);
    out.u8(uint8_t(table.lowpass.size()));
    out.u8(uint8_t(table.highpass.size()));
    for (const auto *taps : {&table.lowpass, &table.highpass}) {
        // The stored half starts at the centre tap (odd) or right of the centre (even).
        for (size_t i = taps->size() / 2; i < taps->size(); ++i) {
            const double v = (*taps)[i];
            ScaledValue s;
            to_scaled(std::fabs(v), 0xFFFFFFFFu, s);
            out.u8(v < 0 ? 1 : 0);
            out.u8(s.exponent);
            out.u32(s.integer);
        }
    }
    end_segment(out, at);
}

void write_quant_table(ByteWriter &out, const std::array<ScaledValue, kSubbands> &bin_width,
                       const std::array<ScaledValue, kSubbands> &zero_bin, ScaledValue bin_center)
{
    const size_t at = begin_segment(out, kDQT);
    write_scaled16(out, bin_center);
    for (int k = 0; k < kSubbands; ++k) {
        write_scaled16(out, bin_width[size_t(k)]);
        write_scaled16(out, zero_bin[size_t(k)]);
    }
    end_segment(out, at);
}

void write_frame_header(ByteWriter &out, const FrameHeader &h, ScaledValue shift, ScaledValue scale)
{
    const size_t at = begin_segment(out, kSOF);
    out.u8(uint8_t(h.black));
    out.u8(uint8_t(h.white));
    out.u16(uint16_t(h.height));
    out.u16(uint16_t(h.width));
    write_scaled16(out, shift);
    write_scaled16(out, scale);
    out.u8(uint8_t(h.encoder));
    out.u16(uint16_t(h.implementation));
    end_segment(out, at);
}

void write_huffman_table(ByteWriter &out, int id, const HuffmanSpec &spec)
{
    const size_t at = begin_segment(out, kDHT);
    out.u8(uint8_t(id));
    out.bytes(spec.counts.data(), spec.counts.size());
    out.bytes(spec.values.data(), spec.values.size());
    end_segment(out, at);
}

const TransformTable &standard_transform_table()
{
    static const TransformTable table = [] {
        // Analysis taps from the centre outward.
        const double low[5] = {0.85269867900940344, 0.37740285561265380, -0.11062440441842342,
                               -0.02384946501938000, 0.03782845550699546};
        const double high[4] = {0.78848561640566439, -0.41809227322221221, -0.04068941760955844,
                                0.06453888262893845};
        TransformTable t;
        t.lowpass.assign(9, 0.0);
        t.highpass.assign(7, 0.0);
        for (int k = 0; k < 5; ++k)
            t.lowpass[size_t(4 + k)] = t.lowpass[size_t(4 - k)] = low[k];
        for (int k = 0; k < 4; ++k)
            t.highpass[size_t(3 + k)] = t.highpass[size_t(3 - k)] = high[k];
        t.present = true;
        return t;
    }();
    return table;
}

} // namespace arcvane::wsq
