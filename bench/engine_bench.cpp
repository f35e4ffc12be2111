// The conversion engine's step against the bare work it is made of, on a folder of fingerprints made
// from the conformance WSQ files: WSQ -> PNG and PNG -> WSQ. items_per_second is files per second.
// "Bare" reads the file, decodes, encodes and writes with plain calls; "Step" is engine::convert_file
// (format detection, resolution, temporary file and rename, result record).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "arcvane/engine.hpp"

namespace fs = std::filesystem;
using namespace arcvane;

namespace {

constexpr int kFiles = 40;

struct Corpus {
    fs::path root;
    std::vector<fs::path> wsq, png;

    Corpus()
    {
        root = fs::temp_directory_path() / ("arcvane_engine_bench_" + std::to_string(::getpid()));
        fs::create_directories(root / "wsq");
        fs::create_directories(root / "png");
        std::vector<fs::path> sources;
        const fs::path conformance = fs::path(ARCVANE_CONFORMANCE_DIR) / "wsq";
        if (fs::is_directory(conformance))
            for (const auto &entry : fs::directory_iterator(conformance))
                if (entry.path().extension() == ".wsq")
                    sources.push_back(entry.path());
        std::sort(sources.begin(), sources.end());
        for (int i = 0; i < kFiles && !sources.empty(); ++i) {
            const fs::path w = root / "wsq" / ("p" + std::to_string(i) + ".wsq");
            fs::copy_file(sources[size_t(i) % sources.size()], w, fs::copy_options::overwrite_existing);
            wsq.push_back(w);
            Image image;
            engine::read_image(w, image);
            const fs::path p = root / "png" / ("p" + std::to_string(i) + ".png");
            engine::write_image(p, image, {});
            png.push_back(p);
        }
    }
    ~Corpus() { fs::remove_all(root); }
};

Corpus &corpus()
{
    static Corpus c;
    return c;
}

std::vector<uint8_t> slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Bare(benchmark::State &state, const std::vector<fs::path> &inputs, const char *to)
{
    if (inputs.empty())
        return state.SkipWithError("conformance WSQ files not found");
    const Format &in_format = *format_by_extension(inputs.front().extension().string());
    const Format &out_format = *format_by_id(to);
    const fs::path out = corpus().root / "bare";
    fs::create_directories(out);
    for (auto _ : state)
        for (const fs::path &input : inputs) {
            const std::vector<uint8_t> bytes = slurp(input);
            Image image;
            std::vector<uint8_t> encoded;
            decode_image(bytes, in_format, {}, image);
            encode_image(image, out_format, {}, encoded);
            std::ofstream(out / input.filename(), std::ios::binary)
                .write(reinterpret_cast<const char *>(encoded.data()), std::streamsize(encoded.size()));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(inputs.size()));
}

void Step(benchmark::State &state, const std::vector<fs::path> &inputs, const char *to)
{
    if (inputs.empty())
        return state.SkipWithError("conformance WSQ files not found");
    engine::ConvertOptions options;
    options.to = format_by_id(to);
    options.overwrite = true;
    const engine::Plan plan = engine::plan_conversion({inputs.front().parent_path()}, corpus().root / "step", *options.to);
    for (auto _ : state)
        for (const engine::Job &job : plan.jobs)
            benchmark::DoNotOptimize(engine::convert_file(job, options));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(plan.jobs.size()));
}

void BM_BareWsqToPng(benchmark::State &s) { Bare(s, corpus().wsq, "png"); }
void BM_StepWsqToPng(benchmark::State &s) { Step(s, corpus().wsq, "png"); }
void BM_BarePngToWsq(benchmark::State &s) { Bare(s, corpus().png, "wsq"); }
void BM_StepPngToWsq(benchmark::State &s) { Step(s, corpus().png, "wsq"); }

BENCHMARK(BM_BareWsqToPng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StepWsqToPng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BarePngToWsq)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StepPngToWsq)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
