// The run with its standard streams on a terminal it may not paint: the masked plain report
// (no controlling terminal, TERM=dumb) and command-line text on standard error.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "packet_builder.h"
#include "platform/masked_stream.h"

namespace vornex {

namespace {

// Where each of the program's output streams goes.
enum class Sink { terminal, file };

struct TerminalRun {
  std::vector<std::string> args;
  std::vector<std::string> env;
  Sink out = Sink::terminal;
  Sink err = Sink::file;
  bool controlling = false;  // the terminal is the program's controlling terminal
};

struct TerminalResult {
  std::string terminal;  // every byte the program sent to the terminal
  std::string out_file;
  std::string err_file;
  int status = -1;
};

// Runs the program in `dir` in a session of its own; the terminal passes bytes through as
// they are sent.
TerminalResult run_on_terminal(const std::string& dir, const TerminalRun& run) {
  TerminalResult result;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
  termios t;
  ::tcgetattr(slave, &t);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave, TCSANOW, &t);
  std::string out_path = dir + "/out.file", err_path = dir + "/err.file";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (run.controlling) ::ioctl(slave, TIOCSCTTY, 0);
    int out = run.out == Sink::terminal ? slave : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = run.err == Sink::terminal ? slave : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(master);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<std::string> args = {VORNEX_BINARY};
    args.insert(args.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = run.env;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(VORNEX_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      result.terminal.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once every descriptor of the terminal's other side is closed
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (run.out == Sink::file) result.out_file = read_file(out_path);
  if (run.err == Sink::file) result.err_file = read_file(err_path);
  return result;
}

std::vector<std::string> environment(const std::string& dir, std::vector<std::string> extra) {
  std::vector<std::string> env = {"PATH=" + dir, "LC_ALL=C", "TERM=xterm-256color"};
  for (const std::string& e : extra) {
    std::string name = e.substr(0, e.find('='));
    std::erase_if(env, [&name](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
    env.push_back(e);
  }
  return env;
}

class TerminalStreams : public ::testing::Test {
 protected:
  void SetUp() override { dir = make_temp_dir(); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  // The report as it goes to a file under the same environment.
  TerminalResult to_file(const TerminalRun& run) {
    TerminalRun f = run;
    f.out = Sink::file;
    f.err = Sink::file;
    f.controlling = false;
    return run_on_terminal(dir, f);
  }
  std::string dir;
};

// A packet whose strings and text try C0 and C1 sequences, in both of their encodings.
std::string hostile_packet() {
  Message m;
  m.to = "\x1b]2;PWNED\x07";
  m.subject = "\x9b" "7;31m red";
  m.text = "\xc2\x9b" "5m blink \x9b" "0c \xe9t\xe9\r";
  return PacketBuilder().password("\x9b" "2J").message(m).end().bytes();
}

struct MaskedCase {
  const char* name;
  std::vector<std::string> env;
  bool controlling;
  bool utf8;
  bool reset_at_end;  // a terminal that takes control sequences gets its colours reset
};

// Cases print as their names, so the test's name never holds the bytes of its parameter.
void PrintTo(const MaskedCase& c, std::ostream* os) { *os << c.name; }

class MaskedReport : public TerminalStreams, public ::testing::WithParamInterface<MaskedCase> {};

TEST_P(MaskedReport, IsThePlainReportWithEveryControlShownAsAQuestionMark) {
  const MaskedCase& c = GetParam();
  write("A.PKT", hostile_packet());
  TerminalRun run{{"A.PKT"}, environment(dir, c.env), Sink::terminal, Sink::file, c.controlling};
  TerminalResult plain = to_file(run);
  TerminalResult shown = run_on_terminal(dir, run);
  ASSERT_EQ(shown.status, 0);
  ASSERT_EQ(plain.out_file.back(), '\n');
  std::string body = plain.out_file.substr(0, plain.out_file.size() - 1);
  std::string expected = platform::masked(body, {{c.utf8}, true}) + (c.reset_at_end ? "\x1b[0m\n" : "\n");
  EXPECT_EQ(shown.terminal, expected);
  EXPECT_NE(expected.find("7;31m red"), std::string::npos);  // the report did hold the text
  // Neither the UTF-8 form of a C1 control nor a lone C1 byte, which an 8-bit terminal would
  // act on whatever the locale says.
  EXPECT_EQ(shown.terminal.find('\x9b'), std::string::npos);
  EXPECT_NE(shown.terminal.find(" blink ?0c "), std::string::npos);
  EXPECT_EQ(shown.err_file, plain.err_file);
}

std::string masked_case_name(const ::testing::TestParamInfo<MaskedCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Settings, MaskedReport,
    ::testing::Values(MaskedCase{"NoControllingTerminalUnderLangC", {"LANG=C", "LC_ALL=C"}, false, false, true},
                      MaskedCase{"NoControllingTerminalUnderUtf8", {"LC_ALL=C.UTF-8"}, false, true, true},
                      MaskedCase{"NoControllingTerminalWithNoColor", {"NO_COLOR=1"}, false, false, true},
                      MaskedCase{"TermDumbOnTheControllingTerminal", {"TERM=dumb"}, true, false, false},
                      MaskedCase{"TermDumbUnderUtf8", {"TERM=dumb", "LC_ALL=C.UTF-8"}, true, true, false},
                      // The terminfo entry decides: another dialect, no entry, no TERM at all.
                      MaskedCase{"TermVt52", {"TERM=vt52"}, true, false, false},
                      MaskedCase{"TermWithoutAnEntry", {"TERM=no-such-terminal"}, true, false, false},
                      MaskedCase{"TermEmpty", {"TERM="}, true, false, false}),
    masked_case_name);

struct StderrCase {
  const char* name;
  Sink err;
  std::vector<std::string> args;
  std::string expected;
};

void PrintTo(const StderrCase& c, std::ostream* os) { *os << c.name; }

class CommandLineText : public TerminalStreams, public ::testing::WithParamInterface<StderrCase> {};

TEST_P(CommandLineText, NeverActsAsATerminalControlOnStandardError) {
  const StderrCase& c = GetParam();
  TerminalRun run{c.args, environment(dir, {}), Sink::file, c.err, false};
  TerminalResult r = run_on_terminal(dir, run);
  std::string err = c.err == Sink::terminal ? r.terminal : r.err_file;
  EXPECT_EQ(err.substr(0, c.expected.size()), c.expected);
  EXPECT_EQ(err.find('\x1b'), c.err == Sink::terminal ? std::string::npos : c.expected.find('\x1b'));
}

std::string stderr_case_name(const ::testing::TestParamInfo<StderrCase>& info) { return info.param.name; }

const std::string HOSTILE_NAME = "X\x1b]2;TITLE\x07\x9b" "1m\r.PKT";

INSTANTIATE_TEST_SUITE_P(
    Sinks, CommandLineText,
    ::testing::Values(
        StderrCase{"FilespecShownOnATerminal", Sink::terminal, {HOSTILE_NAME},
                   "\n Using command line filespec X?]2;TITLE??1m?.PKT\n"},
        StderrCase{"FilespecRawToAFile", Sink::file, {HOSTILE_NAME}, "\n Using command line filespec " + HOSTILE_NAME + "\n"},
        StderrCase{"UnknownOptionShownOnATerminal", Sink::terminal, {"--\x1b[31mred"},
                   "vornex: unknown option '--?[31mred' (try 'vornex --help')\n"},
        StderrCase{"UnknownOptionRawToAFile", Sink::file, {"--\x1b[31mred"},
                   "vornex: unknown option '--\x1b[31mred' (try 'vornex --help')\n"},
        StderrCase{"MissingInputOfACheckShownOnATerminal", Sink::terminal, {"--check", HOSTILE_NAME},
                   "vornex: X?]2;TITLE??1m?.PKT: no such file, and no file matches it\n"},
        StderrCase{"MissingInputOfACheckRawToAFile", Sink::file, {"--check", HOSTILE_NAME},
                   "vornex: " + HOSTILE_NAME + ": no such file, and no file matches it\n"}),
    stderr_case_name);

}  // namespace

}  // namespace vornex
