// End-to-end tests of --help, --version, usage errors and the nonstop switch.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "expected_text.h"

namespace {

const std::string HELP =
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

ChildResult run_vornex(const std::vector<std::string>& args, const std::string& stdout_path = "") {
  ChildRun run;
  run.argv = {VORNEX_BINARY};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = make_temp_dir();
  run.stdout_path = stdout_path;
  return run_child(run);
}

TEST(CommandLine, HelpGoesToStandardOutput) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--help", "--bogus", "X.PKT"}}) {
    ChildResult r = run_vornex(args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, HELP);
    EXPECT_EQ(r.err, "");
  }
}

// In `form`, A stands for an upper-case letter, a for a lower-case one, 9 for a digit.
bool has_form(const std::string& text, const std::string& form) {
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = form[i] == 'A' ? std::isupper(c) != 0
              : form[i] == 'a' ? std::islower(c) != 0
              : form[i] == '9' ? std::isdigit(c) != 0
                               : text[i] == form[i];
    if (!ok) return false;
  }
  return true;
}

TEST(CommandLine, VersionNamesTheBuild) {
  ChildResult r = run_vornex({"--version"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(has_form(r.out, "vornex " VORNEX_VERSION " (built Aaa 99 9999  99:99:99)\n")) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(CommandLine, HelpOnAFullDeviceIsAWriteError) {
  for (const char* option : {"--help", "--version"}) {
    ChildResult r = run_vornex({option}, "/dev/full");
    EXPECT_EQ(r.exit_status, 1) << option;
    EXPECT_EQ(r.err, WRITE_ERROR_PREFIX + "No space left on device\n") << option;
  }
}

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

TEST(CommandLine, DoubleDashWordsAreUsageErrors) {
  const UsageCase cases[] = {
      {{"--bogus"}, "vornex: unknown option '--bogus' (try 'vornex --help')\n"},
      {{"---"}, "vornex: unknown option '---' (try 'vornex --help')\n"},
      {{"--JSON"}, "vornex: unknown option '--JSON' (try 'vornex --help')\n"},
      {{"--js"}, "vornex: unknown option '--js' (try 'vornex --help')\n"},
      {{"--json=yes"}, "vornex: option '--json' takes no value (try 'vornex --help')\n"},
      {{"--raw"}, "vornex: option '--raw' needs '--json' (try 'vornex --help')\n"},
      {{"--raw", "--check"}, "vornex: option '--raw' needs '--json' (try 'vornex --help')\n"},
      {{"--json", "--raw=yes"}, "vornex: option '--raw' takes no value (try 'vornex --help')\n"},
      {{"--json", "--check"}, "vornex: options '--json' and '--check' cannot be used together (try 'vornex --help')\n"},
      {{"X.PKT", "--check", "Y.PKT", "--json"},
       "vornex: options '--json' and '--check' cannot be used together (try 'vornex --help')\n"},
      {{"--json", "--help"}, "vornex: option '--help' must be the first argument (try 'vornex --help')\n"},
      {{"--check", "--version"}, "vornex: option '--version' must be the first argument (try 'vornex --help')\n"},
      {{"--HELP"}, "vornex: unknown option '--HELP' (try 'vornex --help')\n"},
      {{"--help=all"}, "vornex: unknown option '--help=all' (try 'vornex --help')\n"},
      {{"X.PKT", "--bogus"}, "vornex: unknown option '--bogus' (try 'vornex --help')\n"},
      {{"-N", "*.PKT", "--nonstop"}, "vornex: unknown option '--nonstop' (try 'vornex --help')\n"},
      {{"-N", "--help"}, "vornex: option '--help' must be the first argument (try 'vornex --help')\n"},
      {{"X.PKT", "--version"}, "vornex: option '--version' must be the first argument (try 'vornex --help')\n"},
  };
  for (const UsageCase& c : cases) {
    ChildResult r = run_vornex(c.args);
    EXPECT_EQ(r.exit_status, 2) << c.args.back();
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

struct ArgumentCase {
  std::vector<std::string> args;
  std::string err;
  std::string out;
};

TEST(CommandLine, SingleDashAndSlashKeepTheirMeaning) {
  const ArgumentCase cases[] = {
      {{"-n"}, DEFAULT_STARTUP, NOTHING_FOUND},
      {{"/N"}, DEFAULT_STARTUP, NOTHING_FOUND},
      {{"/n", "X.PKT"}, pattern_startup("X.PKT"), NOTHING_FOUND},
      {{"-N", "X.PKT"}, pattern_startup("X.PKT"), NOTHING_FOUND},
      {{"-x"}, pattern_startup("-x"), NOTHING_FOUND},
      {{"-help"}, pattern_startup("-help"), NOTHING_FOUND},
      {{"X.PKT", "-N"}, pattern_startup("X.PKT"), "\r\n Using command line filespec -N" + NOTHING_FOUND},
      // "--" ends the options: what follows is a pattern, even a "--" word or the switch.
      {{"--"}, DEFAULT_STARTUP, NOTHING_FOUND},
      {{"-N", "--", "X.PKT"}, pattern_startup("X.PKT"), NOTHING_FOUND},
      {{"--", "-N"}, pattern_startup("-N"), NOTHING_FOUND},
      {{"--", "--bogus", "--"}, pattern_startup("--bogus"), "\r\n Using command line filespec --" + NOTHING_FOUND},
  };
  for (const ArgumentCase& c : cases) {
    ChildResult r = run_vornex(c.args);
    EXPECT_EQ(r.exit_status, 0) << c.args.front();
    EXPECT_EQ(r.err, c.err) << c.args.front();
    EXPECT_EQ(r.out, c.out) << c.args.front();
  }
}

}  // namespace
