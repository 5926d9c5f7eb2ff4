// The real program on a real terminal: tmux runs it at 80 x 25, keys are typed, the pane is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <chrono>
#include <csignal>
#include <vector>

#include "../archive/archive_fixture.h"
#include "packet_builder.h"
#include "tmux_session.h"

namespace vornex {

namespace {

namespace fs = std::filesystem;

class ConsoleE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    static int n = 0;
    dir = fs::temp_directory_path() / ("vornex-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
  }
  void TearDown() override {
    session.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // Runs the program in `dir`, recording the terminal settings before and after it; the shell
  // survives a Ctrl-C so it can record them, and stays so the pane's modes can still be read.
  // The program records its pid in vornex.pid before it starts; it dumps no core.
  void start(const std::string& args, const std::vector<std::string>& env = {}) {
    std::string d = dir.string();
    session = std::make_unique<TmuxSession>(
        "trap true INT QUIT; ulimit -c 0; cd '" + d + "' && stty -g > stty.before; PATH='" + d +
            "':$PATH sh -c 'echo $$ > vornex.pid; exec \"$0\" \"$@\"' " VORNEX_BINARY " " + args +
            "; status=$?; stty -g > stty.after; printf 'AFTER'; echo $status > exit.status; exec sleep 60",
        80, 25, env);
  }
  std::string file(const std::string& name) {
    std::ifstream in(dir / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The program's exit status, or -1 if it has not ended within `seconds`.
  int wait_exit(double seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      std::string status = file("exit.status");
      if (!status.empty() && status.back() == '\n') return std::stoi(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  void expect_terminal_given_back() {
    EXPECT_EQ(file("stty.before"), file("stty.after"));
    EXPECT_EQ(session->format("#{cursor_flag}"), "1");
    // What the shell prints afterwards comes out in the terminal's own colours.
    bool found = false;
    PaneScreen s = session->screen();
    for (const auto& row : s.cells) {
      for (size_t c = 0; c + 4 < row.size() && !found; ++c) {
        if (row[c].glyph == "A" && row[c + 1].glyph == "F" && row[c + 4].glyph == "R") {
          found = true;
          EXPECT_EQ(row[c].fg, -1);
          EXPECT_EQ(row[c].bg, -1);
          EXPECT_FALSE(row[c].blink);
          EXPECT_FALSE(row[c].reverse);
        }
      }
    }
    EXPECT_TRUE(found) << s.text();
  }
  static std::string long_text(int lines) {
    std::string t;
    for (int i = 0; i < lines; ++i) t += "Line " + std::to_string(i) + " of the text\r";
    return t;
  }

  fs::path dir;
  std::unique_ptr<TmuxSession> session;
};

TEST_F(ConsoleE2E, TheLegendInItsColoursThenNothingFound) {
  start("");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  PaneScreen s = session->screen();
  EXPECT_EQ(s.row_text(0).substr(0, 20), "Vornex by Quilbreck ");
  EXPECT_EQ(s.row_text(10), " Serious Error");
  EXPECT_EQ(s.cells[10][1].fg, 9);  // bright red (ANSI numbering), blinking
  EXPECT_TRUE(s.cells[10][1].blink);
  EXPECT_EQ(s.cells[10][8].fg, 9);
  EXPECT_FALSE(s.cells[10][8].blink);
  EXPECT_EQ(s.cells[11][1].fg, 11);  // yellow
  EXPECT_EQ(s.cells[12][1].fg, 14);  // bright cyan
  EXPECT_EQ(s.cells[14][1].bg, 7);   // black on grey
  EXPECT_EQ(s.cells[14][1].fg, 0);
  EXPECT_EQ(s.cells[15][1].fg, 10);  // bright green
  EXPECT_EQ(s.cells[0][0].fg, 12);   // bright blue
  EXPECT_EQ(s.row_text(17), " Using filespecs *.PKT and *.?U? and P.*.*.*.*.*");
  EXPECT_EQ(session->format("#{cursor_flag}"), "0");
  session->send_keys("Space");
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_TRUE(session->wait_for("No packets were found."));
  expect_terminal_given_back();
}

TEST_F(ConsoleE2E, PageByPageWithTheRecapThenSkipAbortAndNonstop) {
  Message first;
  first.subject = "First message";
  first.text = long_text(60);
  Message second;
  second.subject = "Second message";
  second.text = long_text(60);
  write("A.PKT", PacketBuilder().message(first).message(second).message(Message{}).end().bytes());
  write("B.PKT", PacketBuilder().message(first).end().bytes());
  start("");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("Space");
  ASSERT_TRUE(session->wait_for("Line 9 of the text"));
  EXPECT_EQ(session->screen().row_text(24), "");  // the last row never receives text
  session->send_keys("Space");                     // the next page, headed by the recap
  ASSERT_TRUE(session->wait_for("Subj: \"First message\""));
  PaneScreen s = session->screen();
  EXPECT_EQ(s.row_text(0), "From: \"Joe User\" @ 100/1");
  EXPECT_EQ(s.cells[0][0].fg, 14);
  session->send_keys("s");  // skip the rest of this text
  session->send_keys("x");  // the pause before the next message: only goes on
  ASSERT_TRUE(session->wait_for("Subj: \"Second message\""));
  session->send_keys("a");  // abort at the full page: on with B.PKT
  session->send_keys("Space");
  // Message 3 of A.PKT would have come, with a pause of its own, before B.PKT.
  ASSERT_TRUE(session->wait_for("\"B.PKT\""));
  session->send_keys("n");  // nonstop: the rest streams to the end
  EXPECT_EQ(wait_exit(), 0);
  // Two of A.PKT's three messages and B.PKT's one: the abort skipped message 3.
  EXPECT_TRUE(session->wait_for("Found 2 packets w/ 3 msgs"));
  expect_terminal_given_back();
}

TEST_F(ConsoleE2E, HelpShowsTheLegendAndGivesTheScreenBackUnchanged) {
  Message m;
  m.text = long_text(60);
  write("A.PKT", PacketBuilder().message(m).end().bytes());
  start("");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("Space");
  ASSERT_TRUE(session->wait_for("Line 9 of the text"));
  std::string page = session->screen().text();
  for (const char* help : {"?", "F1"}) {
    session->send_keys(help);
    ASSERT_TRUE(session->wait_for("Color codes:")) << help;
    EXPECT_NE(session->screen().text().find("(You can also pass a filespec"), std::string::npos);
    session->send_keys(help);  // a help key closes it and the prompt keeps waiting
    ASSERT_TRUE(session->wait_for("Line 9 of the text")) << help;
    EXPECT_EQ(session->screen().text(), page) << help;
  }
  session->send_keys("X");
  EXPECT_EQ(wait_exit(), 3);
  expect_terminal_given_back();
}

TEST_F(ConsoleE2E, NonstopStreamsWithoutAStop) {
  Message m;
  m.text = long_text(500);
  write("A.PKT", PacketBuilder().message(m).message(m).end().bytes());
  write("B.PKT", PacketBuilder().message(m).end().bytes());
  start("-N");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("Space");
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_TRUE(session->wait_for("Found 2 packets w/ 3 msgs"));
  expect_terminal_given_back();
}

// Whether process `pid` has ended (gone, or a zombie no one reaps yet).
bool ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t paren = line.rfind(')');
  return paren == std::string::npos || line.substr(paren + 2, 1) == "Z";
}

TEST_F(ConsoleE2E, AClosedWindowEndsTheRunEvenWithHangUpIgnored) {
  Message m;
  m.text = long_text(2000);
  PacketBuilder packet;
  for (int i = 0; i < 600; ++i) packet.message(m);
  write("A.PKT", packet.end().bytes());  // about 30 MiB: far longer than the test waits
  std::string d = dir.string();
  session = std::make_unique<TmuxSession>("cd '" + d + "' && trap '' HUP && exec sh -c 'echo $$ > vornex.pid; exec " VORNEX_BINARY
                                          " -N A.PKT'");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("Space");
  ASSERT_TRUE(session->wait_for("of the text"));
  int pid = std::stoi(file("vornex.pid"));
  session.reset();  // the window closes: the terminal hangs up
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!ended(pid) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ended(pid));
  if (!ended(pid)) ::kill(pid, SIGKILL);
}

TEST_F(ConsoleE2E, ControlBytesInAPacketNeverReachTheTerminal) {
  Message m;
  m.to = "\x1b]2;PWNED\x07";
  m.from = "\x1b[?1049h\x1b[?1000h\x1b[4h";
  m.subject = "\x1b[31;7mred\x0e\x9b" "2J";
  m.text = "\x1b]0;PWNED\x07\x1b[?25l\x1b[?7l\x1b""c\r";
  write("A.PKT", PacketBuilder().password("\x1b[5m").message(m).end().bytes());
  std::string title = "";
  start("-N A.PKT");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  title = session->format("#{pane_title}");
  session->send_keys("Space");
  EXPECT_EQ(wait_exit(), 0);
  ASSERT_TRUE(session->wait_for("Found 1 packet w/ 1 msg"));
  EXPECT_EQ(session->format("#{pane_title}"), title);
  EXPECT_EQ(session->format("#{alternate_on}#{mouse_any_flag}#{insert_flag}#{wrap_flag}"), "0001");
  PaneScreen s = session->screen();
  EXPECT_NE(s.text().find("To:   \"1b]2;PWNED07\""), std::string::npos);
  expect_terminal_given_back();
}

TEST_F(ConsoleE2E, CharsetShowsCyrillicCellsWithControlsStillInHex) {
  Message m;
  m.subject = "\x8f\xe0\xa8\xa2\xa5\xe2";  // "Привет" in CP866
  m.text = "\x01" "CHRS: CP866 2\r\xe8\xe0\xa8\xe4\xe2 \xe6\x97\r";
  write("A.PKT", PacketBuilder().message(m).end().bytes());
  start("--charset -N A.PKT");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("Space");
  EXPECT_EQ(wait_exit(), 0);
  ASSERT_TRUE(session->wait_for("Found 1 packet w/ 1 msg"));
  PaneScreen s = session->screen();
  std::string text = s.text();
  EXPECT_NE(text.find("Subj: \"Привет\""), std::string::npos) << text;
  EXPECT_NE(text.find("01CHRS: CP866 20d"), std::string::npos) << text;
  size_t row = 0;
  while (row < s.cells.size() && s.row_text(static_cast<int>(row)).rfind("шрифт", 0) != 0) ++row;
  ASSERT_LT(row, s.cells.size()) << text;
  // One character to a cell, in the text's colour; the control byte after them in hex.
  EXPECT_EQ(s.cells[row][0].glyph, "ш");
  EXPECT_EQ(s.cells[row][4].glyph, "т");
  EXPECT_EQ(s.cells[row][0].fg, 7);
  EXPECT_EQ(s.row_text(static_cast<int>(row)), "шрифт цЧ0d");
  expect_terminal_given_back();
}

TEST_F(ConsoleE2E, XAtTheStartKeyDoesNotExitButXAtAPromptDoes) {
  write("A.PKT", PacketBuilder().message(Message{}).message(Message{}).end().bytes());
  start("");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("x");
  ASSERT_TRUE(session->wait_for("Msg #1"));
  session->send_keys("x");  // the pause before message 2 only goes on
  ASSERT_TRUE(session->wait_for("Msg #2"));
  // The program still waits, at the pause after the last file of the pattern: help answers.
  session->send_keys("?");
  ASSERT_TRUE(session->wait_for("Color codes:"));
  session->send_keys("?");
  ASSERT_TRUE(session->wait_for("Msg #2"));
  session->send_keys("x");
  EXPECT_EQ(wait_exit(), 0);
}

// A listing that fails is said on standard error once the page is done with, not across it.
TEST_F(ConsoleE2E, AListingFailureIsSaidAfterTheTerminalIsGivenBack) {
  fs::create_directory_symlink("loop", dir / "loop");
  start("'loop/*.PKT'");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("Space");
  EXPECT_EQ(wait_exit(), 0);
  ASSERT_TRUE(session->wait_for("AFTER"));
  std::string text = session->screen().text();
  size_t summary = text.find("No packets were found.");
  size_t failure = text.find("vornex: cannot list loop/: Too many levels of symbolic links");
  ASSERT_NE(summary, std::string::npos) << text;
  ASSERT_NE(failure, std::string::npos) << text;
  EXPECT_LT(summary, failure);
  expect_terminal_given_back();
}

TEST_F(ConsoleE2E, CtrlCGivesTheTerminalBack) {
  Message m;
  m.text = long_text(60);
  write("A.PKT", PacketBuilder().message(m).end().bytes());
  start("");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("Space");
  ASSERT_TRUE(session->wait_for("Line 9 of the text"));
  session->send_keys("C-c");
  EXPECT_NE(wait_exit(), -1);
  expect_terminal_given_back();
}

// Ctrl-C while nonstop output streams, ten times at different moments: each time the shell
// goes on on the bottom row, right below the report's last line, never inside the report.
TEST_F(ConsoleE2E, CtrlCDuringNonstopLeavesTheShellBelowTheReport) {
  Message m;
  m.text = long_text(3000);
  PacketBuilder packet;
  for (int i = 0; i < 300; ++i) packet.message(m);
  write("A.PKT", packet.end().bytes());  // about 20 MiB: still streaming at the last Ctrl-C
  for (int run = 0; run < 10; ++run) {
    std::filesystem::remove(dir / "exit.status");
    start("-N A.PKT");
    ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
    session->send_keys("Space");
    ASSERT_TRUE(session->wait_for("of the text"));
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * run));
    session->send_keys("C-c");
    ASSERT_EQ(wait_exit(), 128 + SIGINT) << run;
    ASSERT_TRUE(session->wait_for("AFTER")) << run;
    PaneScreen s = session->screen();
    // The shell's line at the foot of the screen, the report's last line right above it or one
    // row higher. The last frame sent may be a scroll or two short of the report's own last
    // line, so the shell's line is on the last row or one of the two above it.
    int after = 24;
    while (after > 0 && s.row_text(after) != "AFTER") --after;
    EXPECT_GE(after, 22) << run << "\n" << s.text();
    EXPECT_TRUE(!s.row_text(after - 2).empty() || !s.row_text(after - 1).empty()) << run << "\n" << s.text();
    for (int row = after + 1; row < 25; ++row) EXPECT_EQ(s.row_text(row), "") << run << "\n" << s.text();
    expect_terminal_given_back();
    session.reset();
  }
}

// Polls until the whole screen reads `expected`, one line per row.
::testing::AssertionResult shows(const TmuxSession& session, const std::vector<std::string>& expected) {
  std::string want;
  for (const std::string& row : expected) want += row + "\n";
  std::string got;
  for (int i = 0; i < 200; ++i) {
    got = session.screen().text();
    if (got == want) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ::testing::AssertionFailure() << "screen:\n" << got << "wanted:\n" << want;
}

std::string text_line(int n) { return "Line " + std::to_string(n) + " of the text0d"; }

std::vector<std::string> text_lines(int first, int count) {
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) rows.push_back(text_line(first + i));
  return rows;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> RECAP = {"From: \"Joe User\" @ 100/1", "To:   \"Sysop\" @ 200/2", "Subj: \"Hello\"",
                                         "Date: \"02 Jul 92  22:12:02\"  --  Attr: 0  --  Cost: 0", ""};

TEST_F(ConsoleE2E, ResizedMidRunThePagesFollowTheWindow) {
  // 13 lines fill the first page at 80 x 25; the long line opens the second.
  Message m;
  m.text.clear();
  for (int i = 0; i < 300; ++i) {
    if (i == 13) m.text += std::string(150, 'w') + "\r";
    m.text += "Line " + std::to_string(i) + " of the text\r";
  }
  write("A.PKT", PacketBuilder().message(m).end().bytes());
  start("");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("Space");
  ASSERT_TRUE(session->wait_for(text_line(12))) << session->screen().text();

  // Grown at the prompt: the next page is 42 rows of 131 columns.
  session->resize(132, 43);
  session->send_keys("Space");
  std::vector<std::string> grown =
      RECAP + std::vector<std::string>{std::string(131, 'w'), std::string(19, 'w') + "0d"} + text_lines(13, 35) +
      std::vector<std::string>{""};
  ASSERT_TRUE(shows(*session, grown));

  // Shrunk at the prompt: the page laid out again at 39 columns, its long line wrapped, as
  // much as fits whole; the help legend is clipped, and closing it brings the page back.
  session->resize(40, 12);
  const std::vector<std::string> recap_at_39 = {"From: \"Joe User\" @ 100/1", "To:   \"Sysop\" @ 200/2", "Subj: \"Hello\"",
                                                "Date: \"02 Jul 92  22:12:02\"  --  Attr:", "0  --  Cost: 0", ""};
  std::vector<std::string> relaid =
      recap_at_39 + std::vector<std::string>{std::string(39, 'w'), std::string(39, 'w'), std::string(39, 'w'),
                                             std::string(33, 'w') + "0d"};
  relaid.push_back(text_line(13));
  relaid.push_back("");
  ASSERT_TRUE(shows(*session, relaid));
  session->send_keys("?");
  ASSERT_TRUE(session->wait_for_row(2, "    At end of page:"));
  std::string banner = session->screen().row_text(0);
  EXPECT_EQ(banner.substr(0, 21), "Vornex by Quilbreck  ");
  EXPECT_EQ(banner.size(), 40u);  // the rest of the banner is cut off
  session->send_keys("?");
  ASSERT_TRUE(shows(*session, relaid));

  // The next page goes on from the first line not shown whole: nothing that the 43-row page
  // had and the small one could not show is skipped.
  session->send_keys("Space");
  ASSERT_TRUE(shows(*session, recap_at_39 + text_lines(14, 5) + std::vector<std::string>{""}));
  session->send_keys("n");
  EXPECT_EQ(wait_exit(), 0);
  ASSERT_TRUE(session->wait_for("Found 1 packet w/ 1 msg"));
  expect_terminal_given_back();
}

// Shrunk at the start-up legend: the legend as output that scrolls, so the line that asks for
// the key stays in view; the report then fills the small window.
TEST_F(ConsoleE2E, ShrunkAtTheLegendTheKeyLineStaysInView) {
  Message m;
  m.text = long_text(60);
  write("A.PKT", PacketBuilder().message(m).end().bytes());
  start("");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->resize(60, 12);
  ASSERT_TRUE(session->wait_for_row(10, "    [Any Key to begin]")) << session->screen().text();
  session->send_keys("Space");
  ASSERT_TRUE(session->wait_for("Line 0 of the text"));
  session->send_keys("x");
  EXPECT_EQ(wait_exit(), 3);
}

struct EndingSignal {
  const char* name;
  int sig;
  const char* keys;  // typed to send it, or null to send it with kill
};

void PrintTo(const EndingSignal& c, std::ostream* os) { *os << c.name; }

class SignalE2E : public ConsoleE2E, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(SignalE2E, EndsTheRunAndGivesTheTerminalBack) {
  Message m;
  m.text = long_text(60);
  write("A.PKT", PacketBuilder().message(m).end().bytes());
  start("");
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  session->send_keys("Space");
  ASSERT_TRUE(session->wait_for("Line 9 of the text"));
  if (GetParam().keys != nullptr) {
    session->send_keys(GetParam().keys);
  } else {
    ASSERT_EQ(::kill(std::stoi(file("vornex.pid")), GetParam().sig), 0);
  }
  EXPECT_EQ(wait_exit(), 128 + GetParam().sig);
  expect_terminal_given_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalE2E,
                         ::testing::Values(EndingSignal{"QuitFromTheKeyboard", SIGQUIT, "'C-\\'"},
                                           EndingSignal{"Usr1FromKill", SIGUSR1, nullptr}),
                         [](const ::testing::TestParamInfo<EndingSignal>& param) { return std::string(param.param.name); });

TEST_F(ConsoleE2E, NoColorKeepsThePagesWithoutColourAndTheHexFormInverse) {
  Message m;
  m.subject = "Bell\x07";
  m.text = long_text(60);
  write("A.PKT", PacketBuilder().message(m).end().bytes());
  start("", {"NO_COLOR=1"});
  ASSERT_TRUE(session->wait_for("[Any Key to begin]"));
  PaneScreen legend = session->screen();
  EXPECT_EQ(legend.row_text(10), " Serious Error");
  EXPECT_EQ(legend.row_text(14), " Hex control code representation");
  for (int r = 0; r < 25; ++r) {
    for (const PaneCell& c : legend.cells[static_cast<size_t>(r)]) {
      ASSERT_EQ(c.fg, -1) << "row " << r;
      ASSERT_EQ(c.bg, -1) << "row " << r;
    }
  }
  EXPECT_TRUE(legend.cells[10][1].blink);  // blinking is no colour
  EXPECT_FALSE(legend.cells[10][8].blink);
  EXPECT_TRUE(legend.cells[14][1].reverse);
  EXPECT_FALSE(legend.cells[15][1].reverse);
  session->send_keys("Space");
  ASSERT_TRUE(session->wait_for("Line 9 of the text"));  // paged as ever
  PaneScreen page = session->screen();
  EXPECT_EQ(page.row_text(24), "");
  bool hex_found = false;
  for (int r = 0; r < 25; ++r) {
    std::string row = page.row_text(r);
    if (row != "Subj: \"Bell07\"") continue;
    hex_found = true;
    EXPECT_TRUE(page.cells[static_cast<size_t>(r)][11].reverse);
    EXPECT_FALSE(page.cells[static_cast<size_t>(r)][10].reverse);
    EXPECT_EQ(page.cells[static_cast<size_t>(r)][11].fg, -1);
  }
  EXPECT_TRUE(hex_found) << page.text();
  session->send_keys("x");
  EXPECT_EQ(wait_exit(), 3);
  expect_terminal_given_back();
}

}  // namespace

namespace {

// On a terminal both views write their lines as they are: no legend, no keys, the terminal's
// settings untouched, and the shell's next output right after the last line.
TEST_F(ConsoleE2E, ViewsOnATerminalWriteOnlyTheirLines) {
  write("A.PKT", PacketBuilder().end().bytes() + "junk");
  start("--check");
  ASSERT_EQ(wait_exit(), 4);
  ASSERT_TRUE(session->wait_for("AFTER"));
  PaneScreen s = session->screen();
  EXPECT_EQ(s.row_text(0), "A.PKT:4: warning: impossible packet creation date: day 0 [packet-date]");
  EXPECT_EQ(s.row_text(1), "A.PKT:60: error: 4 bytes after the terminator [trailing-bytes]");
  EXPECT_EQ(s.row_text(2), "1 error and 1 warning in 1 file");
  EXPECT_EQ(s.row_text(3), "AFTER");
  expect_terminal_given_back();
}

// A member's name is the archive's bytes: one holding controls is named by its place, so that the
// name cannot retitle or recolour a terminal.
TEST_F(ConsoleE2E, CheckOnATerminalNamesAMemberWithControlsByItsPlace) {
  write("IN.SU0",
        write_archive(WriteFormat::zip, {{"../\x1b]2;t\x07.PKT", PacketBuilder().end().bytes() + "junk"}}));
  start("--check");
  ASSERT_EQ(wait_exit(), 4);
  ASSERT_TRUE(session->wait_for("AFTER"));
  PaneScreen s = session->screen();
  EXPECT_NE(s.text().find("\nIN.SU0:#1:60: error: 4 bytes after the terminator [trailing-bytes]\n"),
            std::string::npos)
      << s.text();
  expect_terminal_given_back();
}

TEST_F(ConsoleE2E, JsonOnATerminalIsJsonLinesOnly) {
  write("A.PKT", PacketBuilder().end().bytes());
  start("--json A.PKT");
  ASSERT_EQ(wait_exit(), 0);
  ASSERT_TRUE(session->wait_for("AFTER"));
  PaneScreen s = session->screen();
  EXPECT_EQ(s.row_text(0).substr(0, 26), "{\"type\":\"file\",\"schema\":2,");
  std::string text = s.text();
  EXPECT_EQ(text.find("Vornex by"), std::string::npos);
  size_t summary = text.find("{\"type\":\"summary\"");
  ASSERT_NE(summary, std::string::npos);
  // The summary, perhaps wrapped, and then at once the shell's next output.
  EXPECT_NE(text.find("}\nAFTER", summary), std::string::npos) << text;
  expect_terminal_given_back();
}

}  // namespace

}  // namespace vornex
