// The command line: --help and --version, the long options of the modes, the nonstop switch.
#include "driver/command_line.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "driver/build_date.h"
#include "driver/help_text.h"
#include "platform/stderr_text.h"

namespace {

// Whether an option takes a value after "=".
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

// Every long option the modes accept, in any position up to "--".
constexpr LongOption LONG_OPTIONS[] = {
    {"--json", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.mode = RunMode::json, true); }, nullptr},
    {"--raw", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.raw = true); }, nullptr},
    {"--check", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.mode = RunMode::check, true); }, nullptr},
    {"--bundles", OptionValue::none,
     [](CommandLine& line, std::optional<std::string_view>) { return (line.bundles = true); }, nullptr},
    {"--charset", OptionValue::optional, take_charset, "unknown charset '%s'"},
};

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

// Applies one "--" word; a usage error's status when it is none of ours or misused.
std::optional<int> apply_long_option(CommandLine& line, const char* arg, bool& json, bool& check) {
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
  if (!value && option->value == OptionValue::required) return usage_error("option '%s' needs a value", option->name);
  if (!option->apply(line, value)) return usage_error(option->bad_value, std::string(*value).c_str());
  json = json || line.mode == RunMode::json;
  check = check || line.mode == RunMode::check;
  return std::nullopt;
}

}  // namespace

std::variant<int, CommandLine> parse_command_line(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) return print_and_exit_status(HELP_TEXT);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    char line[128];
    std::snprintf(line, sizeof line, "vornex %s (built %s)\n", VORNEX_VERSION, build_date_text());
    return print_and_exit_status(line);
  }
  CommandLine line;
  bool json = false;
  bool check = false;
  bool options_ended = false;
  bool seen_plain_argument = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && std::strcmp(arg, "--") == 0) {
      options_ended = true;
    } else if (!options_ended && is_long_option(arg)) {
      if (std::optional<int> status = apply_long_option(line, arg, json, check)) return *status;
    } else {
      if (!options_ended && !seen_plain_argument && is_nonstop_switch(arg)) {
        line.nonstop = true;
      } else {
        line.operands.emplace_back(arg);
      }
      seen_plain_argument = true;
    }
  }
  if (json && check) {
    std::fprintf(stderr, "vornex: options '--json' and '--check' cannot be used together (try 'vornex --help')\n");
    return EXIT_USAGE;
  }
  if (line.raw && line.mode != RunMode::json) {
    std::fprintf(stderr, "vornex: option '--raw' needs '--json' (try 'vornex --help')\n");
    return EXIT_USAGE;
  }
  return line;
}
