// Running arcvane-cli as a user does, for the command-line tests.
#ifndef ARCVANE_CLI_SUPPORT_H
#define ARCVANE_CLI_SUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "test_support.h"

namespace clisupport {

namespace fs = std::filesystem;

struct CliRun {
    int status;
    std::string out, err;
};

inline std::string quoted(const std::string &arg)
{
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// With `timeout_seconds`, a run that hangs is killed (status -1) instead of stopping the test.
// Standard input is `input`, or empty.
inline CliRun cli(const testsupport::TempDir &dir, const std::vector<std::string> &args, int timeout_seconds = 0,
                  const std::filesystem::path &input = "/dev/null")
{
    std::string command = (timeout_seconds ? "timeout -s KILL " + std::to_string(timeout_seconds) + " " : "") +
                          quoted(ARCVANE_CLI);
    for (const std::string &a : args)
        command += " " + quoted(a);
    const fs::path out = dir.path() / ".stdout", err = dir.path() / ".stderr";
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " <" + quoted(input.string());
    const int raw = std::system(command.c_str());
    const auto text = [](const fs::path &p) {
        const auto b = testsupport::read_bytes(p);
        return std::string(b.begin(), b.end());
    };
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return {timeout_seconds && status == 137 ? -1 : status, text(out), text(err)};
}

inline std::set<std::string> files_under(const fs::path &root)
{
    std::set<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            found.insert(entry.path().lexically_relative(root).generic_string());
    return found;
}

} // namespace clisupport

#endif
