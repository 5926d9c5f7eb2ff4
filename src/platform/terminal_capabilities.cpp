// The console's sequences held against the terminal's terminfo entry, read through libtinfo.
#include "platform/terminal_capabilities.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

// Last: it defines macros named after capabilities; its library answers 0 for success.
#include <term.h>

namespace vornex::platform {

namespace {

// A capability as sent: parameters applied, padding ("$<5>") left out.
std::string sent(const char* capability, long p1 = 0, long p2 = 0) {
  if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return {};
  const char* applied = tiparm(capability, p1, p2);
  if (applied == nullptr) return {};
  std::string s;
  for (const char* p = applied; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      while (*p != 0 && *p != '>') ++p;
      if (*p == 0) break;
      continue;
    }
    s += *p;
  }
  return s;
}

void erase_all(std::string& s, std::string_view what) {
  for (size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
}

// Home and erase of the whole display, in any of the forms entries use.
bool clears_as_the_console_does(std::string clear) {
  for (std::string_view home : {"\x1b[H", "\x1b[1;1H", "\x1b[;H"}) {
    if (clear.starts_with(home)) {
      clear.erase(0, home.size());
      break;
    }
  }
  erase_all(clear, "\x1b[3J");  // the scrollback too
  return clear == "\x1b[J" || clear == "\x1b[0J" || clear == "\x1b[2J";
}

// The console resets with CSI 0 m; an entry may add the primary font or the G0 charset.
bool resets_as_the_console_does(std::string reset) {
  erase_all(reset, "\x1b(B");
  erase_all(reset, "\x0f");
  return reset == "\x1b[m" || reset == "\x1b[0m" || reset == "\x1b[0;10m" || reset == "\x1b[10;0m";
}

bool entry_matches() {
  return sent(tigetstr("cup"), 4, 9) == "\x1b[5;10H" && clears_as_the_console_does(sent(tigetstr("clear"))) &&
         sent(tigetstr("setaf"), 1) == "\x1b[31m" && resets_as_the_console_does(sent(tigetstr("sgr0")));
}

}  // namespace

bool terminal_takes_console_sequences(const char* term) {
  if (term == nullptr) term = std::getenv("TERM");
  if (term == nullptr || *term == 0) return false;
  int error = 0;
  // Errors come back in `error`, never printed; the entry is dropped again after the test.
  if (setupterm(term, STDOUT_FILENO, &error) != 0) return false;
  bool matches = entry_matches();
  del_curterm(cur_term);
  return matches;
}

}  // namespace vornex::platform
