// The conversion step: plan order, shards, refusals, skipping, and writes that never leave half files.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "arcvane/engine.hpp"
#include "fingerprint_generator.h"
#include "test_support.h"

#include "../status_assert.h"

namespace fs = std::filesystem;
using namespace arcvane;

namespace {

void write_print(const fs::path &path, int ppi = 500)
{
    Image image;
    image.width = 48;
    image.height = 40;
    image.channels = 1;
    image.pixels = arcvane::tools::generate_fingerprint(48, 40, 3);
    image.ppi = ppi;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(Succeeded(engine::write_image(path, image, {})));
}

std::vector<std::string> names(const std::vector<engine::Job> &jobs, const fs::path &base)
{
    std::vector<std::string> out;
    for (const engine::Job &job : jobs)
        out.push_back(job.output.lexically_relative(base).generic_string());
    return out;
}

TEST(ConversionPlan, DeterministicOrderRelativeFoldersAndShards)
{
    testsupport::TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    for (const char *name : {"b.wsq", "a.pgm", "sub/c d.wsq", "sub/é.png", "sub/deeper/z.tga"})
        write_print(in / name);
    testsupport::write_bytes(in / "notes.txt", {'x'});

    const engine::Plan plan = engine::plan_conversion({in}, out, *format_by_id("png"));
    EXPECT_EQ(names(plan.jobs, out),
              (std::vector<std::string>{"a.png", "b.png", "sub/c d.png", "sub/deeper/z.png", "sub/é.png"}));
    std::multiset<std::string> union_of_shards;
    for (int k = 0; k < 3; ++k)
        for (const std::string &n : names(engine::shard(plan.jobs, k, 3), out))
            union_of_shards.insert(n);
    const std::vector<std::string> all = names(plan.jobs, out);
    EXPECT_EQ(union_of_shards, std::multiset<std::string>(all.begin(), all.end())) << "each job in exactly one shard";
    EXPECT_TRUE(engine::shard(plan.jobs, 3, 3).empty());
}

// An output folder inside an input folder is left out of the walk, however it is spelled, so a re-run
// never takes its own outputs for inputs; the input folder itself as the output folder is still walked.
TEST(ConversionPlan, LeavesAnOutputFolderInsideTheInputOut)
{
    testsupport::TempDir dir;
    const fs::path in = dir.path() / "in";
    write_print(in / "a.pgm");
    write_print(in / "sub/b.wsq");
    write_print(in / "out/a.png"); // a first run's outputs
    write_print(in / "out/sub/b.png");
    const struct {
        fs::path output;
        std::vector<std::string> inputs;
    } cases[] = {
        {in / "out", {"a.pgm", "sub/b.wsq"}},
        {in / "sub/../out", {"a.pgm", "sub/b.wsq"}},
        {dir.path() / "elsewhere", {"a.pgm", "out/a.png", "out/sub/b.png", "sub/b.wsq"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output.string());
        std::vector<std::string> inputs;
        for (const engine::Job &job : engine::plan_conversion({in}, c.output, *format_by_id("tif")).jobs)
            inputs.push_back(job.input.lexically_relative(in).generic_string());
        EXPECT_EQ(inputs, c.inputs);
    }
}

TEST(ConversionPlan, RefusesToReplaceInputsOrWriteOneOutputTwice)
{
    testsupport::TempDir dir;
    write_print(dir.path() / "a.wsq");
    write_print(dir.path() / "a.png");
    write_print(dir.path() / "b.png");
    const engine::Plan plan = engine::plan_conversion({dir.path(), dir.path() / "missing"}, dir.path(),
                                                      *format_by_id("wsq"));
    ASSERT_EQ(plan.jobs.size(), 3u);
    EXPECT_EQ(plan.missing.size(), 1u);
    // a.png -> a.wsq (an input), a.wsq -> a.wsq (itself), b.png -> b.wsq is fine.
    EXPECT_NE(plan.jobs[0].refusal, "");
    EXPECT_NE(plan.jobs[1].refusal, "");
    EXPECT_EQ(plan.jobs[2].refusal, "");
    const auto before = testsupport::read_bytes(dir.path() / "a.wsq");
    engine::ConvertOptions options;
    options.to = format_by_id("wsq");
    options.overwrite = true;
    for (const engine::Job &job : plan.jobs)
        engine::convert_file(job, options);
    EXPECT_EQ(testsupport::read_bytes(dir.path() / "a.wsq"), before) << "the original is untouched";
    EXPECT_TRUE(fs::exists(dir.path() / "b.wsq"));

    // Two inputs of the same stem in different formats would write one output.
    const engine::Plan clash = engine::plan_conversion({dir.path()}, dir.path() / "out", *format_by_id("jp2"));
    EXPECT_EQ(clash.jobs[0].refusal, "");
    EXPECT_NE(clash.jobs[1].refusal.find("same output"), std::string::npos);
}

TEST(ConversionStep, SkipsWholeExistingOutputsUnlessOverwritingAndRedoesBrokenOnes)
{
    testsupport::TempDir dir;
    write_print(dir.path() / "in.wsq");
    const engine::Job job{dir.path() / "in.wsq", dir.path() / "out.png", {}};
    testsupport::write_bytes(job.output, {'o', 'l', 'd'});
    engine::ConvertOptions options;
    options.to = format_by_id("png");
    const engine::FileResult redone = engine::convert_file(job, options);
    EXPECT_EQ(redone.outcome, engine::Outcome::Converted);
    EXPECT_EQ(redone.reason.rfind("redone: the existing output ", 0), 0u) << redone.reason;
    const auto whole = testsupport::read_bytes(job.output);
    EXPECT_EQ(engine::convert_file(job, options).outcome, engine::Outcome::Skipped);
    options.verify_existing = true;
    EXPECT_EQ(engine::convert_file(job, options).reason, "the output exists and decodes");
    options.overwrite = true;
    const engine::FileResult result = engine::convert_file(job, options);
    EXPECT_EQ(result.outcome, engine::Outcome::Converted) << result.reason;
    EXPECT_EQ(result.bytes_out, fs::file_size(job.output));
    EXPECT_GT(result.bytes_in, 0u);
    Image image;
    ASSERT_TRUE(Succeeded(engine::read_image(job.output, image)));
    EXPECT_EQ(image.ppi, 500);
    EXPECT_EQ(image.channels, 1);
}

// What a crash or a full disk may leave under an output's name is never taken for a finished output:
// every written format, emptied and cut short, fails the whole-file check that the whole file passes.
TEST(ConversionStep, AnOutputCutShortIsNotWholeInEveryFormat)
{
    testsupport::TempDir dir;
    Image print;
    print.width = 64;
    print.height = 48;
    print.channels = 1;
    print.pixels = arcvane::tools::generate_fingerprint(64, 48, 5);
    print.ppi = 500;
    for (const Format &format : formats()) {
        if (!format.writable())
            continue;
        SCOPED_TRACE(std::string(format.id));
        const fs::path path = dir.path() / ("p-" + std::string(format.id) + "." + std::string(format.written_extension()));
        ASSERT_TRUE(Succeeded(engine::write_image_as(path, print, format, {})));
        EXPECT_TRUE(Succeeded(engine::check_output_whole(path, format)));
        EXPECT_TRUE(Succeeded(engine::check_output_whole(path, format, true)));
        const auto bytes = testsupport::read_bytes(path);
        for (size_t kept : {size_t(0), bytes.size() / 2, bytes.size() - 1}) {
            SCOPED_TRACE(kept);
            testsupport::write_bytes(path, {bytes.begin(), bytes.begin() + std::ptrdiff_t(kept)});
            EXPECT_FALSE(engine::check_output_whole(path, format).ok());
            EXPECT_FALSE(engine::check_output_whole(path, format, true).ok());
        }
    }
}

// A stop request (a run's SIGTERM) given while an input is decoded leaves it unconverted, failed as
// stopped rather than unreadable, with nothing written.
TEST(ConversionStep, AStopRequestLeavesTheInputInHandUnconverted)
{
    testsupport::TempDir dir;
    write_print(dir.path() / "in.png");
    const engine::Job job{dir.path() / "in.png", dir.path() / "out.wsq", {}};
    const std::atomic<bool> stop{true};
    engine::ConvertOptions options;
    options.to = format_by_id("wsq");
    options.stop = &stop;
    const engine::FileResult result = engine::convert_file(job, options);
    EXPECT_EQ(result.outcome, engine::Outcome::Failed);
    EXPECT_NE(result.reason.find("stopped on request"), std::string::npos) << result.reason;
    EXPECT_FALSE(result.unreadable);
    EXPECT_FALSE(fs::exists(job.output));
}

// The plan compares paths; a hard link to the input is another path for the same file.
TEST(ConversionStep, NeverReplacesItsInputThroughAHardLinkOrItsOwnName)
{
    testsupport::TempDir dir;
    write_print(dir.path() / "in.pgm");
    const auto original = testsupport::read_bytes(dir.path() / "in.pgm");
    fs::create_hard_link(dir.path() / "in.pgm", dir.path() / "linked.pgm");
    engine::ConvertOptions options;
    options.to = format_by_id("pgm");
    options.overwrite = true;
    for (const fs::path &output : {dir.path() / "linked.pgm", dir.path() / "in.pgm"}) {
        const engine::FileResult result = engine::convert_file({dir.path() / "in.pgm", output, {}}, options);
        EXPECT_EQ(result.outcome, engine::Outcome::Failed) << output;
        EXPECT_NE(result.reason.find("overwrite the input"), std::string::npos) << result.reason;
        EXPECT_EQ(testsupport::read_bytes(dir.path() / "in.pgm"), original);
    }
}

// Without replacing, every writer refuses a name that is taken (by a file, a link or a Type-8 pair's
// side file) and leaves what is there as it was; replacing writes over it.
TEST(AtomicWrite, NoReplaceRefusesATakenNameAndKeepsIt)
{
    testsupport::TempDir dir;
    const std::vector<uint8_t> kept{'k', 'e', 'e', 'p'}, bytes{'n', 'e', 'w'};
    Image image;
    image.width = image.height = 8;
    image.channels = 1;
    image.pixels.assign(64, 100);
    const auto no_replace = engine::WriteMode::no_replace;
    const struct {
        const char *taken; // the name that exists
        const char *written;
        std::function<Status(const fs::path &)> write;
    } cases[] = {
        {"bytes.dat", "bytes.dat", [&](const fs::path &p) { return engine::write_file_atomically(p, bytes, no_replace); }},
        {"image.png", "image.png", [&](const fs::path &p) { return engine::write_image(p, image, {}, no_replace); }},
        {"pair.bin", "pair.bin", [&](const fs::path &p) { return engine::write_image(p, image, {}, no_replace); }},
        {"side.txt", "side.bin", [&](const fs::path &p) { return engine::write_image(p, image, {}, no_replace); }},
    };
    for (const auto &c : cases) {
        testsupport::write_bytes(dir.path() / c.taken, kept);
        const Status refused = c.write(dir.path() / c.written);
        EXPECT_TRUE(engine::refused_as_existing(refused)) << c.taken << ": " << refused.message;
        EXPECT_NE(refused.message.find(c.taken), std::string::npos) << refused.message;
        EXPECT_EQ(testsupport::read_bytes(dir.path() / c.taken), kept) << c.taken;
        if (std::string_view(c.taken) != c.written) { // the pair's data is not left without its side file
            EXPECT_FALSE(fs::exists(dir.path() / c.written)) << c.written;
        }
    }
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.dat");
    EXPECT_TRUE(engine::refused_as_existing(engine::write_file_atomically(dir.path() / "dangling.dat", bytes, no_replace)));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    // A free name is written; replacing writes over a taken one.
    EXPECT_TRUE(Succeeded(engine::write_file_atomically(dir.path() / "free.dat", bytes, no_replace)));
    EXPECT_TRUE(Succeeded(engine::write_file_atomically(dir.path() / "bytes.dat", bytes, engine::WriteMode::replace)));
    EXPECT_EQ(testsupport::read_bytes(dir.path() / "bytes.dat"), bytes);
    EXPECT_EQ(testsupport::read_bytes(dir.path() / "free.dat"), bytes);
    EXPECT_TRUE(engine::leftover_temporaries({{"", dir.path() / "bytes.dat", ""}, {"", dir.path() / "pair.bin", ""}},
                                             *format_by_id("pgm")).empty());
}

// A side file is a plain name in its folder: a link is followed only to a plain name beside it that is
// no link itself; anything else is refused before a byte is read.
TEST(FolderRead, OnlyPlainNamesAndLinksToTheirNeighbours)
{
    testsupport::TempDir dir;
    const fs::path folder = dir.path() / "text";
    fs::create_directories(folder / "inner");
    const std::vector<uint8_t> mine{'m'}, secret{'s'};
    testsupport::write_bytes(folder / "real.bin", mine);
    testsupport::write_bytes(folder / "inner" / "deep.bin", secret);
    testsupport::write_bytes(dir.path() / "secret", secret);
    fs::create_symlink("real.bin", folder / "near.bin");
    fs::create_symlink("../secret", folder / "out.bin");
    fs::create_symlink(dir.path() / "secret", folder / "absolute.bin");
    fs::create_symlink("out.bin", folder / "hop.bin");       // a link to a link out of the folder
    fs::create_symlink("near.bin", folder / "chain.bin");    // a link to a link within it
    fs::create_symlink("inner/deep.bin", folder / "down.bin");
    fs::create_symlink("missing.bin", folder / "dangling.bin");
    ASSERT_EQ(::mkfifo((folder / "pipe.bin").c_str(), 0600), 0);
    const struct {
        const char *name;
        const char *refusal; // empty: read
    } cases[] = {
        {"real.bin", ""},
        {"near.bin", ""},
        {"out.bin", "a link out of its folder"},
        {"absolute.bin", "a link out of its folder"},
        {"down.bin", "a link out of its folder"},
        {"hop.bin", "a link to a link"},
        {"chain.bin", "a link to a link"},
        {"dangling.bin", "No such file"},
        {"pipe.bin", "not a regular file"},
        {"inner", "not a regular file (a folder)"},
        {"inner/deep.bin", "not a plain file name"},
        {"../secret", "not a plain file name"},
        {"..", "not a plain file name"},
        {"", "not a plain file name"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes;
        const Status s = engine::read_file_in_folder(folder, c.name, bytes);
        if (!*c.refusal) {
            EXPECT_TRUE(Succeeded(s)) << c.name;
            EXPECT_EQ(bytes, mine) << c.name;
        } else {
            EXPECT_FALSE(s) << c.name;
            EXPECT_NE(s.message.find(c.refusal), std::string::npos) << c.name << ": " << s.message;
            EXPECT_TRUE(bytes.empty()) << c.name;
        }
    }
}

// Temporary names can be guessed (process, thread, counter): links planted under them are never
// written through.
TEST(ConversionStep, TemporariesNeverFollowAPlantedLink)
{
    testsupport::TempDir dir;
    testsupport::write_bytes(dir.path() / "victim", {'k', 'e', 'e', 'p'});
    const std::string prefix = engine::temporary_prefix(dir.path() / "out.pgm") + std::to_string(::getpid()) + "-" +
                               std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000) + "-";
    for (int counter = 0; counter < 5000; ++counter) // beyond what the other tests of this program write
        fs::create_symlink(dir.path() / "victim", dir.path() / (prefix + std::to_string(counter)));
    const uint8_t bytes[] = {'n', 'e', 'w'};
    EXPECT_FALSE(engine::write_file_atomically(dir.path() / "out.pgm", bytes).ok());
    EXPECT_EQ(testsupport::read_bytes(dir.path() / "victim"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(dir.path() / "out.pgm"));
}

TEST(ConversionStep, FailuresLeaveNothingBehind)
{
    testsupport::TempDir dir;
    write_print(dir.path() / "in.wsq");
    auto bytes = testsupport::read_bytes(dir.path() / "in.wsq");
    bytes.resize(bytes.size() / 2);
    testsupport::write_bytes(dir.path() / "cut.wsq", bytes);
    engine::ConvertOptions options;
    options.to = format_by_id("tif");

    const engine::FileResult cut = engine::convert_file({dir.path() / "cut.wsq", dir.path() / "o/cut.tif", {}}, options);
    EXPECT_EQ(cut.outcome, engine::Outcome::Failed);
    EXPECT_FALSE(cut.reason.empty());
    EXPECT_FALSE(fs::exists(dir.path() / "o/cut.tif"));

    // A disk that fills up: the write fails and the temporary file is removed.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    const engine::FileResult full = engine::convert_file({dir.path() / "in.wsq", dir.path() / "o/full.tif", {}}, options);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(full.outcome, engine::Outcome::Failed);
    EXPECT_NE(full.reason.find("write failed"), std::string::npos) << full.reason;
    EXPECT_TRUE(fs::is_empty(dir.path() / "o")) << "no output and no temporary file";

    // An output folder that cannot be made.
    testsupport::write_bytes(dir.path() / "file", {'x'});
    const engine::FileResult blocked =
        engine::convert_file({dir.path() / "in.wsq", dir.path() / "file/sub/x.tif", {}}, options);
    EXPECT_EQ(blocked.outcome, engine::Outcome::Failed);
}

} // namespace
