// The terminal device on a pseudo-terminal: raw mode, keys, output, and giving it back.
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "terminal_model.h"

namespace vornex {

namespace platform {
namespace {

// A pty whose slave passes output through unchanged, so the bytes read back are exact.
class Pty {
 public:
  Pty(int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
    termios t;
    tcgetattr(slave, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &t);
    tcgetattr(slave, &original);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }

  std::unique_ptr<ConsoleDevice> open_device(bool utf8 = true) const {
    return open_terminal_console(slave, ::dup(slave), utf8);
  }

  termios mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }

  // The terminal takes a new size, as when its window is resized.
  void set_size(int rows, int cols) const {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master, TIOCSWINSZ, &size);
  }

  void type(const std::string& keys) const {
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits until typed keys can be read on the terminal side: the pty hands them on
  // asynchronously, and a zero-timeout key test must not race that.
  void await_typed() const {
    pollfd pfd = {slave, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 20000), 1);
  }

  // Everything the device wrote so far.
  std::string drain() const {
    std::string out;
    pollfd pfd = {master, POLLIN, 0};
    char buf[4096];
    while (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // Reads until `wanted` has come; the generous limit only keeps a broken run from hanging.
  std::string read_until(const std::string& wanted) const {
    std::string out;
    char buf[4096];
    while (out.find(wanted) == std::string::npos) {
      pollfd pfd = {master, POLLIN, 0};
      if (::poll(&pfd, 1, 20000) <= 0) break;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  int master = -1;
  int slave = -1;
  termios original{};
};

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The first paint of a 4x10 screen with "hi" at row 1, column 0 and the cursor at the top.
const std::string HI_SCREEN =
    "\x1b[1;1H\x1b[0;37;40m          \r\nhi        \r\n          \r\n          "
    "\r\x1b[3A\x1b[?25h";

TEST(TerminalConsole, RawModeWhileOpenAndTheOldModeAfterClose) {
  Pty pty(4, 10);
  ASSERT_GE(pty.master, 0);
  auto dev = pty.open_device();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->rows(), 4);
  EXPECT_EQ(dev->cols(), 10);
  termios raw = pty.mode();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl-C still interrupts
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  // Only one live terminal device at a time.
  EXPECT_EQ(pty.open_device(), nullptr);

  dev->write_char_att('h', 1, 0, 0x07);
  dev->write_char_att('i', 1, 1, 0x07);
  dev->close();
  EXPECT_TRUE(same_mode(pty.mode(), pty.original));
  EXPECT_EQ(pty.drain(), HI_SCREEN + "\x1b[0m\x1b[?25h");
  dev->close();
  dev.reset();
  EXPECT_EQ(pty.drain(), "");
}

TEST(TerminalConsole, FallsBackTo80x25WhenTheSizeIsZero) {
  Pty pty(0, 0);
  auto dev = pty.open_device();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->rows(), 25);
  EXPECT_EQ(dev->cols(), 80);
}

TEST(TerminalConsole, NoDeviceWithoutATerminalForKeys) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(open_terminal_console(fds[1], fds[0], true), nullptr);  // takes fds[0]
  ::close(fds[1]);
}

// The key test once the terminal may be asked again: it asks at most once in 10 ms.
bool key_test(ConsoleDevice& dev) {
  std::this_thread::sleep_for(std::chrono::milliseconds(12));
  return dev.key_waiting();
}

TEST(TerminalConsole, KeysAsPcCodes) {
  Pty pty(4, 10);
  auto dev = pty.open_device();
  ASSERT_NE(dev, nullptr);
  EXPECT_FALSE(key_test(*dev));
  pty.type("\x1b[15;2~a\r\x1b[99~q\x1b[A");
  pty.await_typed();
  EXPECT_TRUE(key_test(*dev));
  EXPECT_EQ(dev->read_key(), 0);
  EXPECT_TRUE(key_test(*dev));  // the scan code still waits
  EXPECT_EQ(dev->read_key(), 0x58);
  EXPECT_EQ(dev->read_key(), 'a');
  EXPECT_EQ(dev->read_key(), 13);
  EXPECT_EQ(dev->read_key(), 'q');  // the unknown sequence before it is dropped
  EXPECT_EQ(dev->read_key(), 0xE0);
  EXPECT_EQ(dev->read_key(), 0x48);
  EXPECT_FALSE(key_test(*dev));
  pty.type("\x1b");
  EXPECT_EQ(dev->read_key(), 27);  // a lone ESC, once nothing follows it
  // The screen was brought up to date before the first key wait.
  EXPECT_EQ(pty.drain().substr(0, 6), "\x1b[1;1H");
}

TEST(TerminalConsole, TheKeyTestAsksTheTerminalOnceAnInterval) {
  Pty pty(4, 10);
  auto dev = pty.open_device();
  ASSERT_NE(dev, nullptr);
  pty.type("a");
  pty.await_typed();
  EXPECT_TRUE(dev->key_waiting());
  EXPECT_EQ(dev->read_key(), 'a');
  pty.type("b");
  pty.await_typed();
  // Asked again at once, as the nonstop polls ask after every line: not yet.
  EXPECT_FALSE(dev->key_waiting());
  EXPECT_TRUE(key_test(*dev));
  EXPECT_EQ(dev->read_key(), 'b');
}

TEST(TerminalConsole, AKeyTestSaysYesOnlyForAWholeKey) {
  Pty pty(4, 10);
  auto dev = pty.open_device();
  ASSERT_NE(dev, nullptr);
  // A sequence cut off after its introducer is no key: a read after "yes" would wait for the
  // next key and stop the output streaming past.
  pty.type("\x1b[");
  pty.await_typed();
  EXPECT_FALSE(key_test(*dev));
  pty.type("\x1b");
  pty.await_typed();
  EXPECT_TRUE(key_test(*dev));  // a lone ESC is a key once nothing follows it
  EXPECT_EQ(dev->read_key(), 27);
  pty.type("\x1bOP");
  pty.await_typed();
  EXPECT_TRUE(key_test(*dev));
  EXPECT_EQ(dev->read_key(), 0);
  EXPECT_EQ(dev->read_key(), 0x3B);
}

TEST(TerminalConsole, AsciiStandInsWithoutUtf8) {
  Pty pty(1, 3);
  auto dev = pty.open_device(false);
  ASSERT_NE(dev, nullptr);
  dev->set_cursor_visible(false);
  dev->write_char_att(0xC9, 0, 0, 0x1F);
  dev->write_char_att(0x1B, 0, 1, 0x1F);
  dev->flush();
  EXPECT_EQ(pty.drain(), "\x1b[?25l\x1b[1;1H\x1b[0;97;44m+<\x1b[0;37;40m ");
}

// Runs `child` in a forked process with a terminal device on the pty; returns its pid. `before`
// runs in the child before the device opens.
template <typename Before, typename Body>
pid_t fork_with_device(const Pty& pty, Before before, Body child) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Its own process group, so a stop signal is not discarded as for an orphaned one.
    ::setpgid(0, 0);
    // A signal that dumps core leaves no file behind.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    before();
    auto dev = pty.open_device();
    if (!dev) ::_exit(100);
    dev->write_char_att('h', 1, 0, 0x07);
    dev->write_char_att('i', 1, 1, 0x07);
    ::_exit(child(*dev));
  }
  return pid;
}

template <typename Body>
pid_t fork_with_device(const Pty& pty, Body child) {
  return fork_with_device(pty, [] {}, child);
}

// After a give-back the whole screen again, the scroll region taken back first (which homes
// the cursor).
const std::string HI_REPAINTED = "\x1b[r" + HI_SCREEN.substr(std::string("\x1b[1;1H").size());
// "hi" on the second row, then the blank row the report leaves: the prompt on the fourth.
const std::string RESTORE_BELOW_HI = "\x18\x1b[0m\x1b[r\x1b[?25h\x1b[4;1H";

// What a terminal of `rows` x `cols` shows after `bytes`, row by row, '?' where nothing was
// written.
std::vector<std::string> shown(int rows, int cols, const std::string& bytes) {
  TerminalModel t(rows, cols);
  t.feed(bytes);
  std::vector<std::string> lines;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < cols; ++c) line += t.glyph(r, c);
    lines.push_back(line);
  }
  return lines;
}

TEST(TerminalConsole, AfterSigwinchTheNextRefreshRepaintsAtTheNewSize) {
  for (auto [rows, cols] : {std::pair{6, 12}, std::pair{2, 5}}) {
    Pty pty(4, 10);
    auto dev = pty.open_device();
    ASSERT_NE(dev, nullptr);
    dev->write_char_att('h', 1, 0, 0x07);
    dev->write_char_att('i', 1, 1, 0x07);
    dev->flush();
    pty.drain();
    pty.set_size(rows, cols);
    ::raise(SIGWINCH);
    EXPECT_EQ(dev->rows(), 4);  // taken at the next refresh, not inside the signal
    dev->flush();
    EXPECT_EQ(dev->rows(), rows);
    EXPECT_EQ(dev->cols(), cols);
    std::string bytes = pty.drain();
    EXPECT_EQ(bytes.substr(0, 3), "\x1b[r") << ::testing::PrintToString(bytes);  // a scroll region the terminal may keep is taken back
    std::vector<std::string> expected(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), ' '));
    expected[1].replace(0, 2, "hi");
    EXPECT_EQ(shown(rows, cols, bytes), expected) << rows << "x" << cols;
    dev->close();
  }
}

TEST(TerminalConsole, AResizeWhileAKeyIsAwaitedRepaintsAtOnce) {
  Pty pty(4, 10);
  pid_t pid = fork_with_device(pty, [](ConsoleDevice& dev) {
    int key = dev.read_key();
    bool followed = dev.rows() == 5 && dev.cols() == 20;
    dev.close();
    return followed ? key : 1;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(pty.read_until(HI_SCREEN), HI_SCREEN);
  pty.set_size(5, 20);
  ASSERT_EQ(::kill(pid, SIGWINCH), 0);
  std::string repaint = pty.read_until("\x1b[?25h");
  std::vector<std::string> expected(5, std::string(20, ' '));
  expected[1].replace(0, 2, "hi");
  EXPECT_EQ(shown(5, 20, repaint), expected);
  pty.type("q");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 'q');
}

struct CaughtSignal {
  const char* name;
  int sig;
};

// Cases print as their names, so the test's name never holds the bytes of its parameter.
void PrintTo(const CaughtSignal& c, std::ostream* os) { *os << c.name; }

std::string signal_name(const ::testing::TestParamInfo<CaughtSignal>& info) { return info.param.name; }

class EndingSignal : public ::testing::TestWithParam<CaughtSignal> {};

TEST_P(EndingSignal, GivesTheTerminalBackThenEndsTheProcessAsItWouldHave) {
  Pty pty(4, 10);
  int sig = GetParam().sig;
  // The default action, even where a sanitizer put its own handler.
  pid_t pid = fork_with_device(pty, [sig] { ::signal(sig, SIG_DFL); }, [sig](ConsoleDevice& dev) {
    dev.flush();
    ::raise(sig);
    return 101;
  });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  EXPECT_TRUE(same_mode(pty.mode(), pty.original));
  EXPECT_EQ(pty.drain(), HI_SCREEN + RESTORE_BELOW_HI);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    ::testing::Values(CaughtSignal{"INT", SIGINT}, CaughtSignal{"TERM", SIGTERM}, CaughtSignal{"HUP", SIGHUP},
                      CaughtSignal{"QUIT", SIGQUIT}, CaughtSignal{"USR1", SIGUSR1}, CaughtSignal{"USR2", SIGUSR2},
                      CaughtSignal{"ALRM", SIGALRM}, CaughtSignal{"VTALRM", SIGVTALRM},
                      CaughtSignal{"PROF", SIGPROF}, CaughtSignal{"XCPU", SIGXCPU}, CaughtSignal{"XFSZ", SIGXFSZ},
                      CaughtSignal{"PIPE", SIGPIPE}, CaughtSignal{"TRAP", SIGTRAP}, CaughtSignal{"SYS", SIGSYS},
                      CaughtSignal{"IO", SIGIO}, CaughtSignal{"RTMIN", SIGRTMIN}, CaughtSignal{"RTMAX", SIGRTMAX},
                      CaughtSignal{"SEGV", SIGSEGV}, CaughtSignal{"BUS", SIGBUS}, CaughtSignal{"FPE", SIGFPE},
                      CaughtSignal{"ILL", SIGILL}, CaughtSignal{"ABRT", SIGABRT}),
    signal_name);

TEST(TerminalConsole, ARealFaultGivesTheTerminalBackAndStillEndsByItsSignal) {
  Pty pty(4, 10);
  pid_t pid = fork_with_device(pty, [] { ::signal(SIGSEGV, SIG_DFL); }, [](ConsoleDevice& dev) {
    dev.flush();
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
    return 101;
  });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(same_mode(pty.mode(), pty.original));
  EXPECT_EQ(pty.drain(), HI_SCREEN + RESTORE_BELOW_HI);
}

int g_report_fd = -1;
volatile sig_atomic_t g_previous_ran = 0;

TEST(TerminalConsole, ThePreviousHandlerRunsAfterTheTerminalIsGivenBack) {
  Pty pty(4, 10);
  g_report_fd = pty.slave;
  auto before = [] {
    struct sigaction sa {};
    sa.sa_handler = [](int) {
      ssize_t ignored = ::write(g_report_fd, "[previous]", 10);
      (void)ignored;
      ::_exit(42);
    };
    ::sigaction(SIGUSR2, &sa, nullptr);
  };
  pid_t pid = fork_with_device(pty, before, [](ConsoleDevice& dev) {
    dev.flush();
    ::raise(SIGUSR2);
    return 101;
  });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_EQ(pty.drain(), HI_SCREEN + RESTORE_BELOW_HI + "[previous]");
}

void* g_fault_page = nullptr;

// A sanitizer's fault handler gets the fault as it happened: the address and its cause.
TEST(TerminalConsole, APreviousFaultHandlerGetsTheTrueFault) {
  Pty pty(4, 10);
  g_report_fd = pty.slave;
  auto before = [] {
    g_fault_page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    struct sigaction sa {};
    sa.sa_flags = SA_SIGINFO;
    sa.sa_sigaction = [](int, siginfo_t* info, void*) {
      bool true_fault = info->si_code == SEGV_ACCERR && info->si_addr == g_fault_page;
      const char* said = true_fault ? "[true fault]" : "[other]";
      ssize_t ignored = ::write(g_report_fd, said, std::strlen(said));
      (void)ignored;
      ::_exit(43);
    };
    ::sigaction(SIGSEGV, &sa, nullptr);
  };
  pid_t pid = fork_with_device(pty, before, [](ConsoleDevice& dev) {
    dev.flush();
    *static_cast<volatile char*>(g_fault_page) = 1;
    return 101;
  });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 43);
  EXPECT_EQ(pty.drain(), HI_SCREEN + RESTORE_BELOW_HI + "[true fault]");
}

// A previous handler that returns lets the run go on: raw keys again and the screen redrawn.
TEST(TerminalConsole, AfterAPreviousHandlerReturnsTheTerminalIsTakenBack) {
  Pty pty(4, 10);
  auto before = [] {
    struct sigaction sa {};
    sa.sa_handler = [](int) { g_previous_ran = 1; };
    ::sigaction(SIGUSR1, &sa, nullptr);
  };
  pid_t pid = fork_with_device(pty, before, [&pty](ConsoleDevice& dev) {
    dev.flush();
    ::raise(SIGUSR1);
    termios t{};
    tcgetattr(pty.slave, &t);
    bool raw = (t.c_lflag & ICANON) == 0;
    dev.close();
    return g_previous_ran && raw ? 7 : 8;
  });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(same_mode(pty.mode(), pty.original));
  EXPECT_EQ(pty.drain(), HI_SCREEN + RESTORE_BELOW_HI + HI_REPAINTED + "\x1b[0m\x1b[?25h");
}

TEST(TerminalConsole, AnIgnoredSignalStaysIgnored) {
  Pty pty(4, 10);
  pid_t pid = fork_with_device(pty, [] { ::signal(SIGUSR1, SIG_IGN); }, [](ConsoleDevice& dev) {
    dev.flush();
    ::raise(SIGUSR1);
    dev.close();
    return 7;
  });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(pty.drain(), HI_SCREEN + "\x1b[0m\x1b[?25h");
}

class StoppingSignal : public ::testing::TestWithParam<CaughtSignal> {};

TEST_P(StoppingSignal, GivesTheTerminalBackAndContinueRedrawsTheWaitingScreen) {
  Pty pty(4, 10);
  pid_t pid = fork_with_device(pty, [](ConsoleDevice& dev) {
    int key = dev.read_key();
    dev.close();
    return key;
  });
  ASSERT_GT(pid, 0);
  // The first paint comes right before the key wait.
  EXPECT_EQ(pty.read_until(HI_SCREEN), HI_SCREEN);
  ASSERT_EQ(::kill(pid, GetParam().sig), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  EXPECT_TRUE(same_mode(pty.mode(), pty.original));
  EXPECT_EQ(pty.read_until(RESTORE_BELOW_HI), RESTORE_BELOW_HI);

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  // Redrawn in full while still waiting for the key, in raw mode again.
  EXPECT_EQ(pty.read_until(HI_REPAINTED), HI_REPAINTED);
  EXPECT_EQ(pty.mode().c_lflag & ICANON, 0u);
  pty.type("q");
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 'q');
  EXPECT_TRUE(same_mode(pty.mode(), pty.original));
  EXPECT_EQ(pty.drain(), "\x1b[0m\x1b[?25h");
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppingSignal,
                         ::testing::Values(CaughtSignal{"TSTP", SIGTSTP}, CaughtSignal{"TTIN", SIGTTIN},
                                           CaughtSignal{"TTOU", SIGTTOU}),
                         signal_name);

}  // namespace
}  // namespace platform

}  // namespace vornex
