// End-to-end tests of --help, --version, usage errors and the nonstop switch.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "driver/help_text.h"
#include "expected_text.h"

namespace vornex {

namespace {

// Runs the program as a child process and checks the exit status and the exact text on both output
// streams. Each run gets a new temporary directory as its working directory, so the file patterns
// in the tests match nothing and the output depends on the arguments alone. The tests cover the
// help and version texts, a failing write, the usage errors, and the older single-dash and slash
// arguments. Another path for standard output is passed only to make writing fail.
ChildResult run_vornex(const std::vector<std::string>& args, const std::string& stdout_path = "") {
  ChildRun run;
  run.argv = {VORNEX_BINARY};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.cwd = make_temp_dir();
  run.stdout_path = stdout_path;
  return run_child(run);
}

TEST(CommandLine, HelpGoesToStandardOutput) {
  // As the first argument --help wins even over an unknown option after it, and it is also taken
  // right after --check or --json. After a file name or -N it is a usage error, as the table of
  // usage cases below shows.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--help", "--bogus", "X.PKT"},
                                                {"--check", "--help"}, {"--json", "--help", "X.PKT"}}) {
    ChildResult r = run_vornex(args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, HELP_TEXT);
    EXPECT_EQ(r.err, "");
  }
}

// The help is read on an 80-column terminal.
TEST(CommandLine, HelpFitsEightyColumns) {
  std::string help = HELP_TEXT;
  size_t start = 0;
  // Each round measures one line without its line feed, then moves start past it: for "ab\n" end
  // is 2, the length is 2 and start becomes 3.
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
  // Text after the last line feed would never be measured by the loop; start equals the size only
  // when there is none.
  EXPECT_EQ(start, help.size()) << "the help ends in a line feed";
}

// In `form`, A stands for an upper-case letter, a for a lower-case one, 9 for a digit.
bool has_form(const std::string& text, const std::string& form) {
  // Equal lengths are needed before the loop, which uses one index for both strings.
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    // The character functions are undefined for negative values, which a plain char can hold.
    unsigned char c = static_cast<unsigned char>(text[i]);
    // "Jul 02 1992" fits "Aaa 99 9999", for example. A placeholder cannot be switched off: a 9
    // within the version number in the form would accept any digit there. Other characters must
    // match exactly.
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
    // A failed write gives status 1 here, while --diff uses 6 because its 1 already means that the
    // packets differ.
    EXPECT_EQ(r.exit_status, 1) << option;
    EXPECT_EQ(r.err, WRITE_ERROR_PREFIX + "No space left on device\n") << option;
  }
}

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

TEST(CommandLine, DoubleDashWordsAreUsageErrors) {
  // Option names are matched whole and in their exact case: --js and --JSON are unknown. When two
  // modes clash, the message names them in the order given, so --json --check and --check --json
  // produce different texts.
  const UsageCase cases[] = {
      {{"--bogus"}, "vornex: unknown option '--bogus' (try 'vornex --help')\n"},
      {{"---"}, "vornex: unknown option '---' (try 'vornex --help')\n"},
      {{"--JSON"}, "vornex: unknown option '--JSON' (try 'vornex --help')\n"},
      {{"--js"}, "vornex: unknown option '--js' (try 'vornex --help')\n"},
      {{"--json=yes"}, "vornex: unknown JSON form 'yes' (try 'vornex --help')\n"},
      {{"--json=messages", "--raw"}, "vornex: option '--raw' cannot be used with --json=messages (try 'vornex --help')\n"},
      {{"--raw"}, "vornex: option '--raw' cannot be used without --json (try 'vornex --help')\n"},
      {{"--raw", "--check"}, "vornex: option '--raw' cannot be used with --check (try 'vornex --help')\n"},
      {{"--json", "--raw=yes"}, "vornex: option '--raw' takes no value (try 'vornex --help')\n"},
      {{"--json", "--check"}, "vornex: options '--json' and '--check' cannot be used together (try 'vornex --help')\n"},
      // The first mode option decides the mode; another mode's, or an option outside the mode's
      // row of the table, is named with it.
      {{"X.PKT", "--check", "Y.PKT", "--json"},
       "vornex: options '--check' and '--json' cannot be used together (try 'vornex --help')\n"},
      {{"--json", "-N"}, "vornex: option '-N' cannot be used with --json (try 'vornex --help')\n"},
      {{"/n", "--check"}, "vornex: option '/n' cannot be used with --check (try 'vornex --help')\n"},
      {{"--check", "--bundles"}, "vornex: option '--bundles' cannot be used with --check (try 'vornex --help')\n"},
      {{"--check", "--charset"}, "vornex: option '--charset' cannot be used with --check (try 'vornex --help')\n"},
      {{"--bundles", "--json"}, "vornex: option '--bundles' cannot be used with --json (try 'vornex --help')\n"},
      {{"--output", "X"}, "vornex: option '--output' cannot be used without --build or --salvage (try 'vornex --help')\n"},
      {{"--json", "--version"}, "vornex: option '--version' must be the first argument (try 'vornex --help')\n"},
      {{"--json", "X.PKT", "--help"}, "vornex: option '--help' must be the first argument (try 'vornex --help')\n"},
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
    // Status 2 is common to all the cases, so the table has no column for it. The last argument
    // labels a failure, so no argument list may be empty.
    EXPECT_EQ(r.exit_status, 2) << c.args.back();
    EXPECT_EQ(r.err, c.message);
    // Nothing may reach standard output, so that a caller reading it never takes an error message
    // for a result.
    EXPECT_EQ(r.out, "");
  }
}

struct ArgumentCase {
  std::vector<std::string> args;
  std::string err;
  std::string out;
};

TEST(CommandLine, SingleDashAndSlashKeepTheirMeaning) {
  // The nonstop switch counts only ahead of the patterns: in {"X.PKT", "-N"} it is itself a
  // pattern. Other single-dash words, such as -x and -help, are patterns too and not unknown
  // options. The first pattern is announced on standard error and a later one on standard output,
  // which is why two cases have a longer expected output.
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
    // Finding no file is not an error: each of these runs ends with status 0.
    EXPECT_EQ(r.exit_status, 0) << c.args.front();
    EXPECT_EQ(r.err, c.err) << c.args.front();
    EXPECT_EQ(r.out, c.out) << c.args.front();
  }
}

}  // namespace

}  // namespace vornex
