// The commands of arcvane-cli other than convert, and their shared helpers.
#ifndef ARCVANE_CLI_COMMANDS_H
#define ARCVANE_CLI_COMMANDS_H

#include <string>
#include <string_view>
#include <vector>

namespace arcvane::cli {

int run_info(const std::vector<std::string> &args);

// A JSON string literal of UTF-8 text (control characters escaped).
std::string json_string(std::string_view text);

} // namespace arcvane::cli

#endif
