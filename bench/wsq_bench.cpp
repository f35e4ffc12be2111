// WSQ decoding and encoding speed on the real conformance files and a large synthetic fingerprint,
// and the peak memory a decode needs beyond its output picture.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arcvane/imaging.h"
#include "capi/wsq_entries.h"
#include "core/wsq/decoder.h"
#include "core/wsq/wsq.h"
#include "fingerprint_generator.h"

// Heap accounting for the memory benchmark: the process's allocator entries forward to glibc's and,
// while a measurement runs, track the bytes in use and their peak.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

std::atomic<bool> g_tracking{false};
std::atomic<long long> g_in_use{0}, g_peak{0};

void note_allocation(void *p)
{
    if (!p || !g_tracking.load(std::memory_order_relaxed))
        return;
    const long long now = g_in_use += (long long)malloc_usable_size(p);
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void note_release(void *p)
{
    if (p && g_tracking.load(std::memory_order_relaxed))
        g_in_use -= (long long)malloc_usable_size(p);
}

} // namespace

extern "C" {
void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    note_allocation(p);
    return p;
}
void *calloc(size_t count, size_t size)
{
    void *p = __libc_calloc(count, size);
    note_allocation(p);
    return p;
}
void *realloc(void *old, size_t n)
{
    note_release(old);
    void *p = __libc_realloc(old, n);
    note_allocation(p ? p : (n == 0 ? nullptr : old));
    return p;
}
void free(void *p)
{
    note_release(p);
    __libc_free(p);
}
}

namespace {

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string conformance(const std::string &name) { return std::string(ARCVANE_CONFORMANCE_DIR) + "/wsq/" + name; }

struct Gray {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

Gray read_pgm(const std::string &path)
{
    const auto bytes = read_file(path);
    Gray g;
    int maxval = 0, consumed = 0;
    if (bytes.empty() || std::sscanf(reinterpret_cast<const char *>(bytes.data()), "P5 %d %d %d%n", &g.width,
                                     &g.height, &maxval, &consumed) != 3)
        return {};
    const size_t start = size_t(consumed) + 1, count = size_t(g.width) * size_t(g.height);
    if (bytes.size() < start + count)
        return {};
    g.pixels.assign(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(start + count));
    return g;
}

const Gray &large_fingerprint()
{
    static const Gray g{arcvane::tools::generate_fingerprint(4000, 4000, 42), 4000, 4000};
    return g;
}

// A large single print at 500 ppi (2.25 megapixels).
const Gray &tall_fingerprint()
{
    static const Gray g{arcvane::tools::generate_fingerprint(900, 2500, 7), 900, 2500};
    return g;
}

std::vector<uint8_t> encode(const Gray &g)
{
    unsigned char *stream = nullptr;
    int length = 0;
    if (wsq_encode_to_memory(g.pixels.data(), g.width, g.height, 0.75, 500, nullptr, &stream, &length) != 1)
        return {};
    std::vector<uint8_t> bytes(stream, stream + length);
    std::free(stream);
    return bytes;
}

// A 32-bit FNV-1a digest, shown beside the timings so that two builds can be seen to give the same bytes.
double digest(const uint8_t *p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return double(h);
}

void set_megapixels(benchmark::State &state, int width, int height)
{
    state.counters["MP/s"] = benchmark::Counter(double(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void decode_stream(benchmark::State &state, const std::vector<uint8_t> &stream)
{
    if (stream.empty()) {
        state.SkipWithError("stream not available");
        return;
    }
    int width = 0, height = 0;
    bool first = true;
    for (auto _ : state) {
        unsigned char *pixels = nullptr;
        int depth, ppi, lossy, encoder, implementation;
        if (wsq_decode_mem(&pixels, &width, &height, &depth, &ppi, &lossy, &encoder, &implementation, stream.data(),
                           int(stream.size())) != 0) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(pixels);
        if (first)
            state.counters["digest"] = digest(pixels, size_t(width) * size_t(height));
        first = false;
        std::free(pixels);
    }
    set_megapixels(state, width, height);
}

void encode_picture(benchmark::State &state, const Gray &g)
{
    if (g.pixels.empty()) {
        state.SkipWithError("picture not available");
        return;
    }
    bool first = true;
    for (auto _ : state) {
        unsigned char *stream = nullptr;
        int length = 0;
        if (wsq_encode_to_memory(g.pixels.data(), g.width, g.height, 0.75, 500, nullptr, &stream, &length) != 1) {
            state.SkipWithError("encode failed");
            return;
        }
        benchmark::DoNotOptimize(stream);
        if (first) {
            state.counters["bytes"] = length;
            state.counters["digest"] = digest(stream, size_t(length));
        }
        first = false;
        std::free(stream);
    }
    set_megapixels(state, g.width, g.height);
}

void BM_WsqDecode(benchmark::State &state, const char *name)
{
    decode_stream(state, read_file(conformance(std::string(name) + ".wsq")));
}

void BM_WsqEncode(benchmark::State &state, const char *name)
{
    encode_picture(state, read_pgm(conformance(std::string(name) + ".ref.pgm")));
}

void BM_WsqDecodeSynthetic4000(benchmark::State &state) { decode_stream(state, encode(large_fingerprint())); }
void BM_WsqEncodeSynthetic4000(benchmark::State &state) { encode_picture(state, large_fingerprint()); }
void BM_WsqDecodeSynthetic900x2500(benchmark::State &state) { decode_stream(state, encode(tall_fingerprint())); }
void BM_WsqEncodeSynthetic900x2500(benchmark::State &state) { encode_picture(state, tall_fingerprint()); }

// Decoding through the library's own entry with a thread count (a synthetic print or a conformance
// file); a build without that option skips.
template <typename Limits>
bool set_threads(Limits &limits, int threads)
{
    if constexpr (requires { limits.threads; }) {
        limits.threads = threads;
        return true;
    }
    return threads == 1;
}

void BM_WsqDecodeThreads(benchmark::State &state, const char *which)
{
    const std::string name(which);
    const std::vector<uint8_t> stream = name == "4000"       ? encode(large_fingerprint())
                                        : name == "900x2500" ? encode(tall_fingerprint())
                                                             : read_file(conformance(name + ".wsq"));
    if (stream.empty()) {
        state.SkipWithError("stream not available");
        return;
    }
    arcvane::wsq::DecodeLimits limits;
    if (!set_threads(limits, int(state.range(0)))) {
        state.SkipWithError("no thread option in this build");
        return;
    }
    int width = 0, height = 0;
    bool first = true;
    for (auto _ : state) {
        arcvane::wsq::DecodedImage image;
        if (arcvane::wsq::decode(stream.data(), stream.size(), limits, image) != arcvane::wsq::kOk) {
            state.SkipWithError("decode failed");
            return;
        }
        width = image.frame.width;
        height = image.frame.height;
        benchmark::DoNotOptimize(image.pixels);
        if (first)
            state.counters["digest"] = digest(image.pixels.get(), size_t(width) * size_t(height));
        first = false;
    }
    set_megapixels(state, width, height);
}

// Peak heap use of one decode beyond the output picture, per pixel.
void BM_WsqDecodePeakMemory(benchmark::State &state, const char *which)
{
    const std::string name(which);
    const std::vector<uint8_t> stream = name == "synthetic-4000"       ? encode(large_fingerprint())
                                        : name == "synthetic-900x2500" ? encode(tall_fingerprint())
                                                                       : read_file(conformance(name + ".wsq"));
    double per_pixel = 0;
    for (auto _ : state) {
        unsigned char *pixels = nullptr;
        int width = 0, height = 0, depth, ppi, lossy, encoder, implementation;
        g_in_use = 0;
        g_peak = 0;
        g_tracking = true;
        const int status = wsq_decode_mem(&pixels, &width, &height, &depth, &ppi, &lossy, &encoder, &implementation,
                                          stream.data(), int(stream.size()));
        g_tracking = false;
        if (status != 0) {
            state.SkipWithError("decode failed");
            return;
        }
        per_pixel = double(g_peak.load() - (long long)malloc_usable_size(pixels)) / (double(width) * height);
        std::free(pixels);
    }
    state.counters["extra_bytes_per_pixel"] = per_pixel;
}

} // namespace

BENCHMARK_CAPTURE(BM_WsqDecode, fp_1, "fp-1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqDecode, fp_2, "fp-2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqDecode, fp_3, "fp-3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqDecode, fp_8, "fp-8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqDecode, fp_11, "fp-11")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqDecode, fp_13, "fp-13")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqDecode, sample, "sample")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsqDecodeSynthetic900x2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsqDecodeSynthetic4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqDecodeThreads, synthetic_900x2500, "900x2500")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WsqDecodeThreads, fp_1, "fp-1")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WsqDecodeThreads, fp_2, "fp-2")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WsqDecodeThreads, fp_3, "fp-3")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WsqDecodeThreads, fp_8, "fp-8")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WsqDecodeThreads, fp_11, "fp-11")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WsqDecodeThreads, fp_13, "fp-13")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WsqDecodeThreads, sample, "sample")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WsqDecodeThreads, synthetic_4000, "4000")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WsqEncode, fp_1, "fp-1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqEncode, fp_2, "fp-2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqEncode, fp_3, "fp-3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqEncode, fp_8, "fp-8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqEncode, fp_11, "fp-11")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqEncode, fp_13, "fp-13")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqEncode, sample, "sample")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsqEncodeSynthetic900x2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WsqEncodeSynthetic4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WsqDecodePeakMemory, fp_1, "fp-1")->Iterations(1);
BENCHMARK_CAPTURE(BM_WsqDecodePeakMemory, synthetic_900x2500, "synthetic-900x2500")->Iterations(1);
BENCHMARK_CAPTURE(BM_WsqDecodePeakMemory, synthetic_4000, "synthetic-4000")->Iterations(1);
