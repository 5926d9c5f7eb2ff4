// The command line: --help and --version, the long options of the modes, the nonstop switch.
#include "driver/command_line.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "diff/diff_ignore.h"
#include "report/build_date.h"
#include "driver/help_text.h"
#include "platform/stderr_text.h"

namespace vornex {

namespace {

// Whether an option takes a value: after "=" (optional), or after "=" or as the next argument
// (required).
enum class OptionValue { none, optional, required };

struct LongOption {
  const char* name;
  OptionValue value;
  // False when the value is not one the option takes.
  bool (*apply)(CommandLine& line, std::optional<std::string_view> value);
  const char* bad_value;  // the usage error then, with the value for %s
};

// A bare --charset keeps a NAME given before it.
bool take_charset(CommandLine& line, std::optional<std::string_view> value) {
  std::optional<vornex::Charset> named = value ? vornex::find_charset(*value) : line.charset;
  line.charset = named ? named : vornex::Charset::cp437;
  return named || !value;
}

// --json alone is the event stream; --json=messages the records.
bool take_json(CommandLine& line, std::optional<std::string_view> value) {
  if (value && *value != "messages") return false;
  line.json_records = value.has_value();
  return true;
}

// Every long option besides the modes' own, in any position up to "--".
constexpr LongOption LONG_OPTIONS[] = {
    {"--raw", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.raw = true); }, nullptr},
    {"--bundles", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.bundles = true); }, nullptr},
    {"--charset", OptionValue::optional, take_charset, "unknown charset '%s'"},
    {"--output", OptionValue::required,
     [](CommandLine& line, std::optional<std::string_view> value) { return (line.output = std::string(*value), !value->empty()); },
     "option '--output' needs a file name, not '%s'"},
    {"--output-dir", OptionValue::required,
     [](CommandLine& line, std::optional<std::string_view> value) {
       return (line.output_dir = std::string(*value), !value->empty());
     },
     "option '--output-dir' needs a directory name, not '%s'"},
    {"--ignore", OptionValue::required,
     [](CommandLine& line, std::optional<std::string_view> value) {
       vornex::DiffIgnore ignore;
       line.ignore = std::string(*value);
       return !vornex::parse_diff_ignore(*value, ignore).has_value();
     },
     "option '--ignore' takes header, header.date, password, seen-by, path, via, offsets or kludge names, not '%s'"},
};

// The nonstop switch and the -W words of --check, as the mode table names them.
constexpr std::string_view NONSTOP = "-N";
constexpr std::string_view WARNINGS = "-W";

// The modes and the options each takes. The first mode option on the command line decides the
// mode wherever it stands; another mode's option, or an option outside the mode's row, is a
// usage error. A mode may take another's option as one of its own (--diff --json: the changes
// as JSON), which then decides nothing. A new mode is a row here and its run in main.
struct ModeRow {
  RunMode mode;
  const char* option;  // null for the report, the mode of a command line without one
  std::initializer_list<std::string_view> takes;
  // The option's value after "=", for a mode option that takes one (false: not one it takes).
  bool (*value)(CommandLine& line, std::optional<std::string_view> value) = nullptr;
  const char* bad_value = nullptr;
};
const ModeRow MODES[] = {
    {RunMode::report, nullptr, {NONSTOP, "--bundles", "--charset"}},
    {RunMode::json, "--json", {"--charset", "--raw"}, take_json, "unknown JSON form '%s'"},
    {RunMode::check, "--check", {WARNINGS}},
    {RunMode::build, "--build", {"--output", "--output-dir"}},
    {RunMode::salvage, "--salvage", {"--output"}},
    {RunMode::diff, "--diff", {"--ignore", "--json"}},
};

// The mode whose option `word` is, with or without a value after "=".
const ModeRow* mode_named(std::string_view word) {
  word = word.substr(0, word.find('='));
  for (const ModeRow& row : MODES) {
    if (row.option != nullptr && word == row.option) return &row;
  }
  return nullptr;
}

bool takes(const ModeRow& row, std::string_view option) {
  for (std::string_view taken : row.takes) {
    if (taken == option) return true;
  }
  return false;
}

// The options that only a first argument may be.
constexpr const char* FIRST_ONLY[] = {"--help", "--version"};

// Writes the whole text to standard output; a failure is reported like the report's own.
int print_and_exit_status(const char* text) {
  errno = 0;
  std::fputs(text, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "vornex: error writing standard output: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return EXIT_WRITE_ERROR;
  }
  return 0;
}

int usage_error(const char* format, const char* word) {
  std::fprintf(stderr, "vornex: ");
  // A word typed on the command line must not act as a terminal control on a terminal.
  std::fprintf(stderr, format, platform::for_stderr(word).c_str());
  std::fprintf(stderr, " (try 'vornex --help')\n");
  return EXIT_USAGE;
}

bool is_long_option(const char* arg) { return std::strncmp(arg, "--", 2) == 0; }

bool is_nonstop_switch(const char* arg) { return strcasecmp(arg, "-N") == 0 || strcasecmp(arg, "/N") == 0; }

const LongOption* find_option(std::string_view name) {
  for (const LongOption& option : LONG_OPTIONS) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// An option the mode does not take, named with the mode, or with the modes that take it when
// the mode is the report's.
int outside_mode(std::string_view option, const ModeRow& mode) {
  std::string text = "option '%s' cannot be used ";
  if (mode.option != nullptr) {
    text += "with ";
    text += mode.option;
  } else {
    text += "without";
    const char* joint = " ";
    for (const ModeRow& row : MODES) {
      if (row.option == nullptr || !takes(row, option)) continue;
      text += joint;
      text += row.option;
      joint = " or ";
    }
  }
  return usage_error(text.c_str(), std::string(option).c_str());
}

// Applies one "--" word, and the next argument for an option whose value it is; a usage error's
// status when it is none of ours or misused.
std::optional<int> apply_long_option(CommandLine& line, int argc, char** argv, int& i, const ModeRow& mode) {
  const char* arg = argv[i];
  std::string_view word(arg);
  size_t equals = word.find('=');
  std::string_view name = word.substr(0, equals);
  const LongOption* option = find_option(name);
  if (option == nullptr) {
    for (const char* first_only : FIRST_ONLY) {
      if (word == first_only) return usage_error("option '%s' must be the first argument", arg);
    }
    // A "--" word is never a packet name a user meant; searching for it would fail silently.
    return usage_error("unknown option '%s'", arg);
  }
  std::optional<std::string_view> value;
  if (equals != std::string_view::npos) value = word.substr(equals + 1);
  if (value && option->value == OptionValue::none) return usage_error("option '%s' takes no value", option->name);
  if (!value && option->value == OptionValue::required) {
    if (i + 1 >= argc) return usage_error("option '%s' needs a value", option->name);
    value = argv[++i];
  }
  if (!takes(mode, option->name)) return outside_mode(option->name, mode);
  if (!option->apply(line, value)) return usage_error(option->bad_value, std::string(*value).c_str());
  return std::nullopt;
}

// What a mode needs beyond its row: the usage error's status.
std::optional<int> check_mode_needs(const CommandLine& line) {
  if (line.output && line.output_dir) return usage_error("options '--output' and '%s' cannot be used together", "--output-dir");
  if (line.mode == RunMode::salvage) {
    if (line.operands.size() != 1) return usage_error("option '%s' takes one packet", "--salvage");
    if (!line.output) return usage_error("option '%s' needs --output FILE: it never writes in place", "--salvage");
  }
  if (line.raw && line.json_records) return usage_error("option '%s' cannot be used with --json=messages", "--raw");
  if (line.mode == RunMode::diff && line.operands.size() != 2) {
    return usage_error("option '%s' compares two packets: give A and B", "--diff");
  }
  if (line.mode == RunMode::build && line.operands.size() > 1) {
    return usage_error("option '%s' reads one input, a file or -", "--build");
  }
  return std::nullopt;
}

bool is_warning_option(const char* arg) { return std::strncmp(arg, "-W", 2) == 0 && arg[2] != '\0'; }

// A mode option's value after "=", if the option takes one; the usage error's status.
std::optional<int> apply_mode_value(CommandLine& line, std::string_view word, const ModeRow& row) {
  size_t equals = word.find('=');
  std::optional<std::string_view> value;
  if (equals != std::string_view::npos) value = word.substr(equals + 1);
  if (row.value == nullptr) {
    if (value) return usage_error("option '%s' takes no value", row.option);
    return std::nullopt;
  }
  if (!row.value(line, value)) return usage_error(row.bad_value, std::string(*value).c_str());
  return std::nullopt;
}

// The first mode option before any "--" that no other one there takes as its own; the report's
// row without one.
const ModeRow* decided_mode(int argc, char** argv) {
  int end = 1;
  while (end < argc && std::strcmp(argv[end], "--") != 0) ++end;
  for (int i = 1; i < end; ++i) {
    const ModeRow* named = mode_named(argv[i]);
    if (named == nullptr) continue;
    bool taken = false;
    for (int j = 1; j < end && !taken; ++j) {
      const ModeRow* other = mode_named(argv[j]);
      taken = other != nullptr && other != named && takes(*other, named->option);
    }
    if (!taken) return named;
  }
  return &MODES[0];
}


}  // namespace

std::variant<int, CommandLine> parse_command_line(int argc, char** argv) {
  // --help and --version as the first argument, --help also after the mode's option alone.
  int first = 1;
  while (first < argc && first < 2 && mode_named(argv[first]) != nullptr) ++first;
  if (argc > first && std::strcmp(argv[first], "--help") == 0) return print_and_exit_status(HELP_TEXT);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    char line[128];
    std::snprintf(line, sizeof line, "vornex %s (built %s)\n", VORNEX_VERSION, build_date_text());
    return print_and_exit_status(line);
  }
  const ModeRow* mode = decided_mode(argc, argv);
  CommandLine line;
  line.mode = mode->mode;
  line.json_output = mode->mode == RunMode::json;
  bool options_ended = false;
  bool seen_plain_argument = false;
  // The operands gather at the front: every slot below `operands_end` has been read already.
  int operands_end = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && std::strcmp(arg, "--") == 0) {
      options_ended = true;
    } else if (!options_ended && is_warning_option(arg) && (takes(*mode, WARNINGS) || mode->mode == RunMode::json)) {
      // --json writes every problem as it is; only --check chooses. Elsewhere a -W word is a name.
      if (mode->mode == RunMode::json) return usage_error("option '%s' is for --check: --json writes every problem", arg);
      std::string fault;
      if (!line.warnings.apply(arg + 2, fault)) return usage_error("%s", fault.c_str());
    } else if (!options_ended && is_long_option(arg)) {
      if (const ModeRow* named = mode_named(arg)) {
        if (std::optional<int> status = apply_mode_value(line, arg, *named)) return *status;
        if (named != mode && takes(*mode, named->option)) {
          line.json_output = line.json_output || named->mode == RunMode::json;
        } else if (named != mode) {
          std::fprintf(stderr, "vornex: options '%s' and '%s' cannot be used together (try 'vornex --help')\n",
                       mode->option, named->option);
          return EXIT_USAGE;
        }
      } else if (std::optional<int> status = apply_long_option(line, argc, argv, i, *mode)) {
        return *status;
      }
    } else {
      if (!options_ended && !seen_plain_argument && is_nonstop_switch(arg)) {
        if (!takes(*mode, NONSTOP)) return outside_mode(arg, *mode);
        line.nonstop = true;
      } else {
        argv[operands_end++] = argv[i];
      }
      seen_plain_argument = true;
    }
  }
  const char* const* operands = argv + 1;
  line.operands = std::span<const char* const>(operands, static_cast<size_t>(operands_end - 1));
  if (std::optional<int> status = check_mode_needs(line)) return *status;
  return line;
}

}  // namespace vornex
