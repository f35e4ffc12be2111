// arcvane-cli stopped in the middle of a run, as a cluster's time limit or Ctrl-C stops it: real signals
// to a real run, then the same command again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "arcvane/engine.hpp"
#include "cli_support.h"
#include "fingerprint_generator.h"
#include "test_support.h"

#include "../status_assert.h"

extern char **environ;

using namespace clisupport;
using arcvane::Image;
namespace engine = arcvane::engine;

namespace {

std::string text_of(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log's rows for files: neither its header nor a run's first row.
size_t file_rows(const std::string &text)
{
    size_t rows = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.find('\n', at) == std::string::npos)
            break;
        rows += text.compare(at, 6, "input,") != 0 && text.compare(at, 5, "# run") != 0;
    }
    return rows;
}

// Inputs slow enough to convert (lossless JPEG 2000 of 384 x 384 prints) that a run can be caught midway.
void write_inputs(const fs::path &folder, int count)
{
    Image image;
    image.width = image.height = 384;
    image.channels = 1;
    image.pixels = arcvane::tools::generate_fingerprint(384, 384, 7);
    image.ppi = 500;
    fs::create_directories(folder);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Succeeded(arcvane::encode_image(image, *arcvane::format_by_id("pgm"), {}, bytes)));
    for (int i = 0; i < count; ++i)
        testsupport::write_bytes(folder / ("print-" + std::to_string(1000 + i) + ".pgm"), bytes);
}

// Starts a conversion with stdout and stderr in files; returns its process id.
pid_t start_conversion(const fs::path &work, const std::vector<std::string> &args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (work / "run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (work / "run.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{ARCVANE_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, ARCVANE_CLI, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits until the log holds `rows` rows after its header (false after 60 s).
bool wait_for_rows(const fs::path &log, size_t rows)
{
    for (int i = 0; i < 6000; ++i) {
        if (file_rows(text_of(log)) >= rows)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A sound 8-bit gray PNG, small on the disk but slow to decode: every row Paeth-filtered (each byte is
// unfiltered from its neighbours) and all rows alike, so that deflate shrinks them to almost nothing.
std::vector<uint8_t> slow_png(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> row(size_t(width) + 1), deflated;
    row[0] = 4;
    for (uint32_t x = 0; x < width; ++x)
        row[x + 1] = uint8_t(x * 7);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK);
    std::vector<uint8_t> buffer(size_t(1) << 16);
    const auto drain = [&](int flush) {
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            deflated.insert(deflated.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    for (uint32_t y = 0; y < height; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        drain(Z_NO_FLUSH);
    }
    drain(Z_FINISH);
    deflateEnd(&z);
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&png](const char *type, const std::vector<uint8_t> &data) {
        const auto be32 = [&png](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8)
                png.push_back(uint8_t(v >> s));
        };
        be32(uint32_t(data.size()));
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        be32(uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            header.push_back(uint8_t(v >> s));
    header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit gray, not interlaced
    chunk("IHDR", header);
    chunk("IDAT", deflated);
    chunk("IEND", {});
    return png;
}

// The resident memory of a running process, in bytes.
uint64_t resident_bytes(pid_t pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * uint64_t(::sysconf(_SC_PAGESIZE));
}

} // namespace

// SIGTERM while the one picture in hand is being decoded: the decoder gives it up between its rows, so
// the run ends well before the decode would have, the file counted and logged as failed (stopped),
// nothing left in the output folder, the log whole and the exit status the signal's.
TEST(CliInterrupt, SigtermStopsAPictureBeingDecoded)
{
    testsupport::TempDir dir;
    const fs::path in = dir.path() / "slow.png", out = dir.path() / "out", log = dir.path() / "run.csv";
    constexpr uint32_t kSide = 16384; // 2^28 pixels, the most a picture may have by default
    testsupport::write_bytes(in, slow_png(kSide, kSide));
    // The decode's own time, here in this process.
    const auto decode_start = std::chrono::steady_clock::now();
    {
        Image image;
        ASSERT_TRUE(Succeeded(engine::read_image(in, image)));
        ASSERT_EQ(image.width, int(kSide));
    }
    const double decode_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - decode_start).count();
    ASSERT_GE(decode_seconds, 0.5) << "the picture decodes too fast to be caught midway";

    const pid_t pid = start_conversion(dir.path(), {"convert", "--to", "pgm", "--log", log.string(), "-o", out.string(),
                                                    in.string()});
    // Under way: a good part of the picture's 256 MiB is filled in.
    bool decoding = false;
    for (int i = 0; i < 3000 && !decoding; ++i) {
        decoding = resident_bytes(pid) > (uint64_t(48) << 20);
        if (!decoding)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(decoding) << text_of(dir.path() / "run.err");
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    const double ending_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_LT(ending_seconds, decode_seconds / 2) << "the decode was not given up";
    ASSERT_TRUE(WIFEXITED(raw));
    const std::string err = text_of(dir.path() / "run.err");
    EXPECT_EQ(WEXITSTATUS(raw), 143) << err;
    EXPECT_NE(text_of(dir.path() / "run.out").find("0 converted, 0 skipped, 1 failed, 0 not started"), std::string::npos)
        << text_of(dir.path() / "run.out");
    EXPECT_NE(err.find("stopped by SIGTERM"), std::string::npos) << err;

    const std::string rows = text_of(log);
    ASSERT_EQ(rows.rfind("input,output,status,", 0), 0u) << rows;
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.compare(rows.size() - 2, 2, "\r\n"), 0) << "the last row is whole";
    EXPECT_EQ(file_rows(rows), 1u) << rows;
    EXPECT_NE(rows.find(",failed,"), std::string::npos) << rows;
    EXPECT_NE(rows.find("stopped on request"), std::string::npos) << rows;
    EXPECT_TRUE(!fs::exists(out) || files_under(out).empty()) << "no output, no temporary";
}

// SIGTERM and SIGINT: no new file is started, the files in hand are finished, the log holds a whole row
// for each finished file, the summary is printed and the exit status tells the signal. kill -9: the log
// still holds a whole row for every file finished. In each case the same command converts the rest.
TEST(CliInterrupt, AStoppedRunLeavesAWholeLogAndResumes)
{
    const struct {
        int signal_number;
        int status; // -1: killed
    } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGKILL, -1}};
    constexpr int kFiles = 60;
    for (const auto &c : cases) {
        SCOPED_TRACE(strsignal(c.signal_number));
        testsupport::TempDir dir;
        const fs::path in = dir.path() / "in", out = dir.path() / "out", log = dir.path() / "run.csv";
        write_inputs(in, kFiles);
        const std::vector<std::string> args{"convert", "--to", "jp2", "-j", "2", "--log", log.string(), "-o",
                                            out.string(), in.string()};
        const pid_t pid = start_conversion(dir.path(), args);
        ASSERT_TRUE(wait_for_rows(log, 3)) << text_of(dir.path() / "run.err");
        ASSERT_EQ(kill(pid, c.signal_number), 0);
        int raw = 0;
        ASSERT_EQ(waitpid(pid, &raw, 0), pid);
        if (c.status < 0) {
            EXPECT_TRUE(WIFSIGNALED(raw));
        } else {
            ASSERT_TRUE(WIFEXITED(raw));
            EXPECT_EQ(WEXITSTATUS(raw), c.status) << text_of(dir.path() / "run.err");
            EXPECT_NE(text_of(dir.path() / "run.out").find(" not started"), std::string::npos);
            EXPECT_NE(text_of(dir.path() / "run.err").find("run the same command again"), std::string::npos);
        }

        // Every row whole, and every converted row's output in place; none left half-written.
        const std::string first_log = text_of(log);
        ASSERT_EQ(first_log.rfind("input,output,status,", 0), 0u);
        ASSERT_EQ(first_log.compare(first_log.size() - 2, 2, "\r\n"), 0) << "the last row is whole";
        const size_t finished = file_rows(first_log);
        EXPECT_GE(finished, 3u);
        EXPECT_LT(finished, size_t(kFiles)) << "the run was stopped before its end";
        const std::set<std::string> written = files_under(out);
        if (c.status >= 0) {
            EXPECT_EQ(written.size(), finished) << "the files in hand were finished, no new one started";
            for (const std::string &name : written)
                EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
        }
        EXPECT_GE(written.size(), finished);

        // The same command again converts what is missing and skips the rest, its rows after the first run's.
        const CliRun again = cli(dir, {"convert", "--to", "jp2", "--quiet", "--log", log.string(), "-o", out.string(),
                                       in.string()});
        EXPECT_EQ(again.status, 0) << again.err;
        const std::string second_log = text_of(log);
        EXPECT_EQ(second_log.rfind(first_log, 0), 0u) << "the first run's rows stay";
        EXPECT_EQ(file_rows(second_log), finished + size_t(kFiles));
        size_t skipped = 0;
        for (size_t at = second_log.find(",skipped,"); at != std::string::npos; at = second_log.find(",skipped,", at + 1))
            ++skipped;
        EXPECT_GE(skipped, finished);
        size_t outputs = 0;
        for (const std::string &name : files_under(out))
            outputs += name.find(".part-") == std::string::npos;
        EXPECT_EQ(outputs, size_t(kFiles));
    }
}
