// The command line: the options answered before a run, the mode, the nonstop switch, the operands.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "check/warning_selection.h"
#include "packet/charset.h"

namespace vornex {

enum class RunMode { report, json, check, build, salvage, diff };

struct CommandLine {
  RunMode mode = RunMode::report;
  bool nonstop = false;
  // The report reads the packets inside mail bundles too; the views always do.
  bool bundles = false;
  // Patterns for the report; paths (files, directories, "-", patterns) for --json and --check.
  // The program's own argv, its operands moved in order to the front of argv[1...]: not copied,
  // since a shell may give a hundred thousand.
  std::span<const char* const> operands;
  // --charset[=NAME]: the charset of messages that name none (CP437 when no NAME is given).
  // The report decodes its strings and text only with it; the views always decode, and take
  // it as their fallback.
  std::optional<vornex::Charset> charset;
  // --raw, with --json: base64 beside every string that is not printable ASCII, and the bytes of
  // a file that is not a packet.
  bool raw = false;
  // --json=messages: one record per message in place of the event stream.
  bool json_records = false;
  // --output FILE (--build, --salvage) and --output-dir DIR (--build): new files only.
  std::optional<std::string> output;
  std::optional<std::string> output_dir;
  // --json: with --diff, the changes as JSON Lines.
  bool json_output = false;
  // --ignore=LIST (--diff): the parts the comparison leaves out.
  std::optional<std::string> ignore;
  // --check's -W options, in order: which warnings are reported, which count as errors.
  vornex::WarningSelection warnings;
};

inline constexpr int EXIT_WRITE_ERROR = 1;
inline constexpr int EXIT_USAGE = 2;

// Either the exit status of a command line answered without a run (--help, --version, a
// usage error), or what the run is to do. Reorders argv's pointers (not the strings): the
// operands refer to it.
std::variant<int, CommandLine> parse_command_line(int argc, char** argv);

}  // namespace vornex
