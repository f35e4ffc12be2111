// arcvane-cli: the headless converter and inspector.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "arcvane/engine.hpp"
#include "arcvane_version.h"
#include "cli_commands.h"

namespace fs = std::filesystem;
using namespace arcvane;

namespace {

constexpr const char *kUsage = R"(Usage:
  arcvane-cli info [--json] FILE...
  arcvane-cli convert --to FORMAT [--bitrate R] [--ppi N] [--comment TEXT] [-j N] [--shard K/N]
                      [--overwrite] [--dry-run] [--strict] [--log FILE.csv] [--quiet] [--follow-links]
                      -o OUTDIR INPUT...
  arcvane-cli extract [--overwrite] -o OUTDIR TRANSACTION...
  arcvane-cli rewrite [--recompress wsq [--bitrate R]] IN OUT
  arcvane-cli formats
  arcvane-cli nist build|edit|to-text|from-text|validate ...   (arcvane-cli nist --help)

convert: INPUT files and folders (walked recursively) are converted into OUTDIR, keeping their relative
folders, with the extension of FORMAT. Existing outputs are skipped unless --overwrite is given; an output
that would replace an input is refused; links inside OUTDIR are not written through. Links in a folder
to files outside it are skipped unless --follow-links. --shard K/N converts only the K-th (from 0) of N disjoint slices.
Resolution, comments and NIST_COM attributes travel with each image; a source that states no resolution
gives an output without one unless --ppi is given. An input read despite damage is converted with a
warning (on stderr and in the log's reason), or counted as failed with --strict.
Exit status: 0 every file converted or skipped, 1 some failed, 2 usage error.
Control characters in names and texts are shown as \xNN in text output.
info, extract and rewrite also read ANSI/NIST-ITL transactions (.an2 .eft .nist .int): extract writes each
image record as STEM.INDEX.EXT (existing files are skipped unless --overwrite); rewrite writes a transaction back (byte-identical when unchanged), with
--recompress wsq turning uncompressed fingerprint images into WSQ.
)";

int usage_error(const std::string &message) { return arcvane::cli::usage(message); }

template <typename T> bool parse_number(std::string_view text, T &value)
{
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end;
}

std::string csv_field(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

struct ConvertArguments {
    engine::ConvertOptions options;
    int jobs = 0;
    int shard_index = 0, shard_count = 1;
    std::string log;
    bool quiet = false;
    bool follow_links = false;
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
        } else if (a == "--follow-links") {
            out.follow_links = true;
        } else if (a == "--quiet" || a == "-q") {
            out.quiet = true;
        } else if (a == "--log") {
            if (!value(out.log))
                return usage_error("--log needs a file name");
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
    if (out.output.empty())
        return usage_error("convert needs -o OUTDIR");
    if (out.inputs.empty())
        return usage_error("convert needs at least one input");
    if (out.jobs == 0)
        out.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    out.options.output_root = out.output;
    return std::nullopt;
}

std::string clock_text(double seconds)
{
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

int run_convert(const std::vector<std::string> &args)
{
    ConvertArguments a;
    if (auto status = parse_convert(args, a))
        return *status;

    engine::Plan plan = engine::plan_conversion(a.inputs, a.output, *a.options.to, a.follow_links);
    using arcvane::cli::printable;
    for (const std::string &missing : plan.missing)
        std::cerr << "arcvane-cli: " << printable(missing) << ": No such file or folder\n";
    const std::string outside = "skipped: a link to a file outside its folder (--follow-links follows it)";
    for (const fs::path &link : plan.outside_links)
        std::cerr << "arcvane-cli: " << printable(link.string()) << ": " << outside << "\n";
    const std::vector<engine::Job> jobs = engine::shard(plan.jobs, a.shard_index, a.shard_count);
    std::vector<engine::FileResult> results(jobs.size());

    std::atomic<size_t> next{0}, done{0};
    std::mutex mutex;
    std::condition_variable progressed;
    std::vector<std::thread> workers;
    const int thread_count = int(std::min<size_t>(size_t(a.jobs), std::max<size_t>(jobs.size(), 1)));
    for (int t = 0; t < thread_count; ++t)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < jobs.size();) {
                results[i] = engine::convert_file(jobs[i], a.options);
                {
                    std::lock_guard lock(mutex);
                    ++done;
                    const bool warned = results[i].outcome == engine::Outcome::Converted && !results[i].warnings.empty();
                    if (results[i].outcome == engine::Outcome::Failed || warned)
                        std::cerr << (isatty(STDOUT_FILENO) && !a.quiet ? "\r\33[K" : "") << "arcvane-cli: "
                                  << printable(jobs[i].input.string()) << ": " << (warned ? "converted, " : "")
                                  << printable(results[i].reason) << "\n";
                    else if (!a.quiet && !isatty(STDOUT_FILENO))
                        std::cout << engine::outcome_name(results[i].outcome) << ": " << printable(jobs[i].input.string())
                                  << " -> " << printable(jobs[i].output.string()) << "\n";
                }
                progressed.notify_one();
            }
        });

    const bool bar = !a.quiet && isatty(STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    while (bar && done < jobs.size()) {
        std::unique_lock lock(mutex);
        progressed.wait_for(lock, std::chrono::milliseconds(200));
        const size_t n = done;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = elapsed > 0 ? double(n) / elapsed : 0;
        const int filled = jobs.empty() ? 30 : int(30 * n / jobs.size());
        std::cout << "\r[" << std::string(size_t(filled), '#') << std::string(size_t(30 - filled), ' ') << "] " << n
                  << "/" << jobs.size() << " files  " << std::fixed;
        std::cout.precision(1);
        std::cout << rate << " files/s  " << (rate > 0 ? clock_text(double(jobs.size() - n) / rate) : "-:--:--")
                  << " left" << std::flush;
    }
    for (std::thread &w : workers)
        w.join();
    if (bar)
        std::cout << "\n";

    size_t converted = 0, skipped = plan.outside_links.size(), failed = plan.missing.size(), damaged = 0;
    for (const engine::FileResult &r : results) {
        (r.outcome == engine::Outcome::Converted ? converted : r.outcome == engine::Outcome::Skipped ? skipped : failed)++;
        damaged += r.outcome == engine::Outcome::Converted &&
                   std::any_of(r.warnings.begin(), r.warnings.end(), [](const Warning &w) { return w.damage; });
    }
    if (!a.log.empty()) {
        std::error_code ec;
        if (const fs::path folder = fs::path(a.log).parent_path(); !folder.empty())
            fs::create_directories(folder, ec);
        // Written like an output: complete, or not at all (a full disk leaves no truncated log).
        std::ostringstream log;
        log << "input,output,status,reason,bytes_in,bytes_out,milliseconds\r\n";
        for (const fs::path &link : plan.outside_links)
            log << csv_field(link.string()) << ",,skipped," << csv_field(outside) << ",0,0,0.000\r\n";
        for (size_t i = 0; i < jobs.size(); ++i) {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.3f", results[i].milliseconds);
            log << csv_field(jobs[i].input.string()) << ',' << csv_field(jobs[i].output.string()) << ','
                << engine::outcome_name(results[i].outcome) << ',' << csv_field(results[i].reason) << ','
                << results[i].bytes_in << ',' << results[i].bytes_out << ',' << ms << "\r\n";
        }
        const std::string text = log.str();
        if (Status s = engine::write_file_atomically(a.log, {reinterpret_cast<const uint8_t *>(text.data()), text.size()});
            !s) {
            std::cerr << "arcvane-cli: the log " << printable(a.log) << " could not be written: " << s.message << "\n";
            failed++;
        }
    }
    // Never removed: another shard may be writing it right now.
    const std::vector<fs::path> leftovers = engine::leftover_temporaries(jobs, *a.options.to);
    for (const fs::path &leftover : leftovers)
        std::cerr << "arcvane-cli: " << printable(leftover.string())
                  << ": a temporary file of an interrupted or running conversion (not removed)\n";
    if (!a.quiet)
        std::cout << converted << " converted" << (damaged ? " (" + std::to_string(damaged) + " damaged)" : "")
                  << ", " << skipped << " skipped, " << failed << " failed"
                  << (leftovers.empty() ? "" : ", " + std::to_string(leftovers.size()) + " leftover temporary files")
                  << "\n";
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
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage_error("no command given");
    const std::string command = args.front();
    args.erase(args.begin());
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
    if (command == "--version") {
        std::cout << "arcvane-cli " ARCVANE_VERSION "\n";
        return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    return usage_error("unknown command '" + command + "'");
}
