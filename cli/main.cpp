// arcvane-cli: the headless converter and inspector.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "arcvane/engine.hpp"
#include "arcvane/usable_cpus.hpp"
#include "arcvane_version.h"
#include "cli_commands.h"
#include "convert_log.h"
#include "command_help.h"
#include "scan_support.h"
#include "worker_heap.h"

namespace fs = std::filesystem;
using namespace arcvane;

namespace {

constexpr const char *kUsage = R"(Usage:
  arcvane-cli info [--json | --csv] [--decode] [-j N] FILE|FOLDER...
  arcvane-cli convert --to FORMAT [--bitrate R] [--jp2-rate R] [--quality Q] [--png-level N]
                      [--ppi N] [--comment TEXT] [--raw WIDTH,HEIGHT[,PPI]] [-j N] [--shard K/N]
                      [--overwrite] [--verify] [--dry-run] [--strict] [--log|--log-new FILE.csv]
                      [--quiet|--silent] [--follow-links] [--include-transactions]
                      (-o OUTDIR | --stdout) INPUT...
  arcvane-cli verify [-j N] LOG.csv...
  arcvane-cli extract [--decode FORMAT] [--overwrite] -o OUTDIR TRANSACTION...
  arcvane-cli rewrite [--recompress wsq [--bitrate R]] [--overwrite] IN OUT
  arcvane-cli formats
  arcvane-cli compare [--diff OUT.png [--overwrite]] A B
  arcvane-cli nist build|edit|to-text|from-text|validate ...   (arcvane-cli nist --help)
  arcvane-cli --version [--verbose] | COMMAND --help

convert: INPUT files and folders (walked recursively) are converted into OUTDIR, keeping their relative
folders, with the extension of FORMAT. A folder's images are found by extension or, whatever the name
(.dat, none), by signature; every other file is logged and counted as "not an image" (a transaction too,
unless --include-transactions writes its image records, decoded into FORMAT, as extract names them).
Existing outputs are skipped when whole (end marker or declared size; with --verify only when they
decode), else made again ("redone: ..."); --overwrite replaces them all; an output that would replace an
input is refused; links inside OUTDIR are not written through. Links in a folder
to files outside it are skipped unless --follow-links. --shard K/N converts only the K-th (from 0) of N disjoint slices.
Resolution, comments and NIST_COM attributes travel with each image; a source that states no resolution
gives an output without one unless --ppi is given. An input read despite damage is converted with a
warning (on stderr and in the log's reason), or counted as failed with --strict.
Encoders: --bitrate R for WSQ (default 0.75 bits a pixel); JPEG 2000 is lossless (reversible wavelet,
exact pixels) unless --jp2-rate R (0 < R < 1, the share of the raw size) asks for less; --quality Q for
JPEG (default 90); --png-level N for PNG's deflate (0-9, default 2). WSQ and JPEG are lossy by nature;
the log's "lossy" column says which outputs lost information.
Pipelines: INPUT "-" reads one image from standard input (OUTDIR/stdin.EXT unless --stdout); --stdout
writes the one output to standard output; --raw WIDTH,HEIGHT[,PPI] reads headerless 8-bit gray (the
files named, or "-"), e.g. arcvane-cli convert --to wsq --raw 800,750,500 --stdout - < print.raw > print.wsq
--log FILE.csv is written as the run goes, a row for each file when it ends, each on the disk before the
next (its output flushed before it), with the SHA-256 of input and output; an existing log is appended
to, a "run" row (version, time, command line) starting each run; --log-new empties it first. SIGINT or
SIGTERM stops the run from starting new files, finishes the ones in hand and exits 130 or 143; running
the same command again converts the rest. A picture still being decoded is given up between its rows
(failed, stopped). --quiet prints only the summary line (counts, files per second); --silent prints
nothing on standard output.
verify LOG.csv...: every output the logs name (their last row for it) still exists with its SHA-256 and
decodes, every input still has its SHA-256; names each that does not, then a summary. Exit status 0 all
as logged, 1 any not, 2 a log that cannot be read. Paths are as the log gives them.
Exit status: 0 every file converted, skipped or not an image, 1 some failed, 2 usage error, 130/143
stopped by a signal.
Control characters in names and texts are shown as \xNN in text output.
info FILE|FOLDER... ("-": standard input; folders walked): WSQ is read by its structure without decoding
the picture (a cut stream or a missing block is found), --decode decodes every picture in full; -j N reads
N files at once; --json prints one document, {"files": [...]}, whatever their number; --csv one row a file.
info, extract and rewrite also read ANSI/NIST-ITL transactions (.an2 .eft .nist .int). extract writes each
image record as STEM.INDEX.FGP.EXT (STEM.INDEX.EXT without a finger position; INDEX zero-padded):
compressed data as stored, lossless JPEG also decoded to PNG, uncompressed pixels as PGM/PPM/PBM, Type-7
data as .bin; --decode FORMAT (png, tiff, pgm, ...) decodes every image record with its resolution.
Existing files are skipped unless --overwrite. rewrite writes a transaction back (byte-identical when
unchanged), with --recompress wsq turning uncompressed fingerprint images into WSQ; an existing OUT is
not replaced unless --overwrite.
compare: sizes, ppi, equal pixels, largest and mean difference and PSNR of two pictures; --diff writes
the amplified difference as PNG. Exit status: 0 equal pixels, 1 they differ, 2 usage error or unreadable
input, 3 an input was read despite damage.
)";

int usage_error(const std::string &message) { return arcvane::cli::usage(message); }

template <typename T> bool parse_number(std::string_view text, T &value)
{
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end;
}

struct ConvertArguments {
    ConvertArguments() { options.write.jpeg2000_rate = 1.0; } // JPEG 2000 lossless unless --jp2-rate
    engine::ConvertOptions options;
    int jobs = 0;
    int shard_index = 0, shard_count = 1;
    std::string log;
    bool log_new = false;             // the log is started afresh instead of appended to
    bool quiet = false;               // no per-file lines and no progress bar; the summary line stays
    bool silent = false;              // nothing on standard output
    bool include_transactions = false;
    bool follow_links = false;
    bool to_stdout = false;
    fs::path output;
    std::vector<fs::path> inputs;
};

std::optional<int> parse_convert(const std::vector<std::string> &args, ConvertArguments &out)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto value = [&](std::string &v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--to") {
            if (!value(v))
                return usage_error("--to needs a format");
            out.options.to = format_by_id(v);
            if (!out.options.to)
                out.options.to = format_by_extension(v);
            if (!out.options.to || !out.options.to->writable())
                return usage_error("unknown output format '" + v + "' (see 'arcvane-cli formats')");
        } else if (a == "--bitrate") {
            double r = 0;
            if (!value(v) || !parse_number(v, r) || !(r > 0 && r <= 8))
                return usage_error("--bitrate takes a number above 0 and at most 8");
            out.options.write.wsq_bitrate = r;
        } else if (a == "--ppi") {
            int n = 0;
            if (!value(v) || !parse_number(v, n) || n < 1 || n > 10000)
                return usage_error("--ppi takes a whole number from 1 to 10000");
            out.options.write.ppi = n;
        } else if (a == "--jp2-rate") {
            double r = 0;
            if (!value(v) || !parse_number(v, r) || !(r > 0 && r < 1))
                return usage_error("--jp2-rate takes a share of the raw size above 0 and below 1 (without it JPEG 2000 is lossless)");
            out.options.write.jpeg2000_rate = r;
        } else if (a == "--quality") {
            if (!value(v) || !parse_number(v, out.options.write.jpeg_quality) || out.options.write.jpeg_quality < 1 ||
                out.options.write.jpeg_quality > 100)
                return usage_error("--quality takes a whole number from 1 to 100");
        } else if (a == "--png-level") {
            if (!value(v) || !parse_number(v, out.options.write.png_level) || out.options.write.png_level < 0 ||
                out.options.write.png_level > 9)
                return usage_error("--png-level takes a whole number from 0 to 9");
        } else if (a == "--comment") {
            if (!value(v))
                return usage_error("--comment needs a text");
            out.options.write.comment = v;
        } else if (a == "-j" || a == "--jobs") {
            if (!value(v) || !parse_number(v, out.jobs) || out.jobs < 1 || out.jobs > 1024)
                return usage_error("-j takes a whole number from 1 to 1024");
        } else if (a == "--shard") {
            const size_t slash = value(v) ? v.find('/') : std::string::npos;
            if (slash == std::string::npos || !parse_number(std::string_view(v).substr(0, slash), out.shard_index) ||
                !parse_number(std::string_view(v).substr(slash + 1), out.shard_count) || out.shard_count < 1 ||
                out.shard_index < 0 || out.shard_index >= out.shard_count)
                return usage_error("--shard takes K/N with 0 <= K < N");
        } else if (a == "--overwrite") {
            out.options.overwrite = true;
        } else if (a == "--strict") {
            out.options.strict = true;
        } else if (a == "--dry-run") {
            out.options.dry_run = true;
        } else if (a == "--stdout") {
            out.to_stdout = true;
        } else if (a == "--raw") {
            // WIDTH,HEIGHT[,PPI]
            engine::RawGray raw;
            std::vector<std::string_view> parts;
            if (value(v))
                for (size_t from = 0;;) {
                    const size_t comma = v.find(',', from);
                    parts.push_back(std::string_view(v).substr(from, comma - from));
                    if (comma == std::string::npos)
                        break;
                    from = comma + 1;
                }
            int ppi = 1;
            if (parts.size() < 2 || parts.size() > 3 || !parse_number(parts[0], raw.width) ||
                !parse_number(parts[1], raw.height) || raw.width < 1 || raw.height < 1 || raw.width > 1000000 ||
                raw.height > 1000000 || (parts.size() == 3 && (!parse_number(parts[2], ppi) || ppi < 1 || ppi > 10000)))
                return usage_error("--raw takes WIDTH,HEIGHT[,PPI]: whole numbers, PPI from 1 to 10000");
            if (parts.size() == 3)
                raw.ppi = ppi;
            out.options.raw = raw;
        } else if (a == "--follow-links") {
            out.follow_links = true;
        } else if (a == "--quiet" || a == "-q") {
            out.quiet = true;
        } else if (a == "--silent") {
            out.quiet = out.silent = true;
        } else if (a == "--verify") {
            out.options.verify_existing = true;
        } else if (a == "--include-transactions") {
            out.include_transactions = true;
        } else if (a == "--log" || a == "--log-new") {
            out.log_new = a == "--log-new";
            if (!value(out.log))
                return usage_error(a + " needs a file name");
        } else if (a == "-o" || a == "--output") {
            if (!value(v))
                return usage_error("-o needs a folder");
            out.output = v;
        } else if (a == "--") {
            for (++i; i < args.size(); ++i)
                out.inputs.emplace_back(args[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option '" + a + "'");
        } else {
            out.inputs.emplace_back(a);
        }
    }
    if (!out.options.to)
        return usage_error("convert needs --to FORMAT");
    const bool from_stdin = std::find(out.inputs.begin(), out.inputs.end(), fs::path("-")) != out.inputs.end();
    if ((from_stdin || out.to_stdout) && out.inputs.size() != 1)
        return usage_error("'-' and --stdout take exactly one input");
    if ((from_stdin || out.to_stdout) && (!out.log.empty() || out.shard_count > 1))
        return usage_error("--log and --shard are for runs over files, not for '-' or --stdout");
    if (out.to_stdout && out.options.to->type8_kind >= 0)
        return usage_error("Type-8 data needs its side file: it cannot go to standard output");
    if (out.output.empty() && !out.to_stdout)
        return usage_error("convert needs -o OUTDIR (or --stdout)");
    if (out.inputs.empty())
        return usage_error("convert needs at least one input");
    std::error_code ec;
    if (out.options.raw)
        for (const fs::path &input : out.inputs)
            if (fs::is_directory(input, ec))
                return usage_error("--raw reads the files named, not folders: " + input.string() + " is a folder");
    if (out.jobs == 0)
        out.jobs = int(usable_cpus());
    out.options.output_root = out.output;
    return std::nullopt;
}

// SIGINT or SIGTERM (Ctrl-C, a cluster's time limit, an eviction) stops the run from starting new files;
// a file in hand is given up between the rows of its picture (its output is not written) or finished
// when it is past decoding. A second signal ends the process at once.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");

// What the decoders look at between rows, so that a long picture in hand stops too.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");

extern "C" void on_stop_signal(int signal_number)
{
    stop_signal = signal_number;
    stop_requested = true;
}

void catch_stop_signals()
{
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string clock_text(double seconds)
{
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

bool write_all(int fd, const std::vector<uint8_t> &bytes)
{
    for (size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += size_t(n);
    }
    return true;
}

// One image through a pipeline, as NIST's cwsq and dwsq are used: from standard input ("-") or one
// file, to standard output (--stdout) or into OUTDIR ("stdin.EXT" for standard input).
// The threads one decode may use while `workers` files convert at once: two for a lone file where the
// process may run on two CPUs (a large WSQ picture then takes the second), else one, which would only
// contend with the other workers or wait on a CPU it cannot have.
int decode_threads_beside(int workers)
{
    return workers == 1 && usable_cpus() >= 2 ? 2 : 1;
}

int run_stream(const ConvertArguments &a)
{
    using arcvane::cli::printable;
    const std::string input = a.inputs.front().string();
    const std::string shown = input == "-" ? "standard input" : printable(input);
    auto fail = [&](const std::string &reason) {
        std::cerr << "arcvane-cli: " << shown << ": " << printable(reason) << "\n";
        return 1;
    };
    fs::path target;
    std::error_code ec;
    auto skip = [&] {
        if (!a.quiet)
            std::cout << (a.options.dry_run ? "would skip: " : "skipped: ") << printable(target.string())
                      << " exists (--overwrite replaces it)\n";
        return 0;
    };
    if (!a.to_stdout) {
        target = a.output / (input == "-" ? fs::path("stdin") : a.inputs.front().filename());
        target.replace_extension(a.options.to->written_extension());
        if (fs::is_symlink(target, ec))
            return fail("the output " + target.string() + " is a link, not followed");
        if (fs::exists(target, ec) && !a.options.overwrite)
            return skip();
    } else if (isatty(STDOUT_FILENO) && !a.options.dry_run) {
        return fail("standard output is a terminal; redirect it to a file or a pipe");
    }
    // A named file is read by the engine (a Type-8 file with its side file); raw data and standard input here.
    std::vector<uint8_t> bytes;
    // Raw data is read to the size it was given and no further.
    const uint64_t limit = a.options.raw ? std::min(uint64_t(a.options.raw->width) * uint64_t(a.options.raw->height),
                                                    engine::kMaxFileBytes)
                                         : engine::kMaxFileBytes;
    if (a.options.raw || input == "-")
        if (Status s = arcvane::cli::read_input_bytes(input, bytes, limit); !s)
            return fail(s.message + (a.options.raw && s.code == StatusCode::too_large
                                         ? std::string(", the size of the raw picture given")
                                         : std::string()));
    const int decode_threads = decode_threads_beside(1);
    Image image;
    if (a.options.raw) {
        if (Status s = engine::raw_gray_image(bytes, *a.options.raw, image); !s)
            return fail(s.message);
    } else if (input != "-") {
        if (Status s = engine::read_image(input, image, decode_threads); !s)
            return fail(s.message);
    } else {
        const Format *format = sniff_format(bytes);
        if (!format || !format->readable())
            return fail("no image format recognised (headerless gray needs --raw WIDTH,HEIGHT[,PPI])");
        DecodeOptions options;
        options.threads = decode_threads;
        if (Status s = decode_image(bytes, *format, options, image); !s)
            return fail(s.message);
    }
    if (image.damaged() && a.options.strict)
        return fail(engine::warnings_text(image.warnings));
    for (Warning &w : write_losses(image, *a.options.to, a.options.write))
        image.warnings.push_back(std::move(w));
    if (!image.warnings.empty())
        std::cerr << "arcvane-cli: " << shown << ": " << (a.options.dry_run ? "" : "converted, ")
                  << printable(engine::warnings_text(image.warnings)) << "\n";
    if (a.options.dry_run) {
        std::cerr << "would convert: " << shown << " -> "
                  << (a.to_stdout ? "standard output" : printable(target.string())) << "\n";
        return 0;
    }
    if (a.to_stdout) {
        std::vector<uint8_t> out;
        if (Status s = encode_image(image, *a.options.to, a.options.write, out); !s)
            return fail(s.message);
        if (!write_all(STDOUT_FILENO, out))
            return fail(std::string("standard output cannot be written: ") + std::strerror(errno));
        return 0;
    }
    fs::create_directories(a.output, ec);
    // The output may have appeared while the input was read: it is not replaced then either.
    const auto mode = arcvane::cli::write_mode(a.options.overwrite);
    if (Status s = engine::write_image_as(target, image, *a.options.to, a.options.write, mode); !s)
        return engine::refused_as_existing(s) ? skip() : fail(s.message);
    if (!a.quiet)
        std::cout << "converted: " << shown << " -> " << printable(target.string()) << "\n";
    return 0;
}

int run_convert(const std::vector<std::string> &args)
{
    ConvertArguments a;
    if (auto status = parse_convert(args, a))
        return *status;
    if (a.to_stdout || a.inputs.front() == "-")
        return run_stream(a);

    engine::Plan plan = engine::plan_conversion(a.inputs, a.output, *a.options.to, a.follow_links);
    if (!a.options.raw)
        cli::sort_out(plan, a.inputs, a.log, a.shard_index, a.shard_count);
    using arcvane::cli::printable;
    for (const std::string &missing : plan.missing)
        std::cerr << "arcvane-cli: " << printable(missing) << ": No such file or folder\n";
    const std::string outside = "skipped: a link to a file outside its folder (--follow-links follows it)";
    for (const fs::path &link : plan.outside_links)
        std::cerr << "arcvane-cli: " << printable(link.string()) << ": " << outside << "\n";
    const std::vector<engine::Job> jobs = engine::shard(plan.jobs, a.shard_index, a.shard_count);
    // Every file walked has its row and its count: the images first, then the files that are none.
    const std::vector<engine::Job> others = engine::shard(plan.not_images, a.shard_index, a.shard_count);
    const size_t total = jobs.size() + others.size();
    std::vector<engine::FileResult> results(jobs.size());
    std::vector<cli::Tally> tallies(total, cli::Tally::not_started);

    cli::RunLog log;
    const bool logged = !a.log.empty();
    // A dry run reads headers only: the files are not read whole for their checksums either.
    const bool checksums = logged && !a.options.dry_run;
    if (logged) {
        std::vector<std::string> command_line{"arcvane-cli", "convert"};
        command_line.insert(command_line.end(), args.begin(), args.end());
        if (!log.open(a.log, a.log_new) || !log.row(cli::run_row(command_line))) {
            std::cerr << "arcvane-cli: the log " << printable(a.log) << " cannot be written: " << log.error() << "\n";
            return 1;
        }
        for (const fs::path &link : plan.outside_links)
            log.row({link.string(), "", "skipped", outside, 0, 0, 0, "", "", ""});
        log.flush();
    }
    catch_stop_signals();
    a.options.stop = &stop_requested;
    // The encoder's settings are the run's: whether an output loses information is the same for each.
    const char *lossy = encodes_lossy(*a.options.to, Image{}, a.options.write) ? "yes" : "no";

    std::atomic<size_t> next{0}, done{0}, worked{0};
    const bool lines = !a.quiet && !isatty(STDOUT_FILENO);
    std::mutex mutex;
    std::condition_variable progressed;
    std::vector<std::thread> workers;
    const int thread_count = int(std::min<size_t>(size_t(a.jobs), std::max<size_t>(jobs.size(), 1)));
    a.options.decode_threads = decode_threads_beside(thread_count);
    cli::prepare_worker_heaps();
    for (int t = 0; t < thread_count; ++t)
        workers.emplace_back([&] {
            const cli::WorkerHeap heap; // huge pages for what the worker allocates
            for (size_t i; !stop_signal && (i = next++) < total;) {
                cli::Accounted accounted;
                if (i < jobs.size()) {
                    results[i] = engine::convert_file(jobs[i], a.options);
                    accounted = {cli::tally_of(results[i].outcome), {cli::job_row(jobs[i], results[i], lossy, checksums)}};
                } else {
                    accounted = cli::account_for(others[i - jobs.size()], a.options, a.include_transactions, checksums);
                }
                {
                    std::lock_guard lock(mutex);
                    tallies[i] = accounted.tally;
                    ++done;
                    if (accounted.tally != cli::Tally::skipped && accounted.tally != cli::Tally::not_image)
                        ++worked;
                    for (const cli::LogRow &row : accounted.rows) {
                        if (logged)
                            log.row(row);
                        // Damage, what the format has no room for, an output found broken and made again.
                        const bool warned = row.status == "converted" &&
                                            ((i < jobs.size() && !row.reason.empty()) || row.reason.starts_with("redone:"));
                        if (row.status == "failed" || warned)
                            std::cerr << (isatty(STDOUT_FILENO) && !a.quiet ? "\r\33[K" : "") << "arcvane-cli: "
                                      << printable(row.input) << ": " << (warned ? "converted, " : "")
                                      << printable(row.reason) << "\n";
                        else if (lines)
                            std::cout << row.status << ": " << printable(row.input)
                                      << (row.output.empty() ? "" : " -> " + printable(row.output)) << "\n";
                    }
                }
                // Each row reaches the disk before the next file is taken up; other workers go on meanwhile.
                if (logged)
                    log.flush();
                progressed.notify_one();
            }
        });

    const bool bar = !a.quiet && isatty(STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    while (bar && done < total && !stop_signal) {
        std::unique_lock lock(mutex);
        progressed.wait_for(lock, std::chrono::milliseconds(200));
        const size_t n = done, work = worked;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = elapsed > 0 ? double(n) / elapsed : 0;
        // Skipped files take no time: the time left is what the files that needed work took each.
        const std::string left = work > 0 ? clock_text(elapsed / double(work) * double(total - n)) : "-:--:--";
        const int filled = total == 0 ? 30 : int(30 * n / total);
        std::cout << "\r[" << std::string(size_t(filled), '#') << std::string(size_t(30 - filled), ' ') << "] " << n
                  << "/" << total << " files  " << std::fixed;
        std::cout.precision(1);
        std::cout << rate << " files/s  " << left << " left\33[K" << std::flush; // clears what a longer line left
    }
    for (std::thread &w : workers)
        w.join();
    if (bar)
        std::cout << "\r\33[K" << std::flush;

    size_t converted = 0, skipped = plan.outside_links.size(), failed = plan.missing.size(), not_images = 0,
           damaged = 0, unstarted = 0;
    for (size_t i = 0; i < total; ++i) {
        switch (tallies[i]) {
        case cli::Tally::converted: ++converted; break;
        case cli::Tally::skipped: ++skipped; break;
        case cli::Tally::failed: ++failed; break;
        case cli::Tally::not_image: ++not_images; break;
        case cli::Tally::not_started: ++unstarted; break;
        }
        const engine::FileResult *r = i < jobs.size() ? &results[i] : nullptr;
        damaged += r && r->outcome == engine::Outcome::Converted &&
                   std::any_of(r->warnings.begin(), r->warnings.end(), [](const Warning &w) { return w.damage; });
    }
    const size_t counted = converted + skipped + failed + not_images + unstarted;
    if (!log.error().empty()) {
        std::cerr << "arcvane-cli: the log " << printable(a.log) << " is incomplete, a row could not be written: "
                  << log.error() << "\n";
        failed++;
    }
    // Never removed: another shard may be writing it right now.
    const std::vector<fs::path> leftovers = engine::leftover_temporaries(jobs, *a.options.to);
    for (const fs::path &leftover : leftovers)
        std::cerr << "arcvane-cli: " << printable(leftover.string())
                  << ": a temporary file of an interrupted or running conversion (not removed)\n";
    const int signal_number = stop_signal;
    // Counts that add up to the files met, and the rate: with --quiet too, so a cluster's job output
    // holds one line per run.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char pace[96];
    std::snprintf(pace, sizeof pace, "; %zu %s in %.1f s, %.1f files/s", counted, counted == 1 ? "file" : "files",
                  seconds, seconds > 0 ? double(counted) / seconds : 0.0);
    const std::string not_image_count =
        ", " + std::to_string(not_images) + (not_images == 1 ? " not an image" : " not images");
    if (!a.silent && a.options.dry_run)
        std::cout << "dry run: " << converted << " would convert, " << skipped << " would skip, " << failed
                  << " would fail" << (signal_number ? ", " + std::to_string(unstarted) + " not started" : "")
                  << not_image_count << pace << "\n";
    else if (!a.silent)
        std::cout << converted << " converted" << (damaged ? " (" + std::to_string(damaged) + " damaged)" : "")
                  << ", " << skipped << " skipped, " << failed << " failed"
                  << (leftovers.empty() ? "" : ", " + arcvane::cli::counted(leftovers.size(), "leftover temporary file", "leftover temporary files"))
                  << (signal_number ? ", " + std::to_string(unstarted) + " not started" : "") << not_image_count << pace
                  << "\n";
    if (signal_number) {
        // Said even with --quiet: the run did not do all it was asked. Re-running it converts the rest.
        std::cerr << "arcvane-cli: stopped by " << (signal_number == SIGINT ? "SIGINT" : "SIGTERM") << ": "
                  << arcvane::cli::counted(unstarted, "file", "files") << " not started; run the same command again to convert "
                  << (unstarted == 1 ? "it" : "them") << "\n";
        return 128 + signal_number;
    }
    return failed ? 1 : 0;
}

int run_formats()
{
    for (const Format &f : formats())
        if (f.readable() || f.writable())
            std::cout << f.id << "\t" << (f.readable() ? "r" : "-") << (f.writable() ? "w" : "-")
                      << "\t." << f.written_extension() << "\t" << f.name << "\n";
    return 0;
}

} // namespace

int arcvane::cli::usage(const std::string &message)
{
    std::cerr << "arcvane-cli: " << message << "\n" << kUsage;
    return 2;
}

int main(int argc, char **argv)
{
    // Memory a file's conversion frees stays for the next file's: glibc otherwise hands large blocks
    // back to the kernel at each free, and every file pays a page fault for each page it touches again.
    // Up to 64 MiB free stay with each worker's heap; blocks of 32 MiB and more are mapped on their own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage_error("no command given");
    const std::string command = args.front();
    args.erase(args.begin());
    // COMMAND --help answers with that command's help (nist has its own, longer one). Before "--",
    // --help is an option, never a file name.
    const auto options_end = std::find(args.begin(), args.end(), std::string("--"));
    if (command != "nist" && std::any_of(args.begin(), options_end, [](const std::string &a) {
            return a == "--help" || a == "-h";
        })) {
        std::cout << arcvane::cli::command_help(command, kUsage);
        return 0;
    }
    if (command == "convert")
        return run_convert(args);
    if (command == "info")
        return arcvane::cli::run_info(args);
    if (command == "extract")
        return arcvane::cli::run_extract(args);
    if (command == "rewrite")
        return arcvane::cli::run_rewrite(args);
    if (command == "formats")
        return run_formats();
    if (command == "nist")
        return arcvane::cli::run_nist(args);
    if (command == "compare")
        return arcvane::cli::run_compare(args);
    if (command == "verify")
        return arcvane::cli::run_verify(args);
    if (command == "--version") {
        std::cout << "arcvane-cli " ARCVANE_VERSION "\n";
        if (args == std::vector<std::string>{"--verbose"}) {
            const unsigned cpus = usable_cpus();
            std::cout << "usable CPUs: " << cpus << " (convert's default: -j " << cpus
                      << "; a decode alone uses " << decode_threads_beside(1) << " thread(s))\n";
        }
        return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    return usage_error("unknown command '" + command + "'");
}
