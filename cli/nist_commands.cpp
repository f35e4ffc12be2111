// arcvane-cli nist: building, editing, checking transactions and their text form.
#include <algorithm>
#include <charconv>
#include <iostream>
#include <new>

#include "arcvane/engine.hpp"
#include "arcvane/nist.hpp"
#include "cli_commands.h"
#include "nist_validate.h"

namespace fs = std::filesystem;

namespace arcvane::cli {

namespace {

constexpr const char *kNistUsage = R"(Usage:
  arcvane-cli nist build -o OUT.an2 [--overwrite] --tot TOT [--field T.F=VALUE]... --image TYPE:FGP:FILE...
                         [--impression N] [--ppi N] [--bitrate R] [--lossless png|jp2] [--date CCYYMMDD]
  arcvane-cli nist edit IN.an2 (-o OUT.an2 [--overwrite] | --in-place) [--set ADDR=VALUE]... [--insert ADDR=VALUE]...
                        [--delete ADDR]... [--insert-image TYPE:FGP:FILE]... [--delete-record INDEX]...
                        [--ppi N] [--bitrate R] [--lossless png|jp2]
  arcvane-cli nist to-text IN.an2 [-o T.txt [--side-files] [--overwrite]]
  arcvane-cli nist from-text T.txt -o OUT.an2 [--overwrite]
  arcvane-cli nist validate [--profile NAME|FILE] [--json | --csv] [--decode] [-j N] IN.an2|FOLDER...
  arcvane-cli nist from-card SCAN -o OUT.eft [--tot TOT] [--field T.F=VALUE]... (see nist from-card --help)

build: a transaction from images. --image 14:1:thumb.wsq puts thumb.wsq into a Type-14 record at finger
position 1 (types 4, 10, 13, 14, 15). A WSQ of 8-bit gray at 500 ppi or less is stored byte for byte; other gray
500 ppi prints become WSQ at --bitrate (default 0.75, lossy); latents, palms and prints above 500 ppi are
stored lossless (PNG, or JPEG 2000 reversible with --lossless jp2); faces as JPEG. The resolution comes from each image file; an image that states none
is refused unless --ppi gives it. --field sets Type-1 and Type-2 fields (1.007, 1.008 and 1.009 have no
default; 1.002 is 0500, 1.005 today in UTC unless --date).
edit: ADDR is [RECORD:]TYPE.FIELD[.SUBFIELD[.ITEM]] ("2.018", "14.013.1", "3:14.013"; a binary header
field by name, "4.IMP"); VALUE takes \R between subfields, \U between items, \\ for a backslash. The
changes apply in the order given; only changed records are rewritten, lengths and the record list 1.003
follow. OUT may not be IN unless --in-place, which replaces IN atomically keeping its mode and owner (a
link: the file it names). A value never holds FS or GS, a subfield never RS, an item never US.
Outputs (OUT, T.txt and its side files) are never written over an existing file ("exists, not
replaced") unless --overwrite, which replaces them atomically.
to-text: one line per field, RECORD.TYPE.FIELD=VALUE; image data inline as base64, or with --side-files
as files T.RECORD.EXT beside T.txt (never over the input). from-text turns such a text back into the
same bytes, reading side files from the text's folder only.
validate: checks lengths, the record list, mandatory fields, dates, image sizes, compression and
resolution; with --profile (the shipped "ebts", or a profile file) the transaction's types, record
counts and field rules too. Images are checked by their structure (WSQ blocks, PNG and JPEG headers,
Type-8 data against SRT and size) and decoded only where a rule needs the pixels (JPEG 2000, Group 4),
up to 32 megapixels; --decode decodes every image. FOLDERs are walked for transactions (by extension or
a Type-1 record at the start); -j N checks N at once. --json: one document, {"files": [...], "summary":
{...}}; --csv: one row a finding (a clean file one row), the summary on stderr. After more than one
file, a summary by rule and severity. Exit status: 0 no errors, 1 errors (or a failure), 2 usage error.
)";

int nist_usage(const std::string &message)
{
    std::cerr << "arcvane-cli nist: " << message << "\n" << kNistUsage;
    return 2;
}

int fail(const std::string &file, const std::string &reason)
{
    std::cerr << "arcvane-cli: " << printable(file) << ": " << printable(reason) << "\n";
    return 1;
}


template <typename T> bool number(const std::string &text, T &out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// "TYPE:FGP:FILE" (the file name may hold colons).
bool image_argument(const std::string &text, nist::BuildImage &image)
{
    const size_t a = text.find(':');
    const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos || !number(text.substr(0, a), image.type) ||
        !number(text.substr(a + 1, b - a - 1), image.position) || b + 1 >= text.size())
        return false;
    image.name = text.substr(b + 1);
    return true;
}

// --lossless png|jp2: how what must be kept exactly is stored.
bool lossless_argument(const std::string &text, bool &jpeg2000)
{
    jpeg2000 = text == "jp2";
    return text == "png" || text == "jp2";
}

// A transaction written record by record, never assembled into one more copy of it.
Status write_transaction_file(const fs::path &path, const nist::Transaction &t, engine::WriteMode mode)
{
    return engine::write_file_in_pieces(
        path, [&t](const engine::PieceWriter &put) { return nist::write_transaction(t, put); }, mode);
}

bool same_file(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

int run_build(const std::vector<std::string> &args)
{
    nist::BuildRequest request;
    fs::path output;
    std::optional<int> ppi;
    int impression = -1;
    bool jpeg2000 = false;
    bool overwrite = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "-o" && has_value) {
            output = args[++i];
        } else if (a == "--overwrite") {
            overwrite = true;
        } else if (a == "--tot" && has_value) {
            request.tot = args[++i];
        } else if (a == "--field" && has_value) {
            const std::string &f = args[++i];
            const size_t eq = f.find('=');
            std::string value;
            if (eq == std::string::npos || !nist::text_value(f.substr(eq + 1), value))
                return nist_usage("--field takes T.F=VALUE");
            request.fields.emplace_back(f.substr(0, eq), value);
        } else if (a == "--image" && has_value) {
            nist::BuildImage image;
            if (!image_argument(args[++i], image))
                return nist_usage("--image takes TYPE:FGP:FILE");
            request.images.push_back(std::move(image));
        } else if (a == "--ppi" && has_value) {
            int n = 0;
            if (!number(args[++i], n) || n < 1 || n > 10000)
                return nist_usage("--ppi takes a whole number from 1 to 10000");
            ppi = n;
        } else if (a == "--impression" && has_value) {
            if (!number(args[++i], impression) || impression < 0 || impression > 99)
                return nist_usage("--impression takes a number from 0 to 99");
        } else if (a == "--bitrate" && has_value) {
            if (!number(args[++i], request.wsq_bitrate) || !(request.wsq_bitrate > 0 && request.wsq_bitrate <= 8))
                return nist_usage("--bitrate takes a number above 0 and at most 8");
        } else if (a == "--lossless" && has_value) {
            if (!lossless_argument(args[++i], jpeg2000))
                return nist_usage("--lossless takes png or jp2");
        } else if (a == "--date" && has_value) {
            request.date = args[++i];
        } else {
            return nist_usage("unknown build argument '" + a + "'");
        }
    }
    if (output.empty() || request.tot.empty())
        return nist_usage("build needs -o OUT and --tot TOT");
    for (nist::BuildImage &image : request.images) {
        if (same_file(image.name, output))
            return fail(output.string(), "the output would overwrite an input file");
        if (Status s = engine::read_file(image.name, image.file); !s)
            return fail(image.name, s.message);
        image.ppi = ppi;
        image.impression = impression;
        image.jpeg2000 = jpeg2000;
    }
    nist::Transaction t;
    std::vector<std::string> notes;
    if (Status s = nist::build_transaction(request, t, &notes); !s)
        return fail(output.string(), s.message);
    for (const std::string &note : notes)
        std::cerr << "arcvane-cli: " << note << "\n";
    if (Status s = write_transaction_file(output, t, write_mode(overwrite)); !s)
        return fail(output.string(), write_failure_text(s));
    return 0;
}

int run_edit(const std::vector<std::string> &args)
{
    fs::path input, output;
    bool in_place = false, overwrite = false;
    std::optional<int> ppi;
    double bitrate = 0.75;
    bool jpeg2000 = false;
    std::vector<std::pair<std::string, std::string>> edits; // option, argument, in order
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "-o" && has_value)
            output = args[++i];
        else if (a == "--in-place")
            in_place = true;
        else if (a == "--overwrite")
            overwrite = true;
        else if (a == "--ppi" && has_value) {
            int n = 0;
            if (!number(args[++i], n) || n < 1 || n > 10000)
                return nist_usage("--ppi takes a whole number from 1 to 10000");
            ppi = n;
        } else if (a == "--bitrate" && has_value) {
            if (!number(args[++i], bitrate) || !(bitrate > 0 && bitrate <= 8))
                return nist_usage("--bitrate takes a number above 0 and at most 8");
        } else if (a == "--lossless" && has_value) {
            if (!lossless_argument(args[++i], jpeg2000))
                return nist_usage("--lossless takes png or jp2");
        } else if ((a == "--set" || a == "--insert" || a == "--delete" || a == "--insert-image" ||
                    a == "--delete-record") && has_value)
            edits.emplace_back(a, args[++i]);
        else if (!a.empty() && a[0] != '-' && input.empty())
            input = a;
        else
            return nist_usage("unknown edit argument '" + a + "'");
    }
    if (input.empty() || (output.empty() && !in_place) || (!output.empty() && in_place))
        return nist_usage("edit needs IN and either -o OUT or --in-place");
    if (in_place)
        output = input;
    else if (same_file(input, output))
        return fail(output.string(), "the output would overwrite the input file (use --in-place to replace it)");
    std::vector<uint8_t> bytes;
    if (Status s = engine::read_file(input, bytes); !s)
        return fail(input.string(), s.message);
    // Held by its fields: with the bytes read gone, a big value is held once.
    nist::Transaction t = nist::parse_transaction(bytes, nist::Holding::fields);
    std::vector<uint8_t>().swap(bytes);
    if (!t.status)
        return fail(input.string(), t.status.message);
    for (const auto &[option, argument] : edits) {
        Status s;
        if (option == "--delete-record") {
            size_t index = 0;
            if (!number(argument, index))
                return nist_usage("--delete-record takes a record index");
            s = nist::delete_record(t, index);
        } else if (option == "--insert-image") {
            nist::BuildImage image;
            if (!image_argument(argument, image))
                return nist_usage("--insert-image takes TYPE:FGP:FILE");
            if (Status read = engine::read_file(image.name, image.file); !read)
                return fail(image.name, read.message);
            image.ppi = ppi;
            image.jpeg2000 = jpeg2000;
            const nist::Field *date = t.records.front().field(5);
            std::string note;
            s = nist::insert_image(t, image, date ? date->value : std::string(), bitrate, &note);
            if (s)
                std::cerr << "arcvane-cli: " << note << "\n";
        } else {
            const size_t eq = option == "--delete" ? std::string::npos : argument.find('=');
            if (option != "--delete" && eq == std::string::npos)
                return nist_usage(option + " takes ADDR=VALUE");
            nist::Address address;
            std::string value;
            if (Status p = nist::parse_address(argument.substr(0, eq), address); !p)
                return nist_usage(p.message);
            if (eq != std::string::npos && !nist::text_value(argument.substr(eq + 1), value))
                return nist_usage(option + ": a backslash that is not \\\\, \\R, \\U or \\xHH");
            s = nist::edit_field(t, address,
                                 option == "--set" ? nist::Edit::Set : option == "--insert" ? nist::Edit::Insert : nist::Edit::Delete,
                                 value);
        }
        if (!s)
            return fail(input.string(), option + " " + argument + ": " + s.message);
    }
    // --in-place replaces the input keeping its mode and owner (through a link, the file it names);
    // -o OUT replaces a file only with --overwrite.
    const engine::WriteMode mode = in_place ? engine::WriteMode::in_place : write_mode(overwrite);
    if (Status s = write_transaction_file(output, t, mode); !s)
        return fail(output.string(), write_failure_text(s));
    return 0;
}

int run_to_text(const std::vector<std::string> &args)
{
    fs::path input, output;
    bool side_files = false, overwrite = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (args[i] == "--side-files")
            side_files = true;
        else if (args[i] == "--overwrite")
            overwrite = true;
        else if (!args[i].empty() && args[i][0] != '-' && input.empty())
            input = args[i];
        else
            return nist_usage("unknown to-text argument '" + args[i] + "'");
    }
    if (input.empty() || (side_files && output.empty()))
        return nist_usage("to-text needs IN (and -o T.txt for --side-files)");
    if (!output.empty() && same_file(input, output))
        return fail(output.string(), "the output would overwrite the input file");
    std::vector<uint8_t> bytes;
    if (Status s = engine::read_file(input, bytes); !s)
        return fail(input.string(), s.message);
    const nist::Transaction t = nist::parse_transaction(bytes, nist::Holding::fields);
    std::vector<uint8_t>().swap(bytes);
    std::string text;
    std::vector<nist::ExtractedFile> files;
    nist::TextOptions options;
    if (side_files)
        options.side_file_stem = output.stem().string();
    if (Status s = nist::to_text(t, options, text, &files); !s)
        return fail(input.string(), s.message);
    // A side file never takes the input's place, not even with --overwrite; without it, one that exists
    // stops the run before anything is written.
    for (const nist::ExtractedFile &f : files) {
        const fs::path side = output.parent_path() / f.name;
        std::error_code ec;
        if (same_file(input, side))
            return fail(side.string(), "the side file would overwrite the input file");
        if (!overwrite && fs::symlink_status(side, ec).type() != fs::file_type::not_found)
            return fail(side.string(), "exists, not replaced");
    }
    for (const nist::ExtractedFile &f : files)
        if (Status s = engine::write_file_atomically(output.parent_path() / f.name, f.bytes, write_mode(overwrite)); !s)
            return fail(f.name, write_failure_text(s));
    if (output.empty()) {
        std::cout << text;
        return 0;
    }
    const std::span<const uint8_t> out(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    if (Status s = engine::write_file_atomically(output, out, write_mode(overwrite)); !s)
        return fail(output.string(), write_failure_text(s));
    return 0;
}

int run_from_text(const std::vector<std::string> &args)
{
    fs::path input, output;
    bool overwrite = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (args[i] == "--overwrite")
            overwrite = true;
        else if (!args[i].empty() && args[i][0] != '-' && input.empty())
            input = args[i];
        else
            return nist_usage("unknown from-text argument '" + args[i] + "'");
    }
    if (input.empty() || output.empty())
        return nist_usage("from-text needs T.txt and -o OUT");
    if (same_file(input, output))
        return fail(output.string(), "the output would overwrite the input file");
    std::vector<uint8_t> text;
    if (Status s = engine::read_file(input, text); !s)
        return fail(input.string(), s.message);
    // Side files are plain names beside the text (the library refuses any path), never links out of its folder.
    const fs::path folder = input.parent_path();
    const auto reader = [&](const std::string &name, std::vector<uint8_t> &bytes) {
        return engine::read_file_in_folder(folder, name, bytes);
    };
    nist::Transaction t;
    if (Status s = nist::from_text({reinterpret_cast<const char *>(text.data()), text.size()}, reader, t,
                                   nist::Holding::fields);
        !s)
        return fail(input.string(), s.message);
    std::vector<uint8_t>().swap(text);
    if (Status s = write_transaction_file(output, t, write_mode(overwrite)); !s)
        return fail(output.string(), write_failure_text(s));
    return 0;
}

int run_command(const std::vector<std::string> &args)
{
    if (args.empty())
        return nist_usage("no nist command given");
    const std::string &command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // "nist help", or --help anywhere before "--" (nist build --help).
    const bool asks_help = command == "help" ||
                           std::any_of(args.begin(), std::find(args.begin(), args.end(), std::string("--")),
                                       [](const std::string &a) { return a == "--help" || a == "-h"; });
    if (command == "from-card")
        return run_from_card(rest);
    if (asks_help) {
        std::cout << kNistUsage;
        return 0;
    }
    if (command == "build")
        return run_build(rest);
    if (command == "edit")
        return run_edit(rest);
    if (command == "to-text")
        return run_to_text(rest);
    if (command == "from-text")
        return run_from_text(rest);
    if (command == "validate")
        return run_validate(rest);
    return nist_usage("unknown nist command '" + command + "'");
}

} // namespace

int run_nist(const std::vector<std::string> &args)
{
    // Memory a transaction cannot have is a failure told, not an abort; nothing is left written.
    try {
        return run_command(args);
    } catch (const std::bad_alloc &) {
        std::cerr << "arcvane-cli nist: not enough memory for the transaction\n";
        return 1;
    }
}

} // namespace arcvane::cli
