// The options answered before a run: --help, --version and the rejection of unknown "--" options.
#pragma once

#include <optional>

#include "packet/charset.h"

// The exit status when the command line is answered without a run; empty when the run goes on.
std::optional<int> handle_command_line(int argc, char** argv);

// --charset or --charset=NAME, in any position before "--": taken out of argv, the words after
// it moving up. `charset` becomes the fallback the option names (CP437 without a name). An
// unknown NAME is a usage error: its status is returned. The last NAME given counts.
std::optional<int> take_charset_option(int& argc, char** argv, std::optional<vornex::Charset>& charset);
