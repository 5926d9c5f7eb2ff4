// A console device in memory for tests.
#include "memory_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "packet/charset.h"

namespace vornex {

// Plays scripted keys back to the program under test and renders the cell grid as text. Each wait
// refills an empty key queue with one later batch, then applies one pending resize, then records
// the cells, so a recorded screen already has its new size. A wait that still finds no key aborts
// the process.
int MemoryConsole::read_key() {
  if (keys_.empty() && !later_.empty()) {
    keys_ = std::move(later_.front());
    later_.pop_front();
  }
  if (keys_.empty()) {
    // A wait that the script did not foresee would block forever on a real console.
    std::fprintf(stderr, "MemoryConsole: key wait with no scripted key left\n");
    std::abort();
  }
  if (!resizes_.empty()) {
    resize(resizes_.front().first, resizes_.front().second);
    resizes_.pop_front();
  }
  waits_.push_back(cells());
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

std::string MemoryConsole::row_text(int row) const {
  std::string s;
  for (int c = 0; c < cols(); ++c) s.push_back(static_cast<char>(char_at(row, c)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string MemoryConsole::screen_text() const {
  std::string s;
  // Ends at -1 when all rows are blank, which gives an empty string.
  int last = rows() - 1;
  while (last >= 0 && row_text(last).empty()) --last;
  for (int r = 0; r <= last; ++r) s += row_text(r) + "\n";
  return s;
}

std::string MemoryConsole::row_characters(int row) const {
  std::string s;
  for (int c = 0; c < cols(); ++c) {
    char32_t ch = character_at(row, c);
    if (ch == RIGHT_HALF) continue;
    // Cells holding no character fall back to their raw byte, which need not be valid UTF-8.
    if (ch == NO_CHARACTER) {
      s.push_back(static_cast<char>(char_at(row, c)));
    } else {
      vornex::append_utf8(s, ch);
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace vornex
