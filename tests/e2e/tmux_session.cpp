// Runs a command in a detached tmux pane and reads its screen back.
#include "tmux_session.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace vornex {

namespace {

// Each inner quote closes the string, adds an escaped quote and reopens it, so it's becomes
// 'it'\''s'. An empty string becomes '', which the shell still passes as an argument.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A command that can't be started gives the same empty string as one that prints nothing; the exit
// status is dropped.
std::string capture_command(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// Changes only what the codes name, so attributes add up across sequences until a 0 or an empty
// list resets the pen. Unknown codes are ignored.
void apply_sgr(const std::vector<int>& params, PaneCell& pen) {
  if (params.empty()) {
    pen = PaneCell{};
    return;
  }
  for (size_t i = 0; i < params.size(); ++i) {
    int p = params[i];
    if (p == 0) {
      pen = PaneCell{};
    } else if (p == 5) {
      pen.blink = true;
    } else if (p == 25) {
      pen.blink = false;
    } else if (p == 7) {
      pen.reverse = true;
    } else if (p == 27) {
      pen.reverse = false;
    } else if (p >= 30 && p <= 37) {
      pen.fg = p - 30;
    } else if (p == 39) {
      pen.fg = -1;
    } else if (p >= 40 && p <= 47) {
      pen.bg = p - 40;
    } else if (p == 49) {
      pen.bg = -1;
    } else if (p >= 90 && p <= 97) {
      // Bright colours follow the eight normal ones: 94 gives 12.
      pen.fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      pen.bg = p - 100 + 8;
    } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (p == 38 ? pen.fg : pen.bg) = params[i + 2];
      // Skips the 5 and the index. In 38;5;208 the foreground becomes 208; without the skip, the 5
      // would be read as blink.
      i += 2;
    }
  }
}

}  // namespace

// `row` isn't checked: it must lie between 0 and the number of rows less one.
std::string PaneScreen::row_text(int row) const {
  std::string s;
  for (const PaneCell& c : cells[static_cast<size_t>(row)]) s += c.glyph;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string PaneScreen::text() const {
  std::string s;
  for (size_t r = 0; r < cells.size(); ++r) s += row_text(static_cast<int>(r)) + "\n";
  return s;
}

// The grid always has rows x cols cells: what the capture lacks stays blank, what exceeds it is
// dropped. The pen lives outside the loop because colours carry over line ends.
PaneScreen parse_capture(const std::string& capture, int rows, int cols) {
  PaneScreen screen;
  screen.cells.assign(static_cast<size_t>(rows), std::vector<PaneCell>(static_cast<size_t>(cols)));
  PaneCell pen;
  int row = 0;
  int col = 0;
  for (size_t i = 0; i < capture.size() && row < rows;) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      ++row;
      col = 0;
      ++i;
      continue;
    }
    if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t j = i + 2;
      std::vector<int> params;
      // -1 means no digit since the last separator. So ESC[m yields an empty list, while ESC[;1m
      // yields 0 and 1.
      int value = -1;
      while (j < capture.size() && ((capture[j] >= '0' && capture[j] <= '9') || capture[j] == ';')) {
        if (capture[j] == ';') {
          params.push_back(value < 0 ? 0 : value);
          value = -1;
        } else {
          value = (value < 0 ? 0 : value * 10) + (capture[j] - '0');
        }
        ++j;
      }
      if (value >= 0) params.push_back(value);
      // Sequences with another final byte are skipped without touching the pen.
      if (j < capture.size() && capture[j] == 'm') apply_sgr(params, pen);
      // If the capture ends inside a sequence, this moves past its size and the loop stops.
      i = j + 1;
      continue;
    }
    // The lead byte gives the UTF-8 length, so 0xE2 takes three bytes as one glyph.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (col < cols) {
      PaneCell cell = pen;
      cell.glyph = capture.substr(i, len);
      screen.cells[static_cast<size_t>(row)][static_cast<size_t>(col)] = cell;
    }
    // Counts on past the last column, so the rest of an overlong line is dropped until its
    // newline.
    ++col;
    i += len;
  }
  return screen;
}

bool TmuxSession::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::string& command, int cols, int rows, const std::vector<std::string>& env)
    : rows_(rows), cols_(cols) {
  // The process id separates test processes, the counter sessions within one. Each session thus
  // has its own tmux server, and the destructor's kill-server ends no other.
  static std::atomic<int> counter{0};
  socket_ = "vornex-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  config_ = "/tmp/" + socket_ + ".conf";
  if (FILE* f = std::fopen(config_.c_str(), "w")) {
    // No status line, so the pane is the whole window; the pane stays to report the exit status.
    std::fputs("set -g status off\nset -g remain-on-exit on\nset -g default-terminal xterm-256color\n", f);
    std::fclose(f);
  }
  std::string settings = " -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8";
  for (const std::string& e : env) settings += " -e " + quote(e);
  // This starts the server, which reads its configuration only then, so the file must be written
  // before.
  tmux("-f " + config_ + " new-session -d -x " + std::to_string(cols) + " -y " +
       std::to_string(rows) + settings + " " + quote(command));
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
  std::remove(config_.c_str());
}

std::string TmuxSession::tmux(const std::string& args) const {
  return capture_command("tmux -u -L " + socket_ + " " + args + " 2>/dev/null");
}

// The keys go to the shell unquoted, so "Space F1" arrives as two keys.
void TmuxSession::send_keys(const std::string& keys) { tmux("send-keys " + keys); }
void TmuxSession::resize(int cols, int rows) {
  tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  // screen() parses with these sizes, so they must follow the window.
  cols_ = cols;
  rows_ = rows;
}

// With -l, "Space" types five letters instead of pressing the key.
void TmuxSession::send_literal(const std::string& text) { tmux("send-keys -l " + quote(text)); }

PaneScreen TmuxSession::screen() const {
  return parse_capture(tmux("capture-pane -p -e -N"), rows_, cols_);
}

std::string TmuxSession::format(const std::string& fmt) const {
  // Without the trailing newline, wait_exit() can compare the answer with "1".
  std::string s = tmux("display-message -p " + quote(fmt));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Rows are joined after their trailing blanks are removed, so text spanning two rows needs a "\n"
// right after the last visible character.
bool TmuxSession::wait_for(const std::string& text, double seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (screen().text().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// An empty `text` waits for a blank row.
bool TmuxSession::wait_for_row(int row, const std::string& text, double seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (screen().row_text(row) == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int TmuxSession::wait_exit(double seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // The pane can still be asked after the command ends because the configuration sets
    // remain-on-exit.
    if (format("#{pane_dead}") == "1") return std::stoi(format("#{pane_dead_status}"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

}  // namespace vornex
