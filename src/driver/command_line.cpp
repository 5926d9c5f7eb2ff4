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
#include "driver/build_date.h"
#include "driver/help_text.h"
#include "platform/stderr_text.h"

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
  line.mode = RunMode::json;
  line.json_output = true;
  line.json_records = value.has_value();
  return true;
}

// Every long option the modes accept, in any position up to "--".
constexpr LongOption LONG_OPTIONS[] = {
    {"--json", OptionValue::optional, take_json, "unknown JSON form '%s'"},
    {"--raw", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.raw = true); }, nullptr},
    {"--check", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.mode = RunMode::check, true); }, nullptr},
    {"--bundles", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.bundles = true); }, nullptr},
    {"--charset", OptionValue::optional, take_charset, "unknown charset '%s'"},
    {"--build", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.mode = RunMode::build, true); }, nullptr},
    {"--salvage", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.mode = RunMode::salvage, true); }, nullptr},
    {"--diff", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.mode = RunMode::diff, true); }, nullptr},
    {"--ignore", OptionValue::required,
     [](CommandLine& line, std::optional<std::string_view> value) {
       vornex::DiffIgnore ignore;
       line.ignore = std::string(*value);
       return !vornex::parse_diff_ignore(*value, ignore).has_value();
     },
     "option '--ignore' takes header, header.date, password, seen-by, path, via, offsets or kludge names, not '%s'"},
    {"--output", OptionValue::required,
     [](CommandLine& line, std::optional<std::string_view> value) { return (line.output = std::string(*value), !value->empty()); },
     "option '--output' needs a file name, not '%s'"},
    {"--output-dir", OptionValue::required,
     [](CommandLine& line, std::optional<std::string_view> value) {
       return (line.output_dir = std::string(*value), !value->empty());
     },
     "option '--output-dir' needs a directory name, not '%s'"},
};

// The modes' options, of which one run takes one.
constexpr const char* MODE_OPTIONS[] = {"--json", "--check", "--build", "--salvage", "--diff"};
// --json with --diff writes the changes as JSON.
constexpr unsigned JSON_MODE = 1u << 0, DIFF_MODE = 1u << 4;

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

// Applies one "--" word, and the next argument for an option whose value it is; a usage error's
// status when it is none of ours or misused.
std::optional<int> apply_long_option(CommandLine& line, int argc, char** argv, int& i, unsigned& modes) {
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
  if (!option->apply(line, value)) return usage_error(option->bad_value, std::string(*value).c_str());
  for (size_t m = 0; m < std::size(MODE_OPTIONS); ++m) {
    if (name == MODE_OPTIONS[m]) modes |= 1u << m;
  }
  return std::nullopt;
}

// Two modes at once, or an option the mode does not take: the usage error's status.
std::optional<int> check_mode_options(const CommandLine& line, unsigned modes) {
  if ((modes & DIFF_MODE) != 0) modes &= ~JSON_MODE;
  for (size_t a = 0; a < std::size(MODE_OPTIONS); ++a) {
    for (size_t b = a + 1; b < std::size(MODE_OPTIONS); ++b) {
      if ((modes >> a & 1) != 0 && (modes >> b & 1) != 0) {
        std::fprintf(stderr, "vornex: options '%s' and '%s' cannot be used together (try 'vornex --help')\n",
                     MODE_OPTIONS[a], MODE_OPTIONS[b]);
        return EXIT_USAGE;
      }
    }
  }
  const bool makes = line.mode == RunMode::build || line.mode == RunMode::salvage;
  if (line.output && !makes) return usage_error("option '%s' is for --build and --salvage", "--output");
  if (line.output_dir && line.mode != RunMode::build) return usage_error("option '%s' is for --build", "--output-dir");
  if (line.output && line.output_dir) return usage_error("options '--output' and '%s' cannot be used together", "--output-dir");
  if (line.mode == RunMode::salvage) {
    if (line.operands.size() != 1) return usage_error("option '%s' takes one packet", "--salvage");
    if (!line.output) return usage_error("option '%s' needs --output FILE: it never writes in place", "--salvage");
  }
  if (line.raw && (line.mode != RunMode::json || line.json_records)) {
    return usage_error("option '%s' needs '--json'", "--raw");
  }
  if (line.json_records && line.mode != RunMode::json) return usage_error("option '%s' is for the views", "--json=messages");
  if (line.ignore && line.mode != RunMode::diff) return usage_error("option '%s' is for --diff", "--ignore");
  if (line.mode == RunMode::diff && line.operands.size() != 2) {
    return usage_error("option '%s' compares two packets: give A and B", "--diff");
  }
  if (line.mode == RunMode::build && line.operands.size() > 1) {
    return usage_error("option '%s' reads one input, a file or -", "--build");
  }
  return std::nullopt;
}

// Whether a mode option before any "--" is `mode`: -W words are options of --check alone.
bool names_mode(int argc, char** argv, const char* mode) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], mode) == 0) return true;
  }
  return false;
}

bool is_warning_option(const char* arg) { return std::strncmp(arg, "-W", 2) == 0 && arg[2] != '\0'; }

}  // namespace

std::variant<int, CommandLine> parse_command_line(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) return print_and_exit_status(HELP_TEXT);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    char line[128];
    std::snprintf(line, sizeof line, "vornex %s (built %s)\n", VORNEX_VERSION, build_date_text());
    return print_and_exit_status(line);
  }
  CommandLine line;
  unsigned modes = 0;
  bool options_ended = false;
  bool seen_plain_argument = false;
  const bool check = names_mode(argc, argv, "--check");
  const bool json = names_mode(argc, argv, "--json");
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && std::strcmp(arg, "--") == 0) {
      options_ended = true;
    } else if (!options_ended && (check || json) && is_warning_option(arg)) {
      // --json writes every problem as it is; only --check chooses.
      if (!check) return usage_error("option '%s' is for --check: --json writes every problem", arg);
      std::string fault;
      if (!line.warnings.apply(arg + 2, fault)) return usage_error("%s", fault.c_str());
    } else if (!options_ended && is_long_option(arg)) {
      if (std::optional<int> status = apply_long_option(line, argc, argv, i, modes)) return *status;
    } else {
      if (!options_ended && !seen_plain_argument && is_nonstop_switch(arg)) {
        line.nonstop = true;
      } else {
        line.operands.emplace_back(arg);
      }
      seen_plain_argument = true;
    }
  }
  if ((modes & DIFF_MODE) != 0) line.mode = RunMode::diff;
  if (std::optional<int> status = check_mode_options(line, modes)) return *status;
  return line;
}
