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
#include "platform/stderr_text.h"

namespace {

constexpr const char* HELP_TEXT =
    "Usage: vornex [--charset[=NAME]] [-N | /N] [--bundles] [PATTERN...]\n"
    "       vornex --json [--raw] [--charset=NAME] [PATH...]\n"
    "       vornex --check [PATH...]\n"
    "       vornex --help | --version\n"
    "\n"
    "Shows what FidoNet type-2 mail packets hold: the header variant (FTS-0001,\n"
    "FSC-0039, FSC-0045 or FSC-0048), addresses, product, password and every\n"
    "packed message. On a terminal the report is drawn in colour page by page;\n"
    "redirected to a file or a pipe it is written as plain text.\n"
    "\n"
    "  -N, /N     nonstop: pages, packets and messages follow without waiting for\n"
    "             a key (the first argument that is not a long option, any case)\n"
    "  PATTERN    a file name or pattern (* and ? match, case is ignored), with\n"
    "             an optional directory part; searched in the order given; it\n"
    "             names files, never a directory ('DIR/*', not DIR); without a\n"
    "             \"/\" the part before a \":\" is the directory (./a:b.PKT)\n"
    "  --json     write what the packets hold as JSON Lines, one object per line\n"
    "  --raw      with --json: base64 beside every string that is not printable\n"
    "             ASCII, and the bytes of a file that is not a packet\n"
    "  --check    print one diagnostic per problem found, nothing when all is sound\n"
    "  --bundles  the report also reads the packets in mail bundles (ZIP, 7z, RAR,\n"
    "             LHA) and searches the weekday names *.MO? to *.SU? as well;\n"
    "             --json and --check always do\n"
    "  PATH       with --json or --check: a file read as named, a directory (the\n"
    "             default patterns and the weekday names inside it), - for\n"
    "             standard input, BUNDLE:MEMBER for one member of a bundle, or a\n"
    "             PATTERN; a file matched twice is read once\n"
    "  --charset[=NAME]\n"
    "             show header strings and text in the charset each message names\n"
    "             (see below); NAME is the charset of messages that name none\n"
    "  --         ends the options: every later argument is a PATTERN or PATH\n"
    "  --help     show this help and exit (first argument only)\n"
    "  --version  show the version and build date and exit (first argument only)\n"
    "\n"
    "Without a PATTERN or PATH the current directory is searched for\n"
    "  *.PKT        packets\n"
    "  *.?U?        outbound packets such as .OUT, .CUT and .HUT\n"
    "  P.*.*.*.*.*  packets named P. and five dot-separated parts\n"
    "  *.MO? to *.SU?  mail bundles, one per weekday (--bundles, --json, --check)\n"
    "\n"
    "Keys on a terminal:\n"
    "  page full       N nonstop, S skip the message, A abort the packet and go on\n"
    "                  with the next one, X exit, ? or F1 help\n"
    "  before a packet or a message: ? or F1 help, any other key goes on\n"
    "  while nonstop   N page by page again, S skip the message text, A abort the\n"
    "                  packet, P or space pause, X exit, ? or F1 help\n"
    "\n"
    "A message's charset is the one its ^ACHRS: (or ^ACHARSET:) kludge names,\n"
    "else its ^ACODEPAGE: kludge, else NAME, else CP437. Names, in any case:\n"
    "  CP437 CP850 CP852 CP848 CP866 CP1250 CP1251 CP1252 CP10000 LATIN-1\n"
    "  LATIN-2 LATIN-5 LATIN-9 KOI8-R KOI8-U UTF-8 ASCII, the national 7-bit\n"
    "  sets (read as ASCII), IBMPC (CP437), +7_FIDO and ALT (CP866), MAC\n"
    "  (CP10000). A kludge's unknown name is passed over; --check warns of it.\n"
    "With --charset the console shows the characters (ASCII stand-ins outside a\n"
    "UTF-8 locale), control bytes and broken UTF-8 in hex; the redirected report\n"
    "is UTF-8 with LF line ends, kludge lines begin with @, tabs in the text stay,\n"
    "other control bytes and bytes that are no character show as \\xHH. --json\n"
    "always gives each string's charset and its text decoded.\n"
    "\n"
    "The product is named from FTSCPROD.LST, looked for in the directories of PATH\n"
    "(split at \":\", empty entries skipped); in the current directory only when\n"
    "PATH is unset or names it.\n"
    "\n"
    "Exit status: 0 at the normal end, whatever was found (with --check: no error\n"
    "found); 1 on an error writing standard output; 2 on a usage error; 3 after\n"
    "the key X; 4 when --check found an error; 5 when an input of --json or\n"
    "--check is missing or cannot be read. Of 1, 5 and 4 the first listed wins.\n";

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
