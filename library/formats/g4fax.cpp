// T.6 coding works on "changing elements": the positions where a row's colour differs from the pixel
// to its left (an imaginary white pixel stands left of pixel 0). Both directions keep each row as the
// sorted list of its changing elements, so the reference row is never rescanned pixel by pixel: the
// element at an even index turns the row black, the one at an odd index turns it white again.
#include "g4fax.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "../core/checked_size.h"

namespace arcvane {

namespace {

// ---- code tables (bit strings, first transmitted bit on the left) ----

constexpr const char *kWhiteTerminating[] = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100", "00111", "01000",
    "001000", "000011", "110100", "110101", "101010", "101011", "0100111", "0001100", "0001000", "0010111",
    "0000011", "0000100", "0101000", "0101011", "0010011", "0100100", "0011000", "00000010", "00000011",
    "00011010", "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111",
    "00101000", "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101",
    "00001010", "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101",
    "01011000", "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011",
    "00110100",
};
constexpr const char *kBlackTerminating[] = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100", "0000100", "0000101",
    "0000111", "00000100", "00000111", "000011000", "0000010111", "0000011000", "0000001000", "00001100111",
    "00001101000", "00001101100", "00000110111", "00000101000", "00000010111", "00000011000", "000011001010",
    "000011001011", "000011001100", "000011001101", "000001101000", "000001101001", "000001101010",
    "000001101011", "000011010010", "000011010011", "000011010100", "000011010101", "000011010110",
    "000011010111", "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101", "000001010010",
    "000001010011", "000000100100", "000000110111", "000000111000", "000000100111", "000000101000",
    "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
};
// Make-up codes for 64, 128, ... 1728.
constexpr const char *kWhiteMakeUp[] = {
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101", "01101000",
    "01100111", "011001100", "011001101", "011010010", "011010011", "011010100", "011010101", "011010110",
    "011010111", "011011000", "011011001", "011011010", "011011011", "010011000", "010011001", "010011010",
    "011000", "010011011",
};
constexpr const char *kBlackMakeUp[] = {
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
    "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101",
};
// Make-up codes for 1792, 1856, ... 2560, shared by both colours.
constexpr const char *kExtendedMakeUp[] = {
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011", "000000010100",
    "000000010101", "000000010110", "000000010111", "000000011100", "000000011101", "000000011110",
    "000000011111",
};

struct Code {
    uint16_t bits = 0;
    uint8_t length = 0;
};

constexpr Code parse_code(const char *text)
{
    Code code;
    for (; *text; ++text, ++code.length)
        code.bits = uint16_t((code.bits << 1) | (*text == '1' ? 1 : 0));
    return code;
}

constexpr int kMakeUpCount = 40; // 64 .. 2560 in steps of 64
constexpr int kLongestRunCode = 13;
constexpr int kMaxMakeUp = 2560;

// The codes of one colour: terminating[n] for runs 0..63, make_up[k] for the run 64 * (k + 1).
struct RunCodes {
    std::array<Code, 64> terminating{};
    std::array<Code, kMakeUpCount> make_up{};
};

constexpr RunCodes build_run_codes(const char *const *terminating, const char *const *make_up)
{
    RunCodes codes;
    for (int n = 0; n < 64; ++n)
        codes.terminating[n] = parse_code(terminating[n]);
    for (int k = 0; k < 27; ++k)
        codes.make_up[k] = parse_code(make_up[k]);
    for (int k = 27; k < kMakeUpCount; ++k)
        codes.make_up[k] = parse_code(kExtendedMakeUp[k - 27]);
    return codes;
}

constexpr RunCodes kRunCodes[2] = {build_run_codes(kWhiteTerminating, kWhiteMakeUp),
                                   build_run_codes(kBlackTerminating, kBlackMakeUp)};

enum Colour { White = 0, Black = 1 };

// Mode codes.
constexpr Code kPass{0b0001, 4};
constexpr Code kHorizontal{0b001, 3};
// Vertical codes by a1 - b1 + 3 (VL3 .. VR3).
constexpr Code kVertical[7] = {{0b0000010, 7}, {0b000010, 6}, {0b010, 3}, {0b1, 1},
                               {0b011, 3},     {0b000011, 6}, {0b0000011, 7}};
constexpr Code kEndOfLine{0b000000000001, 12};

// ---- decoding tables ----

// One entry per value of the next kLongestRunCode bits: the run the leading code stands for and the
// code's length (0 when the bits start no code of this colour).
struct RunEntry {
    uint16_t run = 0;
    uint8_t length = 0;
};
using RunTable = std::array<RunEntry, 1u << kLongestRunCode>;

void enter_code(RunTable &table, Code code, int run)
{
    const int free_bits = kLongestRunCode - code.length;
    const unsigned first = unsigned(code.bits) << free_bits;
    for (unsigned k = 0; k < (1u << free_bits); ++k)
        table[first + k] = {uint16_t(run), code.length};
}

const RunTable &run_table(int colour)
{
    static const auto tables = [] {
        std::array<RunTable, 2> t{};
        for (int c = 0; c < 2; ++c) {
            for (int n = 0; n < 64; ++n)
                enter_code(t[c], kRunCodes[c].terminating[n], n);
            for (int k = 0; k < kMakeUpCount; ++k)
                enter_code(t[c], kRunCodes[c].make_up[k], 64 * (k + 1));
        }
        return t;
    }();
    return tables[colour];
}

enum class Mode : uint8_t { Invalid, Pass, Horizontal, Vertical };
struct ModeEntry {
    Mode mode = Mode::Invalid;
    uint8_t length = 0;
    int8_t offset = 0; // a1 - b1 for vertical modes
};
constexpr int kModeBits = 7;

constexpr std::array<ModeEntry, 1u << kModeBits> build_mode_table()
{
    std::array<ModeEntry, 1u << kModeBits> table{};
    auto enter = [&table](Code code, ModeEntry entry) {
        const int free_bits = kModeBits - code.length;
        for (unsigned k = 0; k < (1u << free_bits); ++k)
            table[(unsigned(code.bits) << free_bits) + k] = entry;
    };
    enter(kPass, {Mode::Pass, kPass.length, 0});
    enter(kHorizontal, {Mode::Horizontal, kHorizontal.length, 0});
    for (int d = -3; d <= 3; ++d)
        enter(kVertical[d + 3], {Mode::Vertical, kVertical[d + 3].length, int8_t(d)});
    // 0000001 (extension, i.e. uncompressed mode) and 0000000 (EOL, EOFB or garbage) stay invalid.
    return table;
}
constexpr auto kModeTable = build_mode_table();

// ---- bits ----

// Reads MSB first. Past the end of the data it delivers 0-bits, which start no valid code; `overrun`
// tells whether any of them were consumed.
class BitReader {
public:
    BitReader(const uint8_t *data, size_t length) : data_(data), length_(length), total_bits_(uint64_t(length) * 8) {}

    uint32_t peek(int n)
    {
        if (count_ < n)
            refill();
        return uint32_t(window_ >> (64 - n));
    }
    void skip(int n)
    {
        window_ <<= n;
        count_ -= n;
        consumed_ += uint64_t(n);
    }
    bool overrun() const { return consumed_ > total_bits_; }

private:
    void refill()
    {
        while (count_ <= 56) {
            const uint64_t byte = next_ < length_ ? data_[next_] : 0;
            ++next_;
            window_ |= byte << (56 - count_);
            count_ += 8;
        }
    }

    const uint8_t *data_;
    size_t length_;
    size_t next_ = 0;
    uint64_t window_ = 0; // unread bits, left-aligned
    int count_ = 0;
    uint64_t consumed_ = 0;
    uint64_t total_bits_;
};

// Writes MSB first into a fixed buffer; bytes that would not fit are dropped and flagged.
class BitWriter {
public:
    BitWriter(uint8_t *out, size_t capacity) : out_(out), capacity_(capacity) {}

    void put(Code code)
    {
        window_ = (window_ << code.length) | code.bits;
        count_ += code.length;
        while (count_ >= 8) {
            count_ -= 8;
            emit(uint8_t(window_ >> count_));
        }
    }
    void pad_to_byte()
    {
        if (count_ > 0)
            put({0, uint8_t(8 - count_)});
    }
    bool full() const { return full_; }
    size_t length() const { return written_; }

private:
    void emit(uint8_t byte)
    {
        if (written_ < capacity_)
            out_[written_++] = byte;
        else
            full_ = true;
    }

    uint8_t *out_;
    size_t capacity_;
    size_t written_ = 0;
    uint64_t window_ = 0;
    int count_ = 0;
    bool full_ = false;
};

// ---- rows and changing elements ----

inline int leading_zeros8(unsigned byte) { return __builtin_clz(byte) - 24; }

// The first position >= x whose colour differs from `colour`, or `width` when there is none.
int64_t next_change(const uint8_t *row, size_t row_bytes, int64_t width, int64_t x, int colour)
{
    if (x >= width)
        return width;
    const uint8_t flip = colour == Black ? 0xFF : 0x00;
    size_t i = size_t(x) >> 3;
    unsigned bits = (row[i] ^ flip) & (0xFFu >> (x & 7));
    if (bits)
        return std::min<int64_t>(int64_t(i) * 8 + leading_zeros8(bits), width);
    ++i;
    const uint64_t flip64 = colour == Black ? ~uint64_t(0) : 0;
    for (; i + 8 <= row_bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, 8);
        word = __builtin_bswap64(word) ^ flip64;
        if (word)
            return std::min<int64_t>(int64_t(i) * 8 + __builtin_clzll(word), width);
    }
    for (; i < row_bytes; ++i)
        if ((bits = row[i] ^ flip) != 0)
            return std::min<int64_t>(int64_t(i) * 8 + leading_zeros8(bits), width);
    return width;
}

constexpr int kSentinels = 3;

// Fills `changes` with the row's changing elements followed by kSentinels copies of `width`; returns
// how many elements there are.
int find_changes(const uint8_t *row, size_t row_bytes, int width, int32_t *changes)
{
    int count = 0;
    int colour = White;
    for (int64_t x = 0;; colour ^= 1) {
        x = next_change(row, row_bytes, width, x, colour);
        if (x >= width)
            break;
        changes[count++] = int32_t(x);
    }
    for (int k = 0; k < kSentinels; ++k)
        changes[count + k] = width;
    return count;
}

// Sets the bits of pixels [from, to) of a packed row.
void fill_black(uint8_t *row, int64_t from, int64_t to)
{
    if (from >= to)
        return;
    const size_t first = size_t(from) >> 3, last = size_t(to - 1) >> 3;
    const uint8_t first_mask = uint8_t(0xFFu >> (from & 7));
    const uint8_t last_mask = uint8_t(0xFFu << (7 - ((to - 1) & 7)));
    if (first == last) {
        row[first] |= first_mask & last_mask;
        return;
    }
    row[first] |= first_mask;
    std::memset(row + first + 1, 0xFF, last - first - 1);
    row[last] |= last_mask;
}

// The reference element b1 for a0 and its colour: the first element right of a0 that turns the row
// to the colour opposite a0's. `k` is the first index whose element lies right of a0; it only moves
// forward along a row.
inline size_t b1_index(const int32_t *reference, size_t &k, int64_t a0, int colour)
{
    while (reference[k] <= a0)
        ++k;
    return k + ((k & 1) != size_t(colour) ? 1 : 0);
}

// ---- encoding ----

void put_run(BitWriter &out, int colour, int64_t run)
{
    const RunCodes &codes = kRunCodes[colour];
    for (; run >= kMaxMakeUp; run -= kMaxMakeUp)
        out.put(codes.make_up[kMakeUpCount - 1]);
    if (run >= 64)
        out.put(codes.make_up[run / 64 - 1]);
    out.put(codes.terminating[run % 64]);
}

void encode_row(BitWriter &out, const int32_t *coding, const int32_t *reference, int64_t width)
{
    int64_t a0 = -1;
    int colour = White;
    size_t i = 0, k = 0;
    while (a0 < width) {
        while (coding[i] <= a0)
            ++i;
        const int64_t a1 = coding[i];
        const size_t b = b1_index(reference, k, a0, colour);
        const int64_t b1 = reference[b], b2 = reference[b + 1];
        if (b2 < a1) {
            out.put(kPass);
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            out.put(kVertical[a1 - b1 + 3]);
            a0 = a1;
            colour ^= 1;
        } else {
            const int64_t a2 = coding[i + 1];
            out.put(kHorizontal);
            put_run(out, colour, a1 - std::max<int64_t>(a0, 0));
            put_run(out, colour ^ 1, a2 - a1);
            a0 = a2;
        }
    }
}

// Room for the changing elements of the row being coded and of its reference row, which starts as
// the imaginary all-white row above the image. False when the memory is not there.
bool start_rows(int width, std::vector<int32_t> &coding, std::vector<int32_t> &reference)
{
    try {
        coding.assign(size_t(width) + kSentinels, width);
        reference.assign(size_t(width) + kSentinels, width);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool raster_fits(int width, int height, size_t bytes)
{
    size_t needed = 0;
    return width > 0 && height > 0 && image_bytes(int64_t(g4_row_bytes(width)), height, 1, needed) &&
           needed <= bytes;
}

// ---- decoding ----

// A run of one colour: any number of make-up codes and one terminating code. -1 when the bits are no
// such code or the run exceeds `limit`.
int64_t read_run(BitReader &in, int colour, int64_t limit)
{
    const RunTable &table = run_table(colour);
    int64_t run = 0;
    for (;;) {
        const RunEntry entry = table[in.peek(kLongestRunCode)];
        if (entry.length == 0)
            return -1;
        in.skip(entry.length);
        run += entry.run;
        if (run > limit)
            return -1;
        if (entry.run < 64)
            return run;
    }
}

// The changing elements of the row being decoded. Positions arrive in non-decreasing order; a change
// at the position of the previous one undoes it (a run of length 0).
struct ChangeList {
    int32_t *at;
    int count = 0;
    int32_t width;

    void add(int64_t position)
    {
        if (position >= width)
            return;
        if (count > 0 && at[count - 1] == position)
            --count;
        else
            at[count++] = int32_t(position);
    }
};

// Decodes one row into `changes`; false when the bits are no valid row.
bool decode_row(BitReader &in, const int32_t *reference, ChangeList &changes, int64_t width)
{
    int64_t a0 = -1;
    int colour = White;
    size_t k = 0;
    while (a0 < width) {
        const ModeEntry mode = kModeTable[in.peek(kModeBits)];
        in.skip(mode.length);
        const size_t b = b1_index(reference, k, a0, colour);
        switch (mode.mode) {
        case Mode::Pass:
            a0 = reference[b + 1];
            break;
        case Mode::Vertical: {
            const int64_t a1 = int64_t(reference[b]) + mode.offset;
            if (a1 <= a0 || a1 > width)
                return false;
            changes.add(a1);
            a0 = a1;
            colour ^= 1;
            break;
        }
        case Mode::Horizontal: {
            const int64_t start = std::max<int64_t>(a0, 0);
            const int64_t first = read_run(in, colour, width - start);
            const int64_t second = first < 0 ? -1 : read_run(in, colour ^ 1, width - start - first);
            if (second < 0)
                return false;
            changes.add(start + first);
            changes.add(start + first + second);
            a0 = start + first + second;
            break;
        }
        case Mode::Invalid:
            return false;
        }
    }
    return !in.overrun();
}

} // namespace

size_t g4_worst_case_bytes(int width, int height)
{
    // Per row: no step codes more than 9 bits per pixel it moves a0 over (a0 moves from -1 to width),
    // plus two runs of length 0 (at most 20 bits); then EOFB and the pad bits.
    uint64_t per_row = 0, bits = 0;
    if (width < 1 || height < 1 || !checked_mul(uint64_t(width) + 1, 9, per_row) ||
        !checked_mul(per_row + 20, uint64_t(height), bits) || bits > kMaxBlockBytes * 8)
        return 0;
    return size_t((bits + 24 + 7) / 8);
}

G4Status g4_compress(const uint8_t *raster, size_t raster_bytes, int width, int height, uint8_t *output,
                     size_t capacity, size_t *length)
{
    *length = 0;
    if (!raster || !output || !raster_fits(width, height, raster_bytes))
        return G4Status::BadArguments;
    const size_t row_bytes = g4_row_bytes(width);
    std::vector<int32_t> coding, reference;
    if (!start_rows(width, coding, reference))
        return G4Status::NoMemory;

    BitWriter out(output, capacity);
    for (int y = 0; y < height && !out.full(); ++y) {
        find_changes(raster + size_t(y) * row_bytes, row_bytes, width, coding.data());
        encode_row(out, coding.data(), reference.data(), width);
        coding.swap(reference);
    }
    out.put(kEndOfLine);
    out.put(kEndOfLine);
    out.pad_to_byte();
    if (out.full())
        return G4Status::OutputFull;
    *length = out.length();
    return G4Status::Ok;
}

G4Status g4_decompress(const uint8_t *data, size_t length, int width, int height, uint8_t *raster,
                       size_t capacity, int *rows)
{
    *rows = 0;
    if (!raster || (!data && length > 0) || !raster_fits(width, height, capacity))
        return G4Status::BadArguments;
    const size_t row_bytes = g4_row_bytes(width);
    std::vector<int32_t> coding, reference;
    if (!start_rows(width, coding, reference))
        return G4Status::NoMemory;

    BitReader in(data, length);
    for (int y = 0; y < height; ++y) {
        ChangeList changes{coding.data(), 0, width};
        if (!decode_row(in, reference.data(), changes, width))
            return G4Status::Truncated;
        uint8_t *row = raster + size_t(y) * row_bytes;
        std::memset(row, 0, row_bytes);
        for (int c = 0; c < changes.count; c += 2)
            fill_black(row, changes.at[c], c + 1 < changes.count ? changes.at[c + 1] : width);
        for (int s = 0; s < kSentinels; ++s)
            coding[size_t(changes.count) + size_t(s)] = width;
        coding.swap(reference);
        *rows = y + 1;
    }
    return G4Status::Ok;
}

} // namespace arcvane
