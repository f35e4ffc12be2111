// Converting many files: the plan (walk, order, output names, refusals), shards of it, and the one
// conversion step that the window and the command line both run.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <system_error>

#include "arcvane/engine.hpp"

namespace arcvane::engine {

namespace fs = std::filesystem;

namespace {

bool readable(const fs::path &path)
{
    const Format *format = format_by_extension(path.extension().string());
    return format && format->readable();
}

// The path as the file system resolves it, for comparing names that may be spelled differently.
fs::path resolved(const fs::path &path)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    return ec ? fs::absolute(path, ec).lexically_normal() : p;
}

} // namespace

Plan plan_conversion(const std::vector<fs::path> &inputs, const fs::path &output_folder, const Format &to)
{
    Plan plan;
    for (const fs::path &input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            std::vector<fs::path> found;
            for (fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec) && readable(it->path()))
                    found.push_back(it->path().lexically_relative(input));
            std::sort(found.begin(), found.end(),
                      [](const fs::path &a, const fs::path &b) { return a.generic_string() < b.generic_string(); });
            for (const fs::path &relative : found) {
                fs::path output = output_folder / relative;
                output.replace_extension(to.written_extension());
                plan.jobs.push_back({input / relative, output, {}});
            }
        } else if (fs::exists(input, ec)) {
            fs::path output = output_folder / input.filename();
            output.replace_extension(to.written_extension());
            plan.jobs.push_back({input, output, {}});
        } else {
            plan.missing.push_back(input.string());
        }
    }

    std::set<fs::path> sources;
    for (const Job &job : plan.jobs)
        sources.insert(resolved(job.input));
    std::map<fs::path, size_t> taken;
    for (size_t i = 0; i < plan.jobs.size(); ++i) {
        Job &job = plan.jobs[i];
        const fs::path output = resolved(job.output);
        if (sources.count(output))
            job.refusal = "the output would overwrite an input file (" + job.output.string() + ")";
        else if (auto [at, fresh] = taken.emplace(output, i); !fresh)
            job.refusal = "another input is converted to the same output (" + plan.jobs[at->second].input.string() + ")";
    }
    return plan;
}

std::vector<Job> shard(const std::vector<Job> &jobs, int index, int count)
{
    std::vector<Job> slice;
    if (count < 1 || index < 0 || index >= count)
        return slice;
    for (size_t i = size_t(index); i < jobs.size(); i += size_t(count))
        slice.push_back(jobs[i]);
    return slice;
}

const char *outcome_name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Converted: return "converted";
    case Outcome::Skipped: return "skipped";
    default: return "failed";
    }
}

std::string warnings_text(const std::vector<Warning> &warnings)
{
    std::string text;
    for (const Warning &w : warnings) {
        if (!text.empty())
            text += "; ";
        text += (w.damage ? "damaged: " : "note: ") + w.text;
    }
    return text;
}

FileResult convert_file(const Job &job, const ConvertOptions &options)
{
    const auto start = std::chrono::steady_clock::now();
    FileResult result;
    auto finish = [&](Outcome outcome, std::string reason) {
        result.outcome = outcome;
        result.reason = std::move(reason);
        result.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return result;
    };
    std::error_code ec;
    result.bytes_in = fs::file_size(job.input, ec);
    if (ec)
        result.bytes_in = 0;
    if (!job.refusal.empty())
        return finish(Outcome::Failed, job.refusal);
    if (!options.to || !options.to->writable())
        return finish(Outcome::Failed, "no writable output format");
    if (fs::exists(job.output, ec)) {
        if (fs::equivalent(job.input, job.output, ec))
            return finish(Outcome::Failed, "the output would overwrite the input file");
        if (!options.overwrite)
            return finish(Outcome::Skipped, "the output exists");
    }
    if (options.dry_run)
        return finish(Outcome::Converted, "dry run: nothing written");
    Image image;
    if (Status s = read_image(job.input, image); !s) {
        result.unreadable = true;
        return finish(Outcome::Failed, s.message);
    }
    result.warnings = image.warnings;
    const std::string warned = warnings_text(image.warnings);
    if (options.strict && image.damaged())
        return finish(Outcome::Failed, warned);
    fs::create_directories(job.output.parent_path(), ec);
    if (ec)
        return finish(Outcome::Failed, "cannot create the folder " + job.output.parent_path().string() + ": " +
                                           ec.message());
    if (Status s = write_image_as(job.output, image, *options.to, options.write); !s)
        return finish(Outcome::Failed, s.message);
    result.bytes_out = fs::file_size(job.output, ec);
    return finish(Outcome::Converted, warned);
}

} // namespace arcvane::engine
