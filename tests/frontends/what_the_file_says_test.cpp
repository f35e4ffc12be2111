// What a file says, at every edge: a WSQ print (resolution known or not, texts or none) through every
// front end that writes files (convert, Python's write, extract, extract --decode) into every writable
// format. Each output, read back by our reader and by an independent one where one is installed, gives
// the source's resolution, or none and a warning the user sees; NIST_COM text outside WSQ holds no
// attribute of a WSQ encoding; WSQ output keeps every attribute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "arcvane/engine.hpp"
#include "arcvane/image.hpp"
#include "arcvane/nist.hpp"
#include "frontend_support.h"

namespace {

namespace fs = std::filesystem;
using arcvane::Image;
using arcvane::NistField;

// The formats whose files have a field for the resolution (Netpbm in its "# ppi N" comment line); every
// other writable one drops it with a warning.
const std::set<std::string> kFormatsWithRoomForPpi = {"wsq", "jp2", "png", "jpg", "bmp", "tif", "pbm", "pgm", "ppm"};

const char *const kEncodingAttributes[] = {"PIX_WIDTH", "PIX_HEIGHT", "PIX_DEPTH",   "PPI",
                                           "LOSSY",     "COLORSPACE", "COMPRESSION", "WSQ_BITRATE"};
const std::string kComment = "case 17, left thumb";
const NistField kClass{"FING_CLASS", "W"};

bool is_encoding_attribute(const std::string &name)
{
    return std::find(std::begin(kEncodingAttributes), std::end(kEncodingAttributes), name) !=
           std::end(kEncodingAttributes);
}

std::string quoted(const std::string &arg)
{
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string file_text(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Ran {
    int status;
    std::string out, err;
};

// A command line as a user types it, standard output and error kept.
Ran run(const fs::path &folder, const std::string &command)
{
    const fs::path out = folder / ".stdout", err = folder / ".stderr";
    const int raw = std::system((command + " >" + quoted(out) + " 2>" + quoted(err) + " </dev/null").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, file_text(out), file_text(err)};
}

std::string cli(const std::vector<std::string> &args)
{
    std::string command = quoted(ARCVANE_CLI);
    for (const std::string &a : args)
        command += " " + quoted(a);
    return command;
}

bool has_tool(const char *name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string python(const std::string &script, const std::vector<std::string> &args)
{
    std::string command = "PYTHONPATH=" + quoted(ARCVANE_PYTHON_PATH) + " PYTHONDONTWRITEBYTECODE=1 ";
#ifdef ARCVANE_PYTHON_PRELOAD
    command += "LD_PRELOAD=" + quoted(ARCVANE_PYTHON_PRELOAD) + " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 ";
#endif
    command += quoted(ARCVANE_PYTHON) + " -W always -c " + quoted(script);
    for (const std::string &a : args)
        command += " " + quoted(a);
    return command;
}

// An independent reader's resolution: ImageMagick's density and unit, or empty for "Undefined".
std::optional<int> identify_ppi(const fs::path &folder, const fs::path &file)
{
    const Ran r = run(folder, "identify -format '%x %U' " + quoted(file));
    EXPECT_EQ(r.status, 0) << r.err;
    double value = 0;
    char unit[64] = {};
    if (std::sscanf(r.out.c_str(), "%lf %63s", &value, unit) != 2 || std::string(unit) == "Undefined" || value <= 0)
        return std::nullopt;
    return int(std::lround(std::string(unit) == "PixelsPerCentimeter" ? value * 2.54 : value));
}

// libtiff's own reading of a TIFF file's resolution (its "Resolution: X, Y pixels/inch" line), or
// empty when the file states none.
std::optional<int> tiffinfo_ppi(const fs::path &folder, const fs::path &file)
{
    const Ran r = run(folder, "tiffinfo " + quoted(file));
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("Resolution: ");
    double x = 0, y = 0;
    char unit[64] = {};
    if (at == std::string::npos ||
        std::sscanf(r.out.c_str() + at, "Resolution: %lf, %lf %63s", &x, &y, unit) != 3 || x <= 0)
        return std::nullopt;
    return int(std::lround(std::string(unit) == "pixels/cm" ? x * 2.54 : x));
}

Image fingerprint(int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(uint8_t(128 + 100 * std::sin((x + y / 2) * 0.35)));
    return image;
}

std::vector<uint8_t> wsq_file(std::optional<int> ppi, bool texts)
{
    Image image = fingerprint(96, 80);
    image.ppi = ppi;
    if (texts) {
        image.comments = {kComment};
        image.nist_com = {kClass};
    }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(arcvane::encode_image(image, *arcvane::format_by_id("wsq"), {}, bytes).ok());
    return bytes;
}

void write_file(const fs::path &p, const std::vector<uint8_t> &bytes)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

bool keeps_ppi(const arcvane::Format &format) { return kFormatsWithRoomForPpi.count(std::string(format.id)) != 0; }

struct Expected {
    std::optional<int> ppi;
    bool texts = false; // the comment and FING_CLASS were in the source
};

// One output, read back by our reader and an independent one; `told` is what the user was shown.
void expect_says(const fs::path &folder, const fs::path &file, const Expected &want, const std::string &told)
{
    const arcvane::Format &format = *arcvane::format_by_extension(file.extension().string());
    SCOPED_TRACE(file.filename().string() + ", told: " + told);
    Image back;
    ASSERT_TRUE(arcvane::engine::read_image(file, back).ok());
    const bool room_for_ppi = keeps_ppi(format);
    EXPECT_EQ(back.ppi, room_for_ppi ? want.ppi : std::nullopt);
    EXPECT_EQ(told.find("has no room for the resolution: " + std::to_string(want.ppi.value_or(0)) + " ppi not stored") !=
                  std::string::npos,
              want.ppi && !room_for_ppi);
    EXPECT_EQ(told.find("has no room for texts") != std::string::npos, want.texts && !format.keeps_texts);
    if (format.keeps_texts) {
        EXPECT_EQ(std::find(back.comments.begin(), back.comments.end(), kComment) != back.comments.end(), want.texts);
        EXPECT_EQ(std::find(back.nist_com.begin(), back.nist_com.end(), kClass) != back.nist_com.end(), want.texts);
        for (const NistField &field : back.nist_com)
            if (format.id != "wsq") {
                EXPECT_FALSE(is_encoding_attribute(field.first)) << field.first << " " << field.second;
            }
        if (format.id == "wsq") {
            for (const char *name : kEncodingAttributes)
                EXPECT_TRUE(std::any_of(back.nist_com.begin(), back.nist_com.end(),
                                        [&](const NistField &f) { return f.first == name; }))
                    << name;
        }
    }
    // Independent readers: libtiff's tiffinfo states a TIFF's resolution, ImageMagick that of PNG, JPEG
    // and BMP (BMP files without one it gives its default of 72, so there only a stated one is
    // compared); netpbm and OpenJPEG take the file as valid (they state no resolution of these).
    const std::string_view id = format.id;
    if (id == "tif" && has_tool("tiffinfo")) {
        EXPECT_EQ(tiffinfo_ppi(folder, file), want.ppi) << "tiffinfo";
    } else if ((id == "png" || id == "jpg" || ((id == "tif" || id == "bmp") && want.ppi)) && has_tool("identify")) {
        EXPECT_EQ(identify_ppi(folder, file), want.ppi) << "identify";
    } else if ((id == "pgm" || id == "ppm" || id == "pbm") && has_tool("pamfile")) {
        EXPECT_EQ(run(folder, "pamfile " + quoted(file)).status, 0) << "pamfile";
    } else if ((id == "jp2" || id == "jpc") && has_tool("opj_dump")) {
        EXPECT_EQ(run(folder, "opj_dump -i " + quoted(file)).status, 0) << "opj_dump";
    }
}

class WhatTheFileSays : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/what-the-file-says-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path folder_;
};

std::vector<const arcvane::Format *> written_formats()
{
    std::vector<const arcvane::Format *> out;
    for (const arcvane::Format &f : arcvane::formats())
        if (f.writable() && f.type8_kind < 0 && f.id != "pnm")
            out.push_back(&f);
    return out;
}

TEST_F(WhatTheFileSays, ConvertAndPythonWrite)
{
    const bool with_python = python_module_built();
    if (!with_python)
        std::fprintf(stderr, "the Python module is not built: its column is left out\n");
    static const char *const script = R"(import sys, arcvane
pixels, info = arcvane.read(sys.argv[1])
arcvane.write(sys.argv[2], pixels, info["ppi"], comments=info["comments"], nist_com=list(info["nist_com"].items())))";
    for (const std::optional<int> ppi : {std::optional<int>(500), std::optional<int>()})
        for (const bool texts : {true, false}) {
            const std::string label = std::string(ppi ? "500ppi" : "noppi") + (texts ? "-texts" : "");
            const fs::path source = folder_ / (label + ".wsq");
            write_file(source, wsq_file(ppi, texts));
            for (const arcvane::Format *format : written_formats()) {
                const std::string extension(format->written_extension());
                SCOPED_TRACE(label + " to " + extension);
                const fs::path converted = folder_ / ("convert-" + extension);
                const Ran c = run(folder_, cli({"convert", "--to", std::string(format->id), "-o", converted, source}));
                ASSERT_EQ(c.status, 0) << c.err;
                expect_says(folder_, converted / (label + "." + extension), {ppi, texts}, c.err);
                if (!with_python)
                    continue;
                const fs::path written = folder_ / ("python-" + label + "." + extension);
                const Ran p = run(folder_, python(script, {source, written}));
                ASSERT_EQ(p.status, 0) << p.err;
                EXPECT_EQ(p.err.empty(), c.err.empty()) << p.err; // the same warnings, as UserWarning
                expect_says(folder_, written, {ppi, texts}, p.err);
            }
        }
}

// A transaction with a WSQ record: extracted as stored and decoded into every format. Its records
// carry no texts; their resolution is the record's.
TEST_F(WhatTheFileSays, ExtractAndExtractDecode)
{
    const fs::path print = folder_ / "print.wsq";
    write_file(print, wsq_file(500, true));
    const fs::path transaction = folder_ / "t.an2";
    const Ran b = run(folder_, cli({"nist", "build", "--tot", "CAR", "--field", "1.007=DAI000000", "--field",
                                    "1.008=ORI000000", "--field", "1.009=TCN1", "--image", "14:1:" + print.string(),
                                    "-o", transaction}));
    ASSERT_EQ(b.status, 0) << b.err;
    const Ran stored = run(folder_, cli({"extract", "-o", folder_ / "stored", transaction}));
    ASSERT_EQ(stored.status, 0) << stored.err;
    const fs::path as_stored = folder_ / "stored" / "t.02.01.wsq";
    EXPECT_EQ(file_text(as_stored), file_text(print)); // byte for byte
    expect_says(folder_, as_stored, {500, true}, stored.err);
    for (const arcvane::Format *format : written_formats()) {
        const std::string extension(format->written_extension());
        SCOPED_TRACE("extract --decode " + extension);
        const fs::path out = folder_ / ("decode-" + extension);
        const Ran d = run(folder_, cli({"extract", "--decode", std::string(format->id), "-o", out, transaction}));
        ASSERT_EQ(d.status, 0) << d.err;
        const bool netpbm = extension == "pgm" || extension == "ppm" || extension == "pbm";
        expect_says(folder_, out / ("t.02.01." + (netpbm ? std::string("pgm") : extension)), {500, false}, d.err);
    }
}

// A record stored at 500 ppi whose WSQ stream says 255: extract writes the stream as stored and says
// both values, extract --decode states the record's; building from the extracted file keeps it WSQ.
TEST_F(WhatTheFileSays, RecordAndStreamDisagree)
{
    namespace nist = arcvane::nist;
    const std::vector<uint8_t> stream = wsq_file(255, false);
    nist::BuildRequest request;
    request.tot = "CAR";
    request.fields = {{"1.007", "DAI000000"}, {"1.008", "ORI000000"}, {"1.009", "TCN1"}};
    request.images.push_back({14, 8, -1, "finger 8", stream, 500});
    nist::Transaction t;
    std::vector<std::string> notes;
    ASSERT_TRUE(nist::build_transaction(request, t, &notes).ok());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("WSQ stored as it is; the file says 255 ppi, the record the given 500"), std::string::npos)
        << notes[0];
    ASSERT_EQ(t.records[2].image->ppi, 500);
    const fs::path transaction = folder_ / "tpcard.an2";
    write_file(transaction, nist::write_transaction(t));

    const Ran stored = run(folder_, cli({"extract", "-o", folder_ / "stored", transaction}));
    ASSERT_EQ(stored.status, 0) << stored.err;
    const fs::path as_stored = folder_ / "stored" / "tpcard.02.08.wsq";
    EXPECT_EQ(file_text(as_stored), std::string(stream.begin(), stream.end()));
    EXPECT_NE(stored.err.find("record 2: the record says 500 ppi, its WSQ stream says 255 ppi; the file is written "
                              "as stored"),
              std::string::npos)
        << stored.err;

    const Ran decoded = run(folder_, cli({"extract", "--decode", "png", "-o", folder_ / "decoded", transaction}));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    expect_says(folder_, folder_ / "decoded" / "tpcard.02.08.png", {500, false}, decoded.err);

    // Built again from the extracted file: the WSQ stays WSQ as it is (no lossless PNG of a lossy
    // picture), at the resolution the file states or the one given.
    for (const std::optional<int> given : {std::optional<int>(), std::optional<int>(500)}) {
        SCOPED_TRACE(given ? "--ppi 500" : "no --ppi");
        const fs::path again = folder_ / (given ? "given.an2" : "stated.an2");
        std::vector<std::string> args = {"nist", "build", "--tot", "CAR", "--field", "1.007=DAI000000", "--field",
                                         "1.008=ORI000000", "--field", "1.009=TCN1", "--image",
                                         "14:8:" + as_stored.string(), "-o", again};
        if (given)
            args.insert(args.begin() + 2, {"--ppi", std::to_string(*given)});
        const Ran b = run(folder_, cli(args));
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_NE(b.err.find("WSQ stored as it is"), std::string::npos) << b.err;
        EXPECT_EQ(b.err.find("the file says 255 ppi, the record the given 500") != std::string::npos, given.has_value())
            << b.err;
        const std::string bytes = file_text(again);
        const nist::Transaction back = nist::parse_transaction({reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()});
        ASSERT_TRUE(back.status.ok());
        ASSERT_EQ(back.records.size(), 3u);
        EXPECT_EQ(back.records[2].image->compression, nist::Compression::Wsq);
        EXPECT_EQ(back.records[2].image->ppi, given.value_or(255));
        EXPECT_EQ(back.records[2].image->data_length, stream.size());
    }
}

// WSQ to WSQ keeps every attribute the conformance files carry (ours rewritten, the others as they were).
TEST_F(WhatTheFileSays, WsqToWsqKeepsEveryAttribute)
{
    // The build's folder, or another the environment names (as the Python tests take it).
    const char *named = std::getenv("ARCVANE_CONFORMANCE_DIR");
    const fs::path dir = fs::path(named && *named ? named : ARCVANE_CONFORMANCE_DIR) / "wsq";
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        GTEST_SKIP() << "conformance folder " << dir.string() << " is absent";
    int files = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".wsq")
            continue;
        SCOPED_TRACE(e.path().filename().string());
        ++files;
        const fs::path out = folder_ / "wsq";
        const Ran c = run(folder_, cli({"convert", "--to", "wsq", "-o", out, e.path()}));
        ASSERT_EQ(c.status, 0) << c.err;
        Image source, back;
        ASSERT_TRUE(arcvane::engine::read_image(e.path(), source).ok());
        ASSERT_TRUE(arcvane::engine::read_image(out / e.path().filename(), back).ok());
        EXPECT_EQ(back.ppi, source.ppi);
        EXPECT_EQ(back.comments, source.comments);
        for (const NistField &field : source.nist_com) {
            const auto at = std::find_if(back.nist_com.begin(), back.nist_com.end(),
                                         [&](const NistField &f) { return f.first == field.first; });
            ASSERT_NE(at, back.nist_com.end()) << field.first;
            if (!is_encoding_attribute(field.first) || field.first == "PPI" || field.first == "PIX_WIDTH") {
                EXPECT_EQ(at->second, field.second) << field.first;
            }
        }
        EXPECT_TRUE(c.err.empty()) << c.err;
    }
    EXPECT_GT(files, 0);
}

} // namespace
