// A console device in memory for tests: scripted keys, counted clicks.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>

#include "platform/console_device.h"

class MemoryConsole : public platform::ConsoleDevice {
 public:
  MemoryConsole(int rows = 25, int cols = 80) : ConsoleDevice(rows, cols) {}

  // Keys as the key read delivers them: extended keys as two codes (0 or 0xE0, scan code).
  void push_keys(std::initializer_list<int> codes) { keys_.insert(keys_.end(), codes); }
  void push_text(const std::string& text) {
    for (unsigned char c : text) keys_.push_back(c);
  }
  size_t keys_left() const { return keys_.size(); }
  int beeps() const { return beeps_; }

  void beep() override { ++beeps_; }
  int read_key() override;
  bool key_waiting() override { return !keys_.empty(); }

  // Row `row` as text (character bytes), trailing blanks removed.
  std::string row_text(int row) const;
  // The whole screen as text, one line per row, trailing blank rows removed.
  std::string screen_text() const;

 private:
  std::deque<int> keys_;
  int beeps_ = 0;
};
