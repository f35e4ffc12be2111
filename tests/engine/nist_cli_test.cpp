// arcvane-cli nist: a ten-print built from WSQ files, checked, turned into text and back, and edited.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

#include "arcvane/engine.hpp"
#include "arcvane/nist.hpp"
#include "fingerprint_generator.h"
#include "test_support.h"

#include "../status_assert.h"

namespace fs = std::filesystem;

namespace {

struct NistRun {
    int status;
    std::string out, err;
};

std::string shell_quoted(const std::string &arg)
{
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// With `memory_limit`, the run's address space is bounded to that many bytes.
NistRun nist_cli(const testsupport::TempDir &dir, const std::vector<std::string> &args, uint64_t memory_limit = 0)
{
    std::string command = memory_limit ? "ulimit -v " + std::to_string(memory_limit >> 10) + " && exec " : "";
    command += shell_quoted(ARCVANE_CLI) + " nist";
    for (const std::string &a : args)
        command += " " + shell_quoted(a);
    const fs::path out = dir.path() / ".out", err = dir.path() / ".err";
    command += " >" + shell_quoted(out.string()) + " 2>" + shell_quoted(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    const auto text = [](const fs::path &p) {
        const auto b = testsupport::read_bytes(p);
        return std::string(b.begin(), b.end());
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text(out), text(err)};
}

} // namespace

TEST(NistCli, TenPrintFromWsqFilesValidatesRoundTripsAndEdits)
{
    testsupport::TempDir dir;
    std::vector<std::string> build = {"build", "-o", (dir.path() / "t.an2").string(), "--tot", "CAR", "--date", "20240102"};
    for (const char *field : {"1.007=DAI000000", "1.008=ORI000000", "1.009=TCN0000001", "2.018=DOE,JOHN", "2.020=US",
                              "2.022=19800101", "2.024=M", "2.025=W", "2.027=510", "2.029=180", "2.031=BLU",
                              "2.032=BRO"}) {
        build.push_back("--field");
        build.push_back(field);
    }
    std::vector<std::vector<uint8_t>> prints;
    for (int finger = 1; finger <= 10; ++finger) {
        arcvane::Image image;
        image.width = 160;
        image.height = 192;
        image.channels = 1;
        image.pixels = arcvane::tools::generate_fingerprint(160, 192, uint64_t(finger));
        image.ppi = 500;
        std::vector<uint8_t> wsq;
        ASSERT_TRUE(Succeeded(arcvane::encode_image(image, *arcvane::format_by_id("wsq"), {}, wsq)));
        const fs::path file = dir.path() / ("f" + std::to_string(finger) + ".wsq");
        ASSERT_TRUE(Succeeded(arcvane::engine::write_file_atomically(file, wsq)));
        prints.push_back(wsq);
        build.push_back("--image");
        build.push_back("14:" + std::to_string(finger) + ":" + file.string());
    }
    const fs::path an2 = dir.path() / "t.an2";
    NistRun r = nist_cli(dir, build);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("WSQ stored as it is"), std::string::npos) << r.err;
    const std::vector<uint8_t> bytes = testsupport::read_bytes(an2);
    const auto t = arcvane::nist::parse_transaction(bytes);
    ASSERT_TRUE(Succeeded(t.status));
    ASSERT_EQ(t.records.size(), 12u);
    for (int finger = 1; finger <= 10; ++finger) {
        const auto &rec = t.records[size_t(finger + 1)];
        EXPECT_EQ(std::vector<uint8_t>(rec.bytes.begin() + long(rec.image->data_offset), rec.bytes.end() - 1),
                  prints[size_t(finger - 1)]);
    }

    r = nist_cli(dir, {"validate", "--profile", "ebts", an2.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("0 errors, 0 warnings"), std::string::npos) << r.out;

    // The text form and its side files give the same bytes back.
    const fs::path text = dir.path() / "t.txt", back = dir.path() / "back.an2";
    ASSERT_EQ(nist_cli(dir, {"to-text", an2.string(), "-o", text.string(), "--side-files"}).status, 0);
    EXPECT_TRUE(fs::exists(dir.path() / "t.2.wsq"));
    r = nist_cli(dir, {"from-text", text.string(), "-o", back.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::read_bytes(back), bytes);

    // Editing never replaces its input unless asked to.
    r = nist_cli(dir, {"edit", an2.string(), "-o", an2.string(), "--set", "2.018=ROE,JANE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--in-place"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::read_bytes(an2), bytes);
    r = nist_cli(dir, {"edit", an2.string(), "--in-place", "--set", "2.018=ROE,JANE", "--delete-record", "11"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto edited = arcvane::nist::parse_transaction(testsupport::read_bytes(an2));
    ASSERT_EQ(edited.records.size(), 11u);
    EXPECT_EQ(edited.records[1].field(18)->value, "ROE,JANE");

    // A latent is stored lossless: PNG, or JPEG 2000 reversible when asked.
    const fs::path latent = dir.path() / "latent.an2";
    r = nist_cli(dir, {"edit", an2.string(), "-o", latent.string(), "--lossless", "jp2", "--insert-image",
                       "13:0:" + (dir.path() / "f1.wsq").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("JPEG 2000 reversible (lossless; the source was lossy already)"), std::string::npos) << r.err;
    const auto with_latent = arcvane::nist::parse_transaction(testsupport::read_bytes(latent));
    ASSERT_TRUE(Succeeded(with_latent.status));
    EXPECT_EQ(with_latent.records.back().field(11)->value, "JP2L");
    EXPECT_EQ(nist_cli(dir, {"build", "-o", (dir.path() / "x.an2").string(), "--lossless", "gif"}).status, 2);

    // A missing field the profile needs fails the check, named in text and JSON.
    const fs::path bad = dir.path() / "bad.an2";
    ASSERT_EQ(nist_cli(dir, {"edit", an2.string(), "-o", bad.string(), "--delete", "2.018"}).status, 0);
    r = nist_cli(dir, {"validate", "--profile", "ebts", "--json", bad.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"record\": 1, \"type\": 2, \"field\": \"2.018\", \"rule\": \"mandatory\""), std::string::npos)
        << r.out;

    EXPECT_EQ(nist_cli(dir, {"build", "-o", bad.string()}).status, 2);
    EXPECT_EQ(nist_cli(dir, {"edit", an2.string(), "--in-place", "--set", "14.013=1"}).status, 1); // several Type-14
    EXPECT_EQ(nist_cli(dir, {"validate", "--profile", "nonexistent", an2.string()}).status, 1);
}

// The transaction tools never write over an existing file, except the input of an in-place edit.
TEST(NistCli, OutputsThatExistAreNotReplaced)
{
    testsupport::TempDir dir;
    const fs::path seed = fs::path(ARCVANE_FIXTURES_DIR) / "nist" / "seed.an2", text = dir.path() / "t.txt",
                   taken = dir.path() / "taken.an2", in = dir.path() / "in.an2";
    fs::copy_file(seed, in);
    ASSERT_EQ(nist_cli(dir, {"to-text", in.string(), "-o", text.string()}).status, 0);
    const std::vector<uint8_t> kept{'k', 'e', 'e', 'p'};
    const std::vector<std::vector<std::string>> refused = {
        {"from-text", text.string(), "-o", taken.string()},
        {"edit", in.string(), "-o", taken.string(), "--set", "2.018=X"},
        {"to-text", in.string(), "-o", taken.string()},
    };
    for (auto args : refused) {
        testsupport::write_bytes(taken, kept);
        const NistRun r = nist_cli(dir, args);
        EXPECT_EQ(r.status, 1) << args.front();
        EXPECT_NE(r.err.find("taken.an2: exists, not replaced"), std::string::npos) << r.err;
        EXPECT_EQ(testsupport::read_bytes(taken), kept) << args.front();
        // Asked to, the same command replaces it.
        args.push_back("--overwrite");
        EXPECT_EQ(nist_cli(dir, args).status, 0) << args.front();
        EXPECT_NE(testsupport::read_bytes(taken), kept) << args.front();
    }
    EXPECT_EQ(nist_cli(dir, {"edit", in.string(), "--in-place", "--set", "2.018=X"}).status, 0);
    EXPECT_NE(testsupport::read_bytes(in), testsupport::read_bytes(seed));
    // A folder is walked for its transactions; the text there is no transaction and is passed over.
    const NistRun folder = nist_cli(dir, {"validate", dir.path().string()});
    EXPECT_NE(folder.out.find("in.an2: "), std::string::npos) << folder.out;
    EXPECT_EQ(folder.out.find("t.txt"), std::string::npos) << folder.out;
    EXPECT_NE(folder.out.find("other file"), std::string::npos) << folder.out;
}

// A separator typed into a value would start a field of its own (which a field-by-field reader takes
// too) or end the record early: each command that sets values refuses it, names the field, and writes
// nothing.
TEST(NistCli, NoCommandLetsASeparatorIntoAValue)
{
    testsupport::TempDir dir;
    const fs::path seed = fs::path(ARCVANE_FIXTURES_DIR) / "nist" / "seed.an2", out = dir.path() / "out.an2",
                   text = dir.path() / "t.txt";
    testsupport::write_bytes(text, {'0', '.', '1', '.', '0', '0', '2', '=', '0', '5', '0', '0', '\n', '0', '.', '1', '.',
                                    '0', '0', '9', '=', 'A', '\\', 'x', '1', 'D', '1', '.', '0', '1', '0', ':', 'B', '\n'});
    const std::vector<std::string> build = {"build", "-o", out.string(), "--field", "1.007=DAI000000",
                                            "--field", "1.008=ORI000000", "--field", "1.009=TCN1"};
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = build;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"edit", seed.string(), "-o", out.string(), "--set", "2.018=DOE\\x1D2.019:INJECTED"}, "2.018: the value holds a group separator"},
        {{"edit", seed.string(), "-o", out.string(), "--set", "2.018=X\x1d" "2.001:5"}, "2.018: the value holds a group separator"},
        {{"edit", seed.string(), "-o", out.string(), "--set", "2.018=A\\x1CB"}, "2.018: the value holds a file separator"},
        {{"edit", seed.string(), "-o", out.string(), "--set", "2.018.1.1=A\\UB"}, "2.018.1.1: the value holds an item separator"},
        {with({"--tot", "CAR\x1d" "1.010:INJECTED"}), "1.004: the value holds a group separator"},
        {with({"--tot", "CAR", "--field", "2.018=DOE\\x1D2.019:X"}), "2.018: the value holds a group separator"},
        {with({"--tot", "CAR", "--date", "2020-1-1"}), "\"2020-1-1\" is not CCYYMMDD"},
        {{"from-text", text.string(), "-o", out.string()}, "line 2: 1.009: the value holds a group separator"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const NistRun r = nist_cli(dir, c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1d'), std::string::npos) << "shown escaped";
        EXPECT_FALSE(fs::exists(out));
    }
}

// In-place edits keep the file's mode and write through a link to the file it names; side files
// never take the input's place nor, unless asked, an existing file's, and are read only from the
// text's folder.
TEST(NistCli, WritesKeepTheInputItsModeAndItsLinks)
{
    testsupport::TempDir dir;
    const fs::path seed = fs::path(ARCVANE_FIXTURES_DIR) / "nist" / "seed.an2";
    const fs::path in = dir.path() / "in.an2", link = dir.path() / "link.an2";
    fs::copy_file(seed, in);
    ASSERT_EQ(::chmod(in.c_str(), 0600), 0);
    fs::create_symlink("in.an2", link);
    NistRun r = nist_cli(dir, {"edit", link.string(), "--in-place", "--set", "2.018=ROE,JANE"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(::stat(in.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(arcvane::nist::parse_transaction(testsupport::read_bytes(in)).records[1].field(18)->value, "ROE,JANE");

    // The input named like its own side file (t.2.wsq is record 2's) stays, even with --overwrite.
    const fs::path own = dir.path() / "t.2.wsq", text = dir.path() / "t.txt";
    fs::copy_file(seed, own);
    for (const bool overwrite : {false, true}) {
        std::vector<std::string> args = {"to-text", own.string(), "-o", text.string(), "--side-files"};
        if (overwrite)
            args.push_back("--overwrite");
        r = nist_cli(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("t.2.wsq: the side file would overwrite the input file"), std::string::npos) << r.err;
        EXPECT_EQ(testsupport::read_bytes(own), testsupport::read_bytes(seed));
        EXPECT_FALSE(fs::exists(text));
    }
    // An existing side file is replaced only when asked.
    const fs::path sub = dir.path() / "sub";
    fs::create_directories(sub);
    testsupport::write_bytes(sub / "s.3.jpg", {'k'});
    r = nist_cli(dir, {"to-text", seed.string(), "-o", (sub / "s.txt").string(), "--side-files"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists, not replaced"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::read_bytes(sub / "s.3.jpg"), std::vector<uint8_t>{'k'});
    EXPECT_FALSE(fs::exists(sub / "s.2.wsq")) << "nothing is written once a name is taken";
    ASSERT_EQ(nist_cli(dir, {"to-text", seed.string(), "-o", (sub / "s.txt").string(), "--side-files", "--overwrite"}).status, 0);

    // A side file that is a link within the folder is read; one out of it is not.
    const fs::path back = dir.path() / "back.an2", plain = dir.path() / "plain.an2";
    ASSERT_EQ(nist_cli(dir, {"from-text", (sub / "s.txt").string(), "-o", plain.string()}).status, 0);
    fs::rename(sub / "s.3.jpg", sub / "real.jpg");
    fs::create_symlink("real.jpg", sub / "s.3.jpg");
    r = nist_cli(dir, {"from-text", (sub / "s.txt").string(), "-o", back.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::read_bytes(back), testsupport::read_bytes(plain));
    fs::remove(back);
    testsupport::write_bytes(dir.path() / "secret", {'s'});
    fs::remove(sub / "s.3.jpg");
    fs::create_symlink("../secret", sub / "s.3.jpg");
    r = nist_cli(dir, {"from-text", (sub / "s.txt").string(), "-o", back.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("s.3.jpg: a link out of its folder, not followed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(back));
}

// A big value is held twice at most (what is read and the fields), never copied once more in building,
// changing or writing the transaction: each command runs within a bound of three times the value.
TEST(NistCli, ABigValueIsHeldTwiceAtMost)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own reservations do not fit an address space bound";
#endif
    testsupport::TempDir dir;
    constexpr uint64_t kValue = uint64_t(64) << 20;
    const std::string head = "0.1.002=0500\n0.1.004=CAR\n0.1.005=20240102\n0.1.007=DAI000000\n0.1.008=ORI000000\n"
                             "0.1.009=TCN1\n0.1.011=19.69\n0.1.012=19.69\n1.2.002=00\n1.2.018=DOE\n";
    {
        std::string text = head + "1.2.200=" + std::string(kValue, 'A') + "\n";
        testsupport::write_bytes(dir.path() / "big.txt", std::vector<uint8_t>(text.begin(), text.end()));
        text = head + "2.14.002=01\n2.14.999:file=big.bin\n";
        testsupport::write_bytes(dir.path() / "side.txt", std::vector<uint8_t>(text.begin(), text.end()));
        testsupport::write_bytes(dir.path() / "big.bin", std::vector<uint8_t>(kValue, 7));
    }
    // The program itself takes some 20 MiB of address space.
    const uint64_t bound = 3 * kValue + (uint64_t(32) << 20);
    const std::string big = (dir.path() / "big.an2").string(), copy = (dir.path() / "copy.an2").string();
    const std::vector<std::vector<std::string>> runs = {
        {"from-text", (dir.path() / "big.txt").string(), "-o", big},
        {"from-text", (dir.path() / "side.txt").string(), "-o", (dir.path() / "side.an2").string()},
        {"validate", big},
        {"edit", big, "-o", copy, "--set", "2.018=ROE"},
        {"edit", big, "--in-place", "--set", "2.018=ROE"},
    };
    for (const auto &args : runs) {
        const NistRun r = nist_cli(dir, args, bound);
        EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << ": " << r.err;
    }
    EXPECT_EQ(testsupport::read_bytes(big), testsupport::read_bytes(copy));
    // Memory the transaction cannot have is told, and nothing is written.
    const std::string refused = (dir.path() / "refused.an2").string();
    const NistRun r = nist_cli(dir, {"edit", big, "-o", refused, "--set", "2.018=ROE"}, kValue + (kValue >> 1));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_GT(fs::file_size(big), kValue);
}
