// The console device on a real terminal: raw keys, painted output, signals that give it back.
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/painting_console.h"
#include "platform/terminal_restore.h"

namespace platform {

namespace {

constexpr int kEscapeWaitMs = 40;
constexpr int kWriteStallMs = 2000;
constexpr int kEsc = 0x1B;
constexpr std::string_view kGiveBack = "\x1b[0m\x1b[?25h";

// What the signal handlers need of the live terminal.
struct LiveTerminal {
  int display_fd;
  int key_fd;
  int wake_fd;  // write end of the pipe that wakes a key wait after a resume
  termios saved;
  termios raw;
  const ScreenPainter* painter;
};

LiveTerminal* g_live = nullptr;
volatile sig_atomic_t g_resumed = 0;

constexpr std::array<int, 5> kHandledSignals = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};

// Async-signal-safe. Gives up on an error or a terminal that stops taking bytes.
bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd = {fd, POLLOUT, 0};
      if (::poll(&pfd, 1, kWriteStallMs) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

void give_back(const LiveTerminal& t) {
  char bytes[kRestoreCapacity];
  size_t n = restore_sequence(*t.painter, bytes);
  write_all(t.display_fd, bytes, n);
  ::tcsetattr(t.key_fd, TCSADRAIN, &t.saved);
}

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

// Lets the signal take its default course now: end or stop the process.
void take_default_action(int sig) {
  set_handler(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

void on_end_signal(int sig) {
  if (g_live) give_back(*g_live);
  take_default_action(sig);
}

void on_stop_signal(int sig) {
  int saved_errno = errno;
  if (g_live) give_back(*g_live);
  take_default_action(sig);
  // Continued: the SIGCONT handler has put the terminal back in raw mode.
  set_handler(sig, on_stop_signal);
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  if (g_live) {
    ::tcsetattr(g_live->key_fd, TCSADRAIN, &g_live->raw);
    g_resumed = 1;
    char b = 0;
    ssize_t ignored = ::write(g_live->wake_fd, &b, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void (*handler_for(int sig))(int) {
  if (sig == SIGTSTP) return on_stop_signal;
  if (sig == SIGCONT) return on_continue;
  return on_end_signal;
}

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandledSignals) sigaddset(&set, sig);
  return set;
}

// No echo, no line editing, CR and Ctrl-S/Ctrl-Q as keys; ISIG stays for Ctrl-C and Ctrl-Z.
// Output processing is left as it is: line feeds are only sent at column 0.
termios raw_mode(const termios& saved) {
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

class TerminalConsole final : public PaintingConsole {
 public:
  TerminalConsole(int rows, int cols, const GlyphTable& glyphs, int display_fd, int key_fd,
                  const termios& saved, std::array<int, 2> wake)
      : PaintingConsole(rows, cols, glyphs),
        live_{display_fd, key_fd, wake[1], saved, raw_mode(saved), &painter()},
        wake_read_fd_(wake[0]) {
    sigset_t set = handled_set(), old;
    ::sigprocmask(SIG_BLOCK, &set, &old);
    g_live = &live_;
    g_resumed = 0;
    for (size_t i = 0; i < kHandledSignals.size(); ++i) {
      int sig = kHandledSignals[i];
      ::sigaction(sig, nullptr, &old_actions_[i]);
      // A signal the caller chose to ignore (nohup, no job control) stays ignored.
      if (old_actions_[i].sa_handler != SIG_IGN) set_handler(sig, handler_for(sig));
    }
    ::tcsetattr(key_fd, TCSADRAIN, &live_.raw);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
  }

  ~TerminalConsole() override { close(); }

  int read_key() override;
  bool key_waiting() override;
  void flush() override;
  void close() override;

 protected:
  void send(std::string_view bytes) override {
    if (!output_failed_ && !write_all(live_.display_fd, bytes.data(), bytes.size())) {
      output_failed_ = true;
    }
  }

 private:
  std::optional<int> take_key(bool idle);
  void drop_unknown_sequences();
  // True when key bytes arrived within `timeout_ms` (-1: no limit).
  bool wait_for_input(int timeout_ms);
  // Reads what the terminal has; false when it is gone.
  bool read_input();

  LiveTerminal live_;
  int wake_read_fd_;
  std::array<struct sigaction, kHandledSignals.size()> old_actions_{};
  std::vector<uint8_t> input_;
  int pending_scan_ = -1;
  bool open_ = true;
  bool output_failed_ = false;
};

int TerminalConsole::read_key() {
  if (pending_scan_ >= 0) {
    int scan = pending_scan_;
    pending_scan_ = -1;
    return scan;
  }
  if (!open_) return kEsc;
  flush();
  for (;;) {
    if (auto k = take_key(false)) return *k;
    if (!input_.empty() && !wait_for_input(kEscapeWaitMs)) {
      // A sequence began and nothing followed: a lone ESC, or a cut-off sequence to drop.
      if (auto k = take_key(true)) return *k;
      continue;
    }
    if (input_.empty()) wait_for_input(-1);
    // Keys from a terminal that is gone read as Escape, the way out of every screen.
    if (!read_input()) return kEsc;
  }
}

bool TerminalConsole::key_waiting() {
  if (pending_scan_ >= 0) return true;
  if (!open_) return false;
  pollfd pfd = {live_.key_fd, POLLIN, 0};
  if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) read_input();
  drop_unknown_sequences();
  // A sequence begun but not finished is no key yet: give it the escape wait here, so that the
  // read that follows a true answer never waits for yet another key.
  while (!input_.empty() && decode_key(input_, false).kind == DecodedKey::Kind::need_more) {
    if (wait_for_input(kEscapeWaitMs) && read_input()) {
      drop_unknown_sequences();
      continue;
    }
    DecodedKey d = decode_key(input_, true);
    if (d.kind == DecodedKey::Kind::key) break;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    drop_unknown_sequences();
  }
  return !input_.empty();
}

void TerminalConsole::flush() {
  if (!open_) return;
  if (g_resumed) {
    g_resumed = 0;
    char drain[64];
    while (::read(wake_read_fd_, drain, sizeof drain) > 0) {
    }
    repaint_all();
  }
  PaintingConsole::flush();
}

void TerminalConsole::close() {
  if (!open_) return;
  flush();
  finish(kGiveBack);
  sigset_t set = handled_set(), old;
  ::sigprocmask(SIG_BLOCK, &set, &old);
  ::tcsetattr(live_.key_fd, TCSADRAIN, &live_.saved);
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    ::sigaction(kHandledSignals[i], &old_actions_[i], nullptr);
  }
  g_live = nullptr;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  ::close(live_.key_fd);
  ::close(live_.wake_fd);
  ::close(wake_read_fd_);
  open_ = false;
}

std::optional<int> TerminalConsole::take_key(bool idle) {
  for (;;) {
    DecodedKey d = decode_key(input_, idle);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    if (d.kind == DecodedKey::Kind::need_more) return std::nullopt;
    if (d.kind == DecodedKey::Kind::key) {
      pending_scan_ = d.scan;
      return d.code;
    }
  }
}

void TerminalConsole::drop_unknown_sequences() {
  for (;;) {
    DecodedKey d = decode_key(input_, false);
    if (d.kind != DecodedKey::Kind::dropped) return;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(d.consumed));
  }
}

bool TerminalConsole::wait_for_input(int timeout_ms) {
  for (;;) {
    std::array<pollfd, 2> fds = {{{live_.key_fd, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}}};
    int n = ::poll(fds.data(), fds.size(), timeout_ms);
    if (n < 0 && errno != EINTR) return true;  // let the read report the failure
    if (g_resumed || fds[1].revents != 0) {
      g_resumed = 1;
      flush();  // back from a stop: redraw what the shell overwrote
    }
    if (n > 0 && fds[0].revents != 0) return true;
    if (timeout_ms >= 0) return false;
  }
}

bool TerminalConsole::read_input() {
  std::array<uint8_t, 256> buf;
  for (;;) {
    ssize_t n = ::read(live_.key_fd, buf.data(), buf.size());
    if (n > 0) {
      input_.insert(input_.end(), buf.begin(), buf.begin() + n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool locale_is_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string previous = current ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  }
  // The rest of the program classifies characters in the locale it had.
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

}  // namespace

std::unique_ptr<ConsoleDevice> open_terminal_console() {
  if (!::isatty(STDOUT_FILENO)) return nullptr;
  int key_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (key_fd < 0) return nullptr;
  return open_terminal_console(STDOUT_FILENO, key_fd, locale_is_utf8());
}

std::unique_ptr<ConsoleDevice> open_terminal_console(int display_fd, int key_fd, bool utf8) {
  termios saved;
  std::array<int, 2> wake;
  if (g_live || ::tcgetattr(key_fd, &saved) != 0 ||
      ::pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(key_fd);
    return nullptr;
  }
  winsize size{};
  int rows = 25, cols = 80;
  if (::ioctl(display_fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_row > 0) rows = size.ws_row;
    if (size.ws_col > 0) cols = size.ws_col;
  }
  const GlyphTable& glyphs = utf8 ? GlyphTable::utf8() : GlyphTable::ascii();
  return std::make_unique<TerminalConsole>(rows, cols, glyphs, display_fd, key_fd, saved, wake);
}

}  // namespace platform
