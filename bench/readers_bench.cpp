// Decoding speed of the run-length raster readers on 2000 x 2000 pictures built in memory, each to an
// image as every caller gets it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "arcvane/image.hpp"
#include "formats/iff_ilbm.h"
#include "formats/pcx.h"
#include "formats/psd.h"

namespace {

constexpr uint32_t kSide = 2000;

void put_be16(std::vector<uint8_t> &b, unsigned v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
void put_be32(std::vector<uint8_t> &b, uint32_t v) { put_be16(b, v >> 16); put_be16(b, v & 0xFFFF); }

// PackBits row of `length` bytes alternating literal runs of 8 and repeats of 8.
std::vector<uint8_t> packbits_row(size_t length, unsigned seed)
{
    std::vector<uint8_t> out;
    for (size_t x = 0; x < length;) {
        const size_t n = std::min<size_t>(8, length - x);
        if ((x / 8) % 2 == 0) {
            out.push_back(uint8_t(n - 1));
            for (size_t i = 0; i < n; ++i)
                out.push_back(uint8_t(seed + x + i));
        } else {
            out.push_back(uint8_t(1 - int(n)));
            out.push_back(uint8_t(seed + x));
        }
        x += n;
    }
    return out;
}

std::vector<uint8_t> psd_rgb_rle()
{
    std::vector<uint8_t> b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    put_be16(b, 3);
    put_be32(b, kSide);
    put_be32(b, kSide);
    put_be16(b, 8);
    put_be16(b, 3);
    put_be32(b, 0);
    put_be32(b, 0);
    put_be32(b, 0);
    put_be16(b, 1);
    std::vector<std::vector<uint8_t>> rows;
    for (unsigned k = 0; k < 3; ++k)
        for (uint32_t r = 0; r < kSide; ++r)
            rows.push_back(packbits_row(kSide, k * 7 + r));
    for (const auto &row : rows)
        put_be16(b, unsigned(row.size()));
    for (const auto &row : rows)
        b.insert(b.end(), row.begin(), row.end());
    return b;
}

std::vector<uint8_t> ilbm_eight_planes()
{
    const size_t plane_bytes = (kSide + 15) / 16 * 2;
    std::vector<uint8_t> body;
    for (uint32_t r = 0; r < kSide; ++r)
        for (unsigned p = 0; p < 8; ++p) {
            const std::vector<uint8_t> row = packbits_row(plane_bytes, r + p);
            body.insert(body.end(), row.begin(), row.end());
        }
    std::vector<uint8_t> chunks = {'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D'};
    put_be32(chunks, 20);
    put_be16(chunks, kSide);
    put_be16(chunks, kSide);
    put_be32(chunks, 0);
    chunks.insert(chunks.end(), {8, 0, 1, 0, 0, 0, 1, 1});
    put_be16(chunks, kSide);
    put_be16(chunks, kSide);
    chunks.insert(chunks.end(), {'C', 'M', 'A', 'P'});
    put_be32(chunks, 768);
    for (int i = 0; i < 768; ++i)
        chunks.push_back(uint8_t(i));
    chunks.insert(chunks.end(), {'B', 'O', 'D', 'Y'});
    put_be32(chunks, uint32_t(body.size()));
    chunks.insert(chunks.end(), body.begin(), body.end());
    if (body.size() & 1)
        chunks.push_back(0);
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M'};
    put_be32(file, uint32_t(chunks.size()));
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

std::vector<uint8_t> pcx_three_planes()
{
    std::vector<uint8_t> b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8, b[65] = 3;
    b[8] = uint8_t((kSide - 1) & 0xFF), b[9] = uint8_t((kSide - 1) >> 8);
    b[10] = b[8], b[11] = b[9];
    b[66] = uint8_t(kSide & 0xFF), b[67] = uint8_t(kSide >> 8);
    for (uint32_t r = 0; r < kSide; ++r)
        for (unsigned p = 0; p < 3; ++p)
            for (uint32_t x = 0; x < kSide; x += 8) {
                b.push_back(0xC8);
                b.push_back(uint8_t(r + p + x));
            }
    return b;
}

// The readers of the codec shape, to an image.
void decode_image_loop(benchmark::State &state, arcvane::Format::Decoder decode, const std::vector<uint8_t> &file)
{
    for (auto _ : state) {
        arcvane::Image image;
        if (!decode(file, {}, image))
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_DecodePsdRgbPackBits(benchmark::State &state) { decode_image_loop(state, arcvane::decode_psd, psd_rgb_rle()); }
void BM_DecodeIlbmEightPlanes(benchmark::State &state) { decode_image_loop(state, arcvane::decode_iff_ilbm, ilbm_eight_planes()); }
void BM_DecodePcxThreePlanes(benchmark::State &state) { decode_image_loop(state, arcvane::decode_pcx, pcx_three_planes()); }

} // namespace

BENCHMARK(BM_DecodePsdRgbPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIlbmEightPlanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePcxThreePlanes)->Unit(benchmark::kMillisecond);
