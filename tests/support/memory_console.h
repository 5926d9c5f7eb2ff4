// A console device in memory for tests: scripted keys, counted clicks.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/console_device.h"

namespace vornex {

class MemoryConsole : public platform::ConsoleDevice {
 public:
  MemoryConsole(int rows = 25, int cols = 80) : ConsoleDevice(rows, cols) {}

  // Keys as the key read delivers them: extended keys as two codes (0 or 0xE0, scan code).
  void push_keys(std::initializer_list<int> codes) { keys_.insert(keys_.end(), codes); }
  void push_text(const std::string& text) {
    for (unsigned char c : text) keys_.push_back(c);
  }
  // Keys typed only once the program waits with nothing else waiting: the key test does not
  // see them before.
  void push_later(std::initializer_list<int> codes) { later_.emplace_back(codes); }
  // The screen takes this size at the next key wait, as a terminal window resized while the
  // program waits.
  void resize_at_next_wait(int rows, int cols) { resizes_.push_back({rows, cols}); }
  size_t keys_left() const {
    size_t n = keys_.size();
    for (const auto& batch : later_) n += batch.size();
    return n;
  }
  // The cells as they stood at each key wait, so a test can see what a prompt showed.
  const std::vector<std::vector<uint8_t>>& screens_at_waits() const { return waits_; }
  int beeps() const { return beeps_; }

  void beep() override { ++beeps_; }
  int read_key() override;
  bool key_waiting() override { return !keys_.empty(); }

  // Row `row` as text (character bytes), trailing blanks removed.
  std::string row_text(int row) const;
  // The whole screen as text, one line per row, trailing blank rows removed.
  std::string screen_text() const;
  // Row `row` as UTF-8: characters as they are shown (a wide one once), cell bytes as bytes;
  // trailing blanks removed.
  std::string row_characters(int row) const;

 private:
  std::deque<int> keys_;
  std::deque<std::deque<int>> later_;
  std::vector<std::vector<uint8_t>> waits_;
  std::deque<std::pair<int, int>> resizes_;
  int beeps_ = 0;
};

}  // namespace vornex
