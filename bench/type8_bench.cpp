// Type-8 facsimile coding of a 2000 x 800 signature, through the conversions and the codec alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "arcvane/imaging.h"
#include "formats/g4fax.h"

namespace {

constexpr int kWidth = 2000, kHeight = 800;

// Gray pixels of a handwriting-like scribble: a few looping pen strokes, about 4 pixels wide.
const std::vector<uint8_t> &signature()
{
    static const std::vector<uint8_t> gray = [] {
        std::vector<uint8_t> g(size_t(kWidth) * kHeight, 255);
        for (int stroke = 0; stroke < 4; ++stroke) {
            for (double t = 0; t < 1; t += 1e-5) {
                const double x = 120 + t * 1760 + 60 * std::sin(t * 70 + stroke);
                const double y = 400 + 220 * std::sin(t * 9 + stroke * 1.7) * std::cos(t * 23) + 40 * stroke - 60;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int px = int(x) + dx, py = int(y) + dy;
                        if (px >= 0 && px < kWidth && py >= 0 && py < kHeight)
                            g[size_t(py) * kWidth + size_t(px)] = 0;
                    }
            }
        }
        return g;
    }();
    return gray;
}

std::vector<uint8_t> encoded_signature()
{
    unsigned char *bytes = nullptr;
    int length = 0;
    type8_encode_facsimile(signature().data(), kWidth, kHeight, &bytes, &length);
    std::vector<uint8_t> out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

void BM_Type8EncodeFacsimile(benchmark::State &state)
{
    unsigned char *bytes = nullptr;
    int length = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(type8_encode_facsimile(signature().data(), kWidth, kHeight, &bytes, &length));
    state.counters["coded_bytes"] = length;
    std::free(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_Type8EncodeFacsimile)->Unit(benchmark::kMillisecond);

void BM_Type8DecodeFacsimile(benchmark::State &state)
{
    const std::vector<uint8_t> coded = encoded_signature();
    for (auto _ : state)
        benchmark::DoNotOptimize(type8_decode_facsimile(coded.data(), int(coded.size()), kWidth, kHeight));
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_Type8DecodeFacsimile)->Unit(benchmark::kMillisecond);

// The codec alone, on the packed raster (bit 1 = black).
std::vector<uint8_t> packed_signature()
{
    const size_t row_bytes = arcvane::g4_row_bytes(kWidth);
    std::vector<uint8_t> raster(row_bytes * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (signature()[size_t(y) * kWidth + size_t(x)] <= 128)
                raster[size_t(y) * row_bytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return raster;
}

void BM_G4Compress(benchmark::State &state)
{
    const std::vector<uint8_t> raster = packed_signature();
    std::vector<uint8_t> out(raster.size() * 2);
    size_t length = 0;
    for (auto _ : state)
        arcvane::g4_compress(raster.data(), raster.size(), kWidth, kHeight, out.data(), out.size(), &length);
    state.counters["coded_bytes"] = double(length);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_G4Compress)->Unit(benchmark::kMillisecond);

void BM_G4Decompress(benchmark::State &state)
{
    const std::vector<uint8_t> coded = encoded_signature();
    std::vector<uint8_t> raster(arcvane::g4_row_bytes(kWidth) * kHeight);
    int rows = 0;
    for (auto _ : state)
        arcvane::g4_decompress(coded.data(), coded.size(), kWidth, kHeight, raster.data(), raster.size(), &rows);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_G4Decompress)->Unit(benchmark::kMillisecond);

} // namespace
