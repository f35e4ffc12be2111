// Lossless JPEG: each sample is predicted from its decoded neighbours (left Ra, above Rb, above-left
// Rc) and the Huffman-coded difference is added modulo 2^16. The first row of the image and of each
// restart interval predicts from the left only, the first column from above, the very first sample
// from half the sample range.
#include "lossless_jpeg.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/checked_size.h"

namespace arcvane::nist {

namespace {

struct HuffmanTable {
    bool defined = false;
    std::array<uint8_t, 256> values{};
    std::array<int32_t, 18> maxcode{}; // largest code of each length, -1 when none
    std::array<int32_t, 17> offset{};  // values index of the first code of each length, minus that code
};

struct Component {
    int id = 0;
    int table = 0;
};

struct Frame {
    int precision = 0, width = 0, height = 0;
    std::vector<Component> components;
};

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    size_t pos = 0;
    bool byte(uint8_t &v)
    {
        if (pos >= size_)
            return false;
        v = data_[pos++];
        return true;
    }
    bool u16(uint16_t &v)
    {
        uint8_t a = 0, b = 0;
        if (!byte(a) || !byte(b))
            return false;
        v = uint16_t(a << 8 | b);
        return true;
    }
    const uint8_t *data_;
    size_t size_;
};

// Entropy-coded bits: 0xFF 0x00 stands for 0xFF; a marker ends the data, after which zeros are
// supplied and counted, so that running past the data is seen rather than read.
class BitReader {
public:
    BitReader(const uint8_t *data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}

    uint32_t bits(int n)
    {
        if (count_ < n)
            fill();
        const uint32_t v = uint32_t(acc_ >> (64 - n));
        acc_ <<= n;
        count_ -= n;
        consumed_ += uint64_t(n);
        return v;
    }
    bool overran() const { return consumed_ > real_; }

    // Drops the bits left of the current interval and steps over the restart marker. False when no
    // restart marker follows.
    bool restart()
    {
        acc_ = 0;
        count_ = 0;
        consumed_ = real_ = 0;
        at_marker_ = false;
        while (pos_ + 1 < size_ && !(data_[pos_] == 0xFF && data_[pos_ + 1] >= 0xD0 && data_[pos_ + 1] <= 0xD7)) {
            if (data_[pos_] == 0xFF && data_[pos_ + 1] != 0x00 && data_[pos_ + 1] != 0xFF)
                return false; // another marker: the interval is cut short
            ++pos_;
        }
        if (pos_ + 1 >= size_)
            return false;
        pos_ += 2;
        return true;
    }

    // Where the next marker after the scan data starts.
    size_t marker_position() const
    {
        size_t p = pos_;
        while (p + 1 < size_ && !(data_[p] == 0xFF && data_[p + 1] != 0x00 && data_[p + 1] != 0xFF &&
                                  !(data_[p + 1] >= 0xD0 && data_[p + 1] <= 0xD7)))
            ++p;
        return p;
    }

private:
    void fill()
    {
        while (count_ <= 56) {
            uint8_t b = 0;
            if (!at_marker_ && pos_ < size_) {
                b = data_[pos_];
                if (b == 0xFF) {
                    if (pos_ + 1 < size_ && data_[pos_ + 1] == 0x00) {
                        pos_ += 2;
                        real_ += 8;
                    } else {
                        at_marker_ = true;
                        b = 0;
                    }
                } else {
                    ++pos_;
                    real_ += 8;
                }
            }
            acc_ |= uint64_t(b) << (56 - count_);
            count_ += 8;
        }
    }

    const uint8_t *data_;
    size_t size_, pos_;
    uint64_t acc_ = 0;
    int count_ = 0;
    uint64_t consumed_ = 0, real_ = 0;
    bool at_marker_ = false;
};

int decode_symbol(BitReader &in, const HuffmanTable &t)
{
    int32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        code = code << 1 | int32_t(in.bits(1));
        if (code <= t.maxcode[length])
            return t.values[size_t(t.offset[length] + code)];
    }
    return -1;
}

Status read_huffman_tables(Reader &in, size_t end, std::array<std::array<HuffmanTable, 4>, 2> &tables)
{
    while (in.pos < end) {
        uint8_t id = 0;
        in.byte(id);
        const int cls = id >> 4, slot = id & 15;
        if (cls > 1 || slot > 3) {
            return failure(StatusCode::corrupt, "Huffman table id " + std::to_string(id) + " is out of range", in.pos);
        }
        if (end - in.pos < 16) {
            return failure(StatusCode::truncated, "Huffman table " + std::to_string(id) + " is cut short", in.pos);
        }
        std::array<uint8_t, 17> counts{};
        size_t total = 0;
        for (int l = 1; l <= 16; ++l) {
            in.byte(counts[size_t(l)]);
            total += counts[size_t(l)];
        }
        if (total > 256 || end - in.pos < total) {
            return failure(StatusCode::corrupt, "Huffman table " + std::to_string(id) + " lists more codes than its segment holds", in.pos);
        }
        HuffmanTable &t = tables[size_t(cls)][size_t(slot)];
        t = HuffmanTable{};
        for (size_t i = 0; i < total; ++i)
            in.byte(t.values[i]);
        int32_t code = 0, index = 0;
        for (int l = 1; l <= 16; ++l) {
            const int n = counts[size_t(l)];
            t.offset[size_t(l)] = index - code;
            t.maxcode[size_t(l)] = n ? code + n - 1 : -1;
            code += n;
            index += n;
            if (code > (int32_t(1) << l)) {
                return failure(StatusCode::corrupt, "Huffman table " + std::to_string(id) + " has more codes than its lengths allow", in.pos);
            }
            code <<= 1;
        }
        t.defined = true;
    }
    return {};
}

int predict(int selector, int ra, int rb, int rc)
{
    switch (selector) {
    case 1: return ra;
    case 2: return rb;
    case 3: return rc;
    case 4: return ra + rb - rc;
    case 5: return ra + ((rb - rc) >> 1);
    case 6: return rb + ((ra - rc) >> 1);
    default: return (ra + rb) >> 1;
    }
}

} // namespace

Status decode_lossless_jpeg(const uint8_t *data, size_t size, LosslessJpegImage &image, uint64_t max_samples)
{
    image = LosslessJpegImage{};
    Reader in(data, size);
    uint16_t marker = 0;
    if (!data || !in.u16(marker) || marker != 0xFFD8) {
        return failure(StatusCode::corrupt, "not a JPEG stream (no start-of-image marker)", in.pos);
    }
    std::array<std::array<HuffmanTable, 4>, 2> tables;
    Frame frame;
    int restart_interval = 0;
    bool have_frame = false;
    std::vector<bool> decoded; // per frame component

    for (;;) {
        uint8_t b = 0;
        if (!in.byte(b)) {
            if (have_frame && !decoded.empty() && std::all_of(decoded.begin(), decoded.end(), [](bool d) { return d; }))
                return {}; // no end-of-image marker, but every sample is there
            return failure(StatusCode::truncated, "the stream ends before the image does", in.pos);
        }
        if (b != 0xFF) {
            return failure(StatusCode::corrupt, "a marker was expected", in.pos - 1);
        }
        uint8_t code = 0xFF;
        while (code == 0xFF)
            if (!in.byte(code)) {
                return failure(StatusCode::truncated, "the stream ends inside a marker", in.pos);
            }
        if (code == 0xD9) {
            if (!have_frame || std::find(decoded.begin(), decoded.end(), false) != decoded.end()) {
                return failure(StatusCode::truncated, "the image ends before every component was decoded", in.pos);
            }
            return {};
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue; // parameterless markers
        uint16_t length = 0;
        if (!in.u16(length) || length < 2 || size_t(length - 2) > size - in.pos) {
            return failure(StatusCode::truncated, "segment FF" + std::to_string(code) + " has a length past the end of the stream", in.pos);
        }
        const size_t end = in.pos + length - 2;

        if (code == 0xC3) {
            uint8_t p = 0, n = 0;
            uint16_t h = 0, w = 0;
            if (have_frame || length < 8 || !in.byte(p) || !in.u16(h) || !in.u16(w) || !in.byte(n) ||
                size_t(length) != 8 + 3 * size_t(n)) {
                return failure(StatusCode::corrupt, "bad or second frame header", in.pos);
            }
            if (p < 2 || p > 16 || w == 0 || h == 0 || n == 0 || n > 4) {
                return failure(StatusCode::unsupported, "frame header: precision " + std::to_string(p) + ", " + std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(n) + " components is not supported", in.pos);
            }
            size_t total = 0;
            if (!image_bytes(w, h, n, total) || total > max_samples) {
                return failure(StatusCode::too_large, "the image is larger than the decoder allows", in.pos);
            }
            frame.precision = p;
            frame.width = w;
            frame.height = h;
            for (int i = 0; i < n; ++i) {
                uint8_t id = 0, sampling = 0, q = 0;
                in.byte(id);
                in.byte(sampling);
                in.byte(q);
                if (sampling != 0x11) {
                    return failure(StatusCode::unsupported, "sub-sampled components are not supported", in.pos);
                }
                frame.components.push_back({id, 0});
            }
            image.width = w;
            image.height = h;
            image.components = n;
            image.precision = p;
            image.samples.assign(total, 0);
            decoded.assign(n, false);
            have_frame = true;
        } else if ((code >= 0xC0 && code <= 0xCF) && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            return failure(StatusCode::unsupported, "not lossless JPEG (frame type FF" + std::to_string(code) + "); only Huffman-coded lossless is read", in.pos);
        } else if (code == 0xC4) {
            if (Status s = read_huffman_tables(in, end, tables); !s)
                return s;
            in.pos = end;
        } else if (code == 0xDD) {
            uint16_t ri = 0;
            if (length != 4 || !in.u16(ri)) {
                return failure(StatusCode::corrupt, "bad restart interval segment", in.pos);
            }
            restart_interval = ri;
            in.pos = end;
        } else if (code == 0xDA) {
            uint8_t ns = 0;
            if (!have_frame || !in.byte(ns) || ns == 0 || ns > frame.components.size() ||
                size_t(length) != 6 + 2 * size_t(ns)) {
                return failure(StatusCode::corrupt, "bad scan header", in.pos);
            }
            std::vector<int> scan; // frame component indexes
            std::vector<const HuffmanTable *> scan_tables;
            for (int i = 0; i < ns; ++i) {
                uint8_t id = 0, sel = 0;
                in.byte(id);
                in.byte(sel);
                int found = -1;
                for (size_t c = 0; c < frame.components.size(); ++c)
                    if (frame.components[c].id == id)
                        found = int(c);
                const int td = sel >> 4;
                if (found < 0 || td > 3) {
                    return failure(StatusCode::corrupt, "the scan names a component or table the frame does not have", in.pos);
                }
                // Some writers declare the table as class 1 though a lossless scan uses it as class 0.
                const HuffmanTable *t = tables[0][size_t(td)].defined   ? &tables[0][size_t(td)]
                                        : tables[1][size_t(td)].defined ? &tables[1][size_t(td)]
                                                                        : nullptr;
                if (!t) {
                    return failure(StatusCode::corrupt, "Huffman table " + std::to_string(td) + " was not defined", in.pos);
                }
                scan.push_back(found);
                scan_tables.push_back(t);
            }
            uint8_t selector = 0, se = 0, approx = 0;
            in.byte(selector);
            in.byte(se);
            in.byte(approx);
            const int pt = approx & 15;
            if (selector < 1 || selector > 7 || pt >= frame.precision) {
                return failure(StatusCode::unsupported, "scan: predictor " + std::to_string(selector) + " or point transform " + std::to_string(pt) + " is not supported", in.pos);
            }
            const int components = int(frame.components.size());
            const int initial = 1 << (frame.precision - pt - 1);
            const size_t stride = size_t(frame.width) * size_t(components);
            // Working values before the point transform, one plane per scan component.
            std::vector<std::vector<uint16_t>> planes(scan.size(),
                                                      std::vector<uint16_t>(size_t(frame.width) * frame.height));
            BitReader bits(data, size, in.pos);
            int restart_row = 0, left_in_interval = restart_interval;
            for (int y = 0; y < frame.height; ++y) {
                for (int x = 0; x < frame.width; ++x) {
                    if (restart_interval && left_in_interval == 0) {
                        if (!bits.restart()) {
                            return failure(StatusCode::corrupt, "a restart marker is missing", in.pos);
                        }
                        left_in_interval = restart_interval;
                        restart_row = y;
                    }
                    const bool interval_start = restart_interval ? left_in_interval == restart_interval : (x == 0 && y == 0);
                    for (size_t s = 0; s < scan.size(); ++s) {
                        uint16_t *plane = planes[s].data();
                        const size_t at = size_t(y) * frame.width + x;
                        int prediction;
                        if (interval_start)
                            prediction = initial;
                        else if (y == restart_row)
                            prediction = plane[at - 1];
                        else if (x == 0)
                            prediction = plane[at - frame.width];
                        else
                            prediction = predict(selector, plane[at - 1], plane[at - frame.width],
                                                 plane[at - frame.width - 1]);
                        const int category = decode_symbol(bits, *scan_tables[s]);
                        int diff = 0;
                        if (category < 0 || category > 16) {
                            return failure(StatusCode::corrupt, "a bad Huffman code in the scan data", in.pos);
                        }
                        if (category == 16) {
                            diff = 32768;
                        } else if (category > 0) {
                            const int v = int(bits.bits(category));
                            diff = v < (1 << (category - 1)) ? v - (1 << category) + 1 : v;
                        }
                        if (bits.overran()) {
                            return failure(StatusCode::truncated, "the scan data ends at row " + std::to_string(y) + " of " + std::to_string(frame.height), in.pos);
                        }
                        plane[at] = uint16_t((prediction + diff) & 0xFFFF);
                        image.samples[size_t(y) * stride + size_t(x) * components + size_t(scan[s])] =
                            uint16_t((plane[at] << pt) & ((1 << frame.precision) - 1));
                    }
                    if (restart_interval)
                        --left_in_interval;
                }
            }
            for (int c : scan)
                decoded[size_t(c)] = true;
            in.pos = bits.marker_position();
            continue;
        }
        // Anything else (application data, comments, tables of other processes) is passed over.
        in.pos = end;
    }
}

} // namespace arcvane::nist
