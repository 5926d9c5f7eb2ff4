// The console device on a real terminal: raw keys, painted output, signals that give it back,
// a new size followed.
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/painting_console.h"
#include "platform/terminal_capabilities.h"
#include "platform/terminal_environment.h"
#include "platform/terminal_restore.h"
#include "platform/terminal_signals.h"

namespace vornex::platform {

namespace {

constexpr int ESCAPE_WAIT_MS = 40;
constexpr std::chrono::milliseconds KEY_CHECK_INTERVAL{10};
constexpr int WRITE_STALL_MS = 2000;
constexpr int ESC = 0x1B;
constexpr std::string_view GIVE_BACK = "\x1b[0m\x1b[?25h";

// What the signal handlers need of the live terminal.
struct LiveTerminal {
  int display_fd;
  int key_fd;
  int wake_fd;  // write end of the pipe that wakes a key wait after a resume or a resize
  termios saved;
  termios raw;
};

LiveTerminal* g_live = nullptr;
volatile sig_atomic_t g_resumed = 0;
volatile sig_atomic_t g_resized = 0;
// What the terminal really shows, for the restore row: the rows showing text as of the last
// frame sent whole, and once the frame being sent is out, and the screen's rows.
volatile sig_atomic_t g_text_rows_shown = 0;
volatile sig_atomic_t g_text_rows_sending = 0;
volatile sig_atomic_t g_rows = 1;
// The frame being sent, and how much of it the terminal has. Written with signals held, so a
// handler that runs between two writes knows exactly what is left to send.
const char* volatile g_frame = nullptr;
volatile size_t g_frame_size = 0;
volatile size_t g_frame_sent = 0;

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
      if (::poll(&pfd, 1, WRITE_STALL_MS) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Sends a frame on a descriptor that never blocks, each write and its count under held
// signals; the waits for room are open to them.
bool send_frame(int fd, const char* p, size_t n) {
  g_frame_sent = 0;
  g_frame_size = n;
  g_frame = p;
  bool sent = true;
  while (g_frame_sent < n) {
    ssize_t w;
    int error;
    {
      TerminalSignalBlock block;
      size_t done = g_frame_sent;
      w = ::write(fd, p + done, n - done);
      error = errno;
      if (w > 0) g_frame_sent = done + static_cast<size_t>(w);
    }
    if (w > 0 || (w < 0 && error == EINTR)) continue;
    if (w < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
      pollfd pfd = {fd, POLLOUT, 0};
      if (::poll(&pfd, 1, WRITE_STALL_MS) > 0 || errno == EINTR) continue;
    }
    errno = error;
    sent = false;
    break;
  }
  g_frame = nullptr;
  return sent;
}

void wake_key_wait() {
  char b = 0;
  ssize_t ignored = ::write(g_live->wake_fd, &b, 1);
  (void)ignored;
}

void give_back_live() {
  if (!g_live) return;
  int text_rows = g_text_rows_shown;
  if (const char* frame = g_frame) {
    // Cut between two writes: the rest of it first, so the terminal shows a whole screen and
    // nothing of the frame is left to land after a resume where the shell left the cursor.
    size_t sent = g_frame_sent;
    if (write_all(g_live->display_fd, frame + sent, g_frame_size - sent)) g_frame_sent = g_frame_size;
    if (g_text_rows_sending > text_rows) text_rows = g_text_rows_sending;
  }
  char bytes[RESTORE_CAPACITY];
  size_t n = restore_sequence(text_rows, g_rows, bytes);
  write_all(g_live->display_fd, bytes, n);
  ::tcsetattr(g_live->key_fd, TCSADRAIN, &g_live->saved);
}

// Back from a stop, or from a signal that did not end the process: raw keys again, and a
// redraw of what the shell may have written over.
void take_back_live() {
  if (!g_live) return;
  ::tcsetattr(g_live->key_fd, TCSADRAIN, &g_live->raw);
  g_resumed = 1;
  wake_key_wait();
}

// The terminal hung up (its window was closed): the run ends as the hang-up signal ends it,
// also where that signal is ignored, rather than running on unseen to the end of its input.
[[noreturn]] void end_after_hang_up() {
  ::signal(SIGHUP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGHUP);
  ::_exit(128 + SIGHUP);
}

bool hung_up(int error) { return error == EIO || error == ENXIO; }

void note_resize() {
  if (!g_live) return;
  g_resized = 1;
  wake_key_wait();
}

// No echo, no line editing, CR and Ctrl-S/Ctrl-Q as keys; ISIG stays for Ctrl-C and Ctrl-Z,
// with NOFLSH, so that the terminal driver does not throw away output already written: the
// screen then is what was sent, and the restore row is right. Output processing is left as
// it is: line feeds are only sent at column 0.
termios raw_mode(const termios& saved) {
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= NOFLSH;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// The terminal once more, in an open file description of our own that never blocks (the one
// standard output shares with the shell stays as it is); -1 if it cannot be had, and then
// frames go out on the display as it is.
int open_never_blocking(int display_fd) {
  const char* name = ::ttyname(display_fd);
  return name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
}

class TerminalConsole final : public PaintingConsole {
 public:
  TerminalConsole(int rows, int cols, const GlyphTable& glyphs, ColourMode mode, int display_fd,
                  int key_fd, const termios& saved, std::array<int, 2> wake)
      : PaintingConsole(rows, cols, glyphs, mode),
        owned_display_fd_(open_never_blocking(display_fd)),
        live_{owned_display_fd_ >= 0 ? owned_display_fd_ : display_fd, key_fd, wake[1], saved, raw_mode(saved)},
        wake_read_fd_(wake[0]) {
    TerminalSignalBlock block;
    g_live = &live_;
    g_resumed = 0;
    g_resized = 0;
    g_text_rows_shown = 0;
    g_text_rows_sending = 0;
    g_rows = rows;
    install_terminal_signals({give_back_live, take_back_live, note_resize});
    ::tcsetattr(key_fd, TCSADRAIN, &live_.raw);
  }

  ~TerminalConsole() override { close(); }

  int read_key() override;
  bool key_waiting() override;
  void flush() override;
  void close() override;

 protected:
  void send(std::string_view bytes) override {
    if (output_failed_) return;
    // The painter holds the screen as it is once these bytes are out.
    int text_rows = rows_showing_text(painter());
    g_rows = painter().rows();
    g_text_rows_sending = text_rows;
    if (!send_frame(live_.display_fd, bytes.data(), bytes.size())) {
      if (hung_up(errno)) end_after_hang_up();
      output_failed_ = true;
    }
    g_text_rows_shown = text_rows;
  }

 private:
  std::optional<int> take_key(bool idle);
  void drop_unknown_sequences();
  // True when key bytes arrived within `timeout_ms` (-1: no limit).
  bool wait_for_input(int timeout_ms);
  // Reads what the terminal has; false when it is gone.
  bool read_input();
  // Takes the terminal's size now, if it has another.
  void follow_terminal_size();
  // What the signals asked for since: a redraw after a stop, the new size after a resize.
  void catch_up() override;

  int owned_display_fd_;
  LiveTerminal live_;
  int wake_read_fd_;
  std::vector<uint8_t> input_;
  int pending_scan_ = -1;
  std::chrono::steady_clock::time_point last_key_check_{};
  bool open_ = true;
  bool output_failed_ = false;
};

int TerminalConsole::read_key() {
  if (pending_scan_ >= 0) {
    int scan = pending_scan_;
    pending_scan_ = -1;
    return scan;
  }
  if (!open_) return ESC;
  flush();
  for (;;) {
    if (auto k = take_key(false)) return *k;
    if (!input_.empty() && !wait_for_input(ESCAPE_WAIT_MS)) {
      // A sequence began and nothing followed: a lone ESC, or a cut-off sequence to drop.
      if (auto k = take_key(true)) return *k;
      continue;
    }
    if (input_.empty()) wait_for_input(-1);
    // Keys from a terminal that is gone read as Escape, the way out of every screen.
    if (!read_input()) return ESC;
  }
}

bool TerminalConsole::key_waiting() {
  if (pending_scan_ >= 0) return true;
  if (!open_) return false;
  // Asked once a line while output streams: the terminal is asked once a key check interval.
  if (input_.empty()) {
    auto now = std::chrono::steady_clock::now();
    if (now - last_key_check_ < KEY_CHECK_INTERVAL) return false;
    last_key_check_ = now;
  }
  pollfd pfd = {live_.key_fd, POLLIN, 0};
  if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR))) read_input();
  drop_unknown_sequences();
  // A sequence begun but not finished is no key yet: give it the escape wait here, so that the
  // read that follows a true answer never waits for yet another key.
  while (!input_.empty() && decode_key(input_, false).kind == DecodedKey::Kind::need_more) {
    if (wait_for_input(ESCAPE_WAIT_MS) && read_input()) {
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
  PaintingConsole::flush();
}

void TerminalConsole::catch_up() {
  if (!open_ || !(g_resumed || g_resized)) return;
  bool resumed = g_resumed;
  g_resumed = 0;
  g_resized = 0;
  char drain[64];
  while (::read(wake_read_fd_, drain, sizeof drain) > 0) {
  }
  // A stopped process misses a resize of its terminal.
  follow_terminal_size();
  if (resumed) repaint_all();
}

void TerminalConsole::follow_terminal_size() {
  winsize size{};
  if (::ioctl(live_.display_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  resize(size.ws_row, size.ws_col);
}

void TerminalConsole::close() {
  if (!open_) return;
  flush();
  finish(GIVE_BACK);
  {
    TerminalSignalBlock block;
    ::tcsetattr(live_.key_fd, TCSADRAIN, &live_.saved);
    remove_terminal_signals();
    g_live = nullptr;
  }
  ::close(live_.key_fd);
  ::close(live_.wake_fd);
  ::close(wake_read_fd_);
  if (owned_display_fd_ >= 0) ::close(owned_display_fd_);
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
    // Back from a stop, or resized: redraw while the key is awaited.
    if (g_resumed || g_resized || fds[1].revents != 0) flush();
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
    // End of input from a terminal: it hung up.
    if (n == 0 || hung_up(errno)) end_after_hang_up();
    return false;
  }
}

}  // namespace

std::unique_ptr<ConsoleDevice> open_terminal_console() {
  if (!::isatty(STDOUT_FILENO) || !terminal_takes_console_sequences()) return nullptr;
  int key_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (key_fd < 0) return nullptr;
  return open_terminal_console(STDOUT_FILENO, key_fd, locale_is_utf8(),
                               colour_unwanted() ? ColourMode::monochrome : ColourMode::colour);
}

std::unique_ptr<ConsoleDevice> open_terminal_console(int display_fd, int key_fd, bool utf8,
                                                     ColourMode mode) {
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
  auto console = std::make_unique<TerminalConsole>(rows, cols, glyphs, mode, display_fd, key_fd, saved, wake);
  console->set_unicode(utf8);
  return console;
}

}  // namespace vornex::platform
