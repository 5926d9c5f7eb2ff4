// Runs a command in a detached tmux pane and reads its screen back, cells with their colours.
#pragma once

#include <string>
#include <vector>

namespace vornex {

struct PaneCell {
  std::string glyph = " ";  // UTF-8
  int fg = -1;              // -1 default, 0-15 (8-15 bright)
  int bg = -1;
  bool blink = false;
  bool reverse = false;
};

struct PaneScreen {
  std::vector<std::vector<PaneCell>> cells;
  std::string row_text(int row) const;  // trailing blanks removed
  std::string text() const;             // all rows, joined with "\n"
};

// Parses `tmux capture-pane -p -e` output.
PaneScreen parse_capture(const std::string& capture, int rows, int cols);

class TmuxSession {
 public:
  // Starts `command` (run by sh) in a pane of cols x rows; the pane stays after the command ends.
  // `env` entries ("NAME=value") are set for the command besides the UTF-8 locale.
  TmuxSession(const std::string& command, int cols = 80, int rows = 25,
              const std::vector<std::string>& env = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool available();

  void send_keys(const std::string& keys);     // tmux key names, e.g. "Space", "F1", "x"
  void send_literal(const std::string& text);  // characters as typed
  // Resizes the window, as a user dragging its corner; the program gets SIGWINCH.
  void resize(int cols, int rows);
  PaneScreen screen() const;
  // Polls until the screen holds `text`; false after `seconds`.
  bool wait_for(const std::string& text, double seconds = 10) const;
  // Polls until row `row` reads `text` exactly.
  bool wait_for_row(int row, const std::string& text, double seconds = 10) const;
  // Polls until the command has ended; returns its exit status, or -1 on timeout.
  int wait_exit(double seconds = 10) const;
  std::string format(const std::string& fmt) const;  // tmux display -p

 private:
  std::string tmux(const std::string& args) const;

  std::string socket_;
  std::string config_;
  int rows_;
  int cols_;
};

}  // namespace vornex
