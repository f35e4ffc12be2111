// The command line's codec modules: a command loads the libraries of the formats it meets and no
// others, and a module that is missing or not the program's own is a failure that names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arcvane/engine.hpp"
#include "fingerprint_generator.h"
#include "cli_support.h"
#include "test_support.h"

#include "../status_assert.h"

namespace fs = std::filesystem;
using namespace arcvane;
using namespace clisupport;

namespace {

const char *const kCodecLibraries[] = {"libjpeg", "libpng", "libtiff", "libgif", "libopenjp2"};

void write_print(const fs::path &path)
{
    Image image;
    image.width = 40;
    image.height = 48;
    image.channels = 1;
    image.pixels = arcvane::tools::generate_fingerprint(40, 48, 5);
    image.ppi = 500;
    ASSERT_TRUE(Succeeded(engine::write_image(path, image, {})));
}

// The command run as `program` with the dynamic loader telling which files it loads.
CliRun run_as(const testsupport::TempDir &dir, const fs::path &program, const std::vector<std::string> &args,
              bool loads = false)
{
    std::string command = loads ? "LD_DEBUG=files " + quoted(program.string()) : quoted(program.string());
    for (const std::string &a : args)
        command += " " + quoted(a);
    const fs::path out = dir.path() / ".stdout", err = dir.path() / ".stderr";
    const int raw = std::system((command + " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null").c_str());
    const auto text = [](const fs::path &p) {
        const auto b = testsupport::read_bytes(p);
        return std::string(b.begin(), b.end());
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text(out), text(err)};
}

bool loaded(const CliRun &run, const std::string &library)
{
    return run.err.find("file=" + library) != std::string::npos;
}

TEST(CliCodecModules, ACommandLoadsOnlyTheLibrariesOfTheFormatsItMeets)
{
    testsupport::TempDir dir;
    write_print(dir.path() / "a.wsq");
    write_print(dir.path() / "a.png");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> libraries; // of kCodecLibraries, those loaded
    } cases[] = {
        {{"--version"}, {}},
        {{"--help"}, {}},
        {{"info", (dir.path() / "a.wsq").string()}, {}},
        {{"convert", "--to", "png", "-o", (dir.path() / "out").string(), (dir.path() / "a.wsq").string()}, {}},
        {{"info", "--decode", (dir.path() / "a.png").string()}, {"libpng"}},
        {{"convert", "--to", "jp2", "-o", (dir.path() / "out").string(), (dir.path() / "a.png").string()},
         {"libpng", "libopenjp2"}},
    };
    for (const auto &c : cases) {
        const CliRun run = run_as(dir, ARCVANE_CLI, c.args, true);
        EXPECT_EQ(run.status, 0) << c.args[0] << run.err;
        for (const char *library : kCodecLibraries) {
            const bool expected = std::find(c.libraries.begin(), c.libraries.end(), library) != c.libraries.end();
            EXPECT_EQ(loaded(run, library), expected) << c.args[0] << " " << c.args.back() << ": " << library;
        }
    }
}

TEST(CliCodecModules, AMissingOrForeignModuleIsAFailureThatNamesIt)
{
    testsupport::TempDir dir;
    write_print(dir.path() / "a.wsq");
    write_print(dir.path() / "a.png");
    const fs::path program = dir.path() / "bin/arcvane-cli";
    const fs::path modules = (program.parent_path() / ARCVANE_CODEC_MODULE_DIR).lexically_normal();
    fs::create_directories(program.parent_path());
    fs::copy_file(ARCVANE_CLI, program);
    const struct {
        const char *module; // what lies where png.so belongs: nothing, an empty file or another module
        const char *why;
    } cases[] = {
        {nullptr, "No such file"},
        {"", "png.so"},
        {"jpeg.so", "not this program's png module"},
    };
    for (const auto &c : cases) {
        fs::remove_all(modules);
        if (c.module) {
            fs::create_directories(modules);
            if (*c.module)
                fs::copy_file(fs::path(ARCVANE_CODEC_MODULE_BUILD_DIR) / c.module, modules / "png.so");
            else
                testsupport::write_bytes(modules / "png.so", {});
        }
        const CliRun read = run_as(dir, program, {"info", "--decode", (dir.path() / "a.png").string()});
        EXPECT_EQ(read.status, 1) << read.err;
        EXPECT_NE(read.out.find("PNG needs the program's codec module, which cannot be used"), std::string::npos)
            << read.out << read.err;
        EXPECT_NE(read.out.find(c.why), std::string::npos) << read.out;
        // What needs no module still works.
        const CliRun convert =
            run_as(dir, program, {"convert", "--to", "png", "--overwrite", "-o", (dir.path() / "out").string(),
                                  (dir.path() / "a.wsq").string()});
        EXPECT_EQ(convert.status, 0) << convert.err;
    }
}

} // namespace
