// arcvane-cli on ANSI/NIST-ITL transactions: listing, extracting the images, writing back.
#include <charconv>
#include <fstream>
#include <iostream>

#include "arcvane/engine.hpp"
#include "arcvane/nist.hpp"
#include "cli_commands.h"

namespace fs = std::filesystem;

namespace arcvane::cli {

namespace {

bool load(const std::string &path, std::vector<uint8_t> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int fail(const std::string &file, const std::string &reason)
{
    std::cerr << "arcvane-cli: " << file << ": " << reason << "\n";
    return 1;
}

} // namespace

bool is_transaction(const std::string &path, std::span<const uint8_t> bytes)
{
    std::string extension = fs::path(path).extension().string();
    for (char &c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".an2" || extension == ".eft" || extension == ".nist" || extension == ".int")
        return true;
    static constexpr char kTypeOneStart[] = "1.001:";
    return bytes.size() > 6 && std::equal(kTypeOneStart, kTypeOneStart + 6, bytes.begin());
}

bool transaction_info(const std::string &path, std::span<const uint8_t> bytes, bool json, std::ostream &out)
{
    const nist::Transaction t = nist::parse_transaction(bytes);
    if (json)
        out << nist::info_json(t);
    else
        out << path << "\n" << nist::info_text(t);
    if (!t.status)
        std::cerr << "arcvane-cli: " << path << ": " << t.status.message << "\n";
    return t.status.ok();
}

int run_extract(const std::vector<std::string> &args)
{
    fs::path output;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size())
            output = args[++i];
        else if (!args[i].empty() && args[i][0] == '-')
            return usage("unknown option '" + args[i] + "'");
        else
            files.push_back(args[i]);
    }
    if (output.empty() || files.empty())
        return usage("extract needs -o OUTDIR and at least one transaction");
    int status = 0;
    for (const std::string &file : files) {
        std::vector<uint8_t> bytes;
        if (!load(file, bytes)) {
            status = fail(file, "No such file");
            continue;
        }
        const nist::Transaction t = nist::parse_transaction(bytes);
        if (!t.status)
            status = fail(file, t.status.message); // the records before the damage are still extracted
        std::vector<std::string> errors;
        for (const nist::ExtractedFile &extracted : nist::extract_files(t, fs::path(file).stem().string(), &errors)) {
            std::error_code ec;
            fs::create_directories(output, ec);
            if (Status s = engine::write_file_atomically(output / extracted.name, extracted.bytes); !s)
                status = fail((output / extracted.name).string(), s.message);
            else
                std::cout << (output / extracted.name).string() << "\n";
        }
        for (const std::string &error : errors)
            status = fail(file, error);
    }
    return status;
}

int run_rewrite(const std::vector<std::string> &args)
{
    nist::RewriteOptions options;
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--recompress" && i + 1 < args.size()) {
            if (args[++i] != "wsq")
                return usage("--recompress takes wsq");
            options.recompress_wsq = true;
        } else if (args[i] == "--bitrate" && i + 1 < args.size()) {
            const std::string &text = args[++i];
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.bitrate);
            if (ec != std::errc() || end != text.data() + text.size() || !(options.bitrate > 0 && options.bitrate <= 8))
                return usage("--bitrate takes a number above 0 and at most 8");
        } else if (!args[i].empty() && args[i][0] == '-') {
            return usage("unknown option '" + args[i] + "'");
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.size() != 2)
        return usage("rewrite needs IN and OUT");
    std::error_code ec;
    if (fs::exists(paths[1], ec) && fs::equivalent(paths[0], paths[1], ec))
        return fail(paths[1], "the output would overwrite the input file");
    std::vector<uint8_t> bytes, out;
    if (!load(paths[0], bytes))
        return fail(paths[0], "No such file");
    const nist::Transaction t = nist::parse_transaction(bytes);
    std::vector<std::string> left;
    if (Status s = nist::rewrite(t, options, out, &left); !s)
        return fail(paths[0], s.message);
    for (const std::string &line : left)
        std::cerr << "arcvane-cli: " << paths[0] << ": " << line << "\n";
    if (Status s = engine::write_file_atomically(paths[1], out); !s)
        return fail(paths[1], s.message);
    return 0;
}

} // namespace arcvane::cli
