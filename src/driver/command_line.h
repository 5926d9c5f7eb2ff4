// The options answered before a run: --help, --version and the rejection of unknown "--" options.
#pragma once

#include <optional>

// The exit status when the command line is answered without a run; empty when the run goes on.
std::optional<int> handle_command_line(int argc, char** argv);
