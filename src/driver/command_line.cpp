// The options answered before a run: --help, --version and the rejection of unknown "--" options.
#include "driver/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/build_date.h"
#include "platform/stderr_text.h"

namespace {

constexpr int EXIT_WRITE_ERROR = 1;
constexpr int EXIT_USAGE = 2;

constexpr const char* HELP_TEXT =
    "Usage: vornex [--charset[=NAME]] [-N | /N] [PATTERN...]\n"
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
    "             an optional directory part; searched in the order given\n"
    "  --charset[=NAME]\n"
    "             show header strings and text in the charset each message names\n"
    "             (see below); NAME is the charset of messages that name none\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and build date and exit\n"
    "\n"
    "Without a PATTERN the current directory is searched for\n"
    "  *.PKT        packets\n"
    "  *.?U?        outbound packets such as .OUT, .CUT and .HUT\n"
    "  P.*.*.*.*.*  packets named P. and five dot-separated parts\n"
    "\n"
    "Keys on a terminal:\n"
    "  page full       N nonstop, S skip the message, A abort the packet and go on\n"
    "                  with the next one, X exit, ? or F1 help\n"
    "  before a packet or a message: ? or F1 help, any other key goes on\n"
    "  while nonstop   N page by page again, S skip the message text, A abort the\n"
    "                  packet, P or space pause, X exit\n"
    "\n"
    "With --charset, a message's charset is the one its ^ACHRS: (or ^ACHARSET:)\n"
    "kludge names, else its ^ACODEPAGE: kludge, else NAME, else CP437. Names:\n"
    "  CP437 CP850 CP852 CP848 CP866 CP1250 CP1251 CP1252 CP10000 LATIN-1\n"
    "  LATIN-2 LATIN-5 LATIN-9 KOI8-R KOI8-U UTF-8 ASCII, the national 7-bit\n"
    "  sets (read as ASCII), IBMPC (CP437), +7_FIDO and ALT (CP866), MAC\n"
    "  (CP10000); in any case. An unknown name in a kludge is passed over.\n"
    "On the console the characters are shown (as ASCII stand-ins outside a UTF-8\n"
    "locale), control bytes and broken UTF-8 in hex. Redirected, the report is\n"
    "UTF-8 with LF line ends: kludge lines begin with @, other control bytes and\n"
    "bytes that are no character show as \\xHH.\n"
    "\n"
    "The product is named from FTSCPROD.LST, looked for in the directories of PATH\n"
    "(split at \":\", empty entries skipped); in the current directory only when\n"
    "PATH is unset or names it.\n"
    "\n"
    "Exit status: 0 at the normal end, whatever was found; 1 on an error writing\n"
    "standard output; 2 on a usage error; 3 after the key X.\n";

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

bool is_long_option(const char* arg) { return std::strncmp(arg, "--", 2) == 0; }

}  // namespace

std::optional<int> handle_command_line(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) return print_and_exit_status(HELP_TEXT);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    char line[128];
    std::snprintf(line, sizeof line, "vornex %s (built %s)\n", VORNEX_VERSION, build_date_text());
    return print_and_exit_status(line);
  }
  // A "--" word is never a packet name a user meant; searching for it would fail silently.
  for (int i = 1; i < argc; ++i) {
    if (!is_long_option(argv[i])) continue;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(stderr, "vornex: option '%s' must be the first argument (try 'vornex --help')\n", argv[i]);
    } else {
      std::fprintf(stderr, "vornex: unknown option '%s' (try 'vornex --help')\n",
                   platform::for_stderr(argv[i]).c_str());
    }
    return EXIT_USAGE;
  }
  return std::nullopt;
}

std::optional<int> take_charset_option(int& argc, char** argv, std::optional<vornex::Charset>& charset) {
  constexpr std::string_view name = "--charset";
  int kept = 1;
  bool ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    ended = ended || word == "--";
    if (ended || word.substr(0, name.size()) != name ||
        (word.size() > name.size() && word[name.size()] != '=')) {
      argv[kept++] = argv[i];
      continue;
    }
    if (word.size() == name.size()) {
      if (!charset) charset = vornex::Charset::cp437;
      continue;
    }
    std::string_view value = word.substr(name.size() + 1);
    std::optional<vornex::Charset> named = vornex::find_charset(value);
    if (!named) {
      std::fprintf(stderr, "vornex: unknown charset '%s' (try 'vornex --help')\n",
                   platform::for_stderr(value).c_str());
      return EXIT_USAGE;
    }
    charset = named;
  }
  argv[kept] = nullptr;
  argc = kept;
  return std::nullopt;
}
