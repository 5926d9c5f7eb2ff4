// Showing header strings and message text.
#include "packet/renderers.h"

#include <cstdlib>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "packet/work_buffer.h"
#include "platform/console_device.h"

namespace {

ConsoleState& cs = console_state;

constexpr int POLL_LINE = 79;  // text is also polled at every such position of a chunk
enum class Poll { go_on, abort, skip };

// Polls only in nonstop mode with output to the console; the key is read only once one is waiting,
// so streaming does not stop for it.
bool key_to_poll() {
  return cs.nonstop != 0 && cs.redirected == 0 && platform::active_console()->key_waiting();
}

// A key read while output streams in nonstop mode; S only counts inside text.
Poll nonstop_poll() {
  if (!key_to_poll()) return Poll::go_on;
  switch (key_upper(prompt_key())) {
    case 'X':
      std::exit(3);
    case 'A':
      return Poll::abort;
    case 'S':
      return Poll::skip;
    case 'N':
      // Lowers the count by one: from 1 it reaches 0, and key_to_poll() then answers false.
      cs.nonstop = static_cast<int16_t>(cs.nonstop - 1);
      return Poll::go_on;
    case 'P':
    case ' ':
      wait_unpause();
      return Poll::go_on;
    default:
      return Poll::go_on;
  }
}

// Leaves cur_attr at back_attr, so the caller names the colour that the following bytes need.
int16_t hex_form(unsigned char c, uint8_t back_attr) {
  cs.cur_attr = ATTR_HEX;
  int16_t r = cs.print("%02hx", static_cast<unsigned short>(c));
  cs.cur_attr = back_attr;
  return r;
}

// Every return after paging_armed is set goes through here, so the flag never stays at 1 for later
// output.
int16_t leave(int16_t result) {
  cs.paging_armed = 0;
  return result;
}

}  // namespace

// Returns the count of bytes shown before the NUL, the TEXT_CHUNK limit or a skip, or -1 on abort.
// A skip still prints the closing quote.
int16_t print_field(const char* string) {
  cs.paging_armed = 1;
  cs.putch('"');
  int16_t i = 0;
  for (; i < static_cast<int16_t>(TEXT_CHUNK) && string[i] != 0; ++i) {
    unsigned char c = static_cast<unsigned char>(string[i]);
    int16_t r = is_printable(c) || cs.redirected != 0 ? cs.putch(c) : hex_form(c, ATTR_MSGHDR);
    if (r == OUTPUT_SKIP) break;
    if (r == OUTPUT_ABORT) return leave(-1);
  }
  if (cs.putch('"') == OUTPUT_ABORT) return leave(-1);
  if (nonstop_poll() == Poll::abort) return leave(-1);
  return leave(i);
}

// Returns the index where it stopped, or -1 on abort; after a skip that index can lie before the
// chunk's end.
int16_t print_text(const char* chunk) {
  cs.paging_armed = 1;
  int16_t r = 0;
  int16_t i = 0;
  for (; i < static_cast<int16_t>(TEXT_CHUNK) && chunk[i] != 0; ++i) {
    unsigned char c = static_cast<unsigned char>(chunk[i]);
    bool poll = false;
    if (is_printable(c)) {
      r = cs.putch(c);
    } else if (c == '\r') {
      if (cs.redirected == 0) hex_form(c, ATTR_TEXT);
      r = cs.print("\r\n");
      poll = true;
    } else {
      // Control bytes show in hex; redirected they pass unchanged, except LF, since every CR
      // already became CR LF.
      if (cs.redirected == 0) {
        r = hex_form(c, ATTR_TEXT);
      } else if (c != '\n') {
        r = cs.putch(c);
      }
      // Only control bytes other than CR get here, so a printable byte at 79 does not poll; index
      // 0 does count.
      poll = i % POLL_LINE == 0;
    }
    // Polled before r is examined, so an A key gives -1 even if the output call answered skip.
    if (poll) {
      Poll p = nonstop_poll();
      if (p == Poll::abort) return leave(-1);
      if (p == Poll::skip) return leave(i);
    }
    if (r == OUTPUT_SKIP) return leave(i);
    if (r == OUTPUT_ABORT) return leave(-1);
  }
  return leave(i);
}

void wait_unpause() {
  if (cs.redirected != 0) return;
  platform::ConsoleDevice* dev = platform::active_console();
  for (;;) {
    while (dev->key_waiting()) get_key();
    // Another P keeps the pause, after waiting keys are drained again; any other key ends it.
    if (key_upper(prompt_key()) != 'P') return;
  }
}
