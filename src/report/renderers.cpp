// Showing header strings and message text.
#include "report/renderers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/redirected_output.h"
#include "report/work_buffer.h"
#include "platform/console_device.h"

namespace {

ConsoleState& cs = console_state;

constexpr int POLL_LINE = 79;  // text is also polled at every such position of a chunk
enum class Poll { go_on, abort, skip };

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

int16_t hex_form(unsigned char c, uint8_t back_attr) {
  cs.cur_attr = ATTR_HEX;
  int16_t r = cs.print("%02hx", static_cast<unsigned short>(c));
  cs.cur_attr = back_attr;
  return r;
}

size_t position_of(const char* chunk, char c, size_t from, size_t end) {
  const void* at = std::memchr(chunk + from, c, end - from);
  return at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - chunk) : end;
}

// Text through the plain pair, which is only ever redirected: no poll runs and no colour is
// set, so the output is the chunk with every CR made CR LF and every LF dropped. It goes out in
// one write rather than a call per byte. A write fails in the chunk where the byte-by-byte calls
// would fail (the one that overflows the stream's buffer); the result is then the position of the
// first byte counted as not written, so the walker skips the rest of the message alike.
int16_t plain_text(const char* chunk) {
  char out[2 * TEXT_CHUNK];
  const size_t end = strnlen(chunk, TEXT_CHUNK);
  size_t used = 0;
  size_t next_cr = position_of(chunk, '\r', 0, end);
  size_t next_lf = position_of(chunk, '\n', 0, end);
  for (size_t i = 0; i < end;) {
    size_t stop = std::min(next_cr, next_lf);
    std::memcpy(out + used, chunk + i, stop - i);
    used += stop - i;
    if (stop == end) break;
    if (stop == next_cr) {
      out[used++] = '\r';
      out[used++] = '\n';
      next_cr = position_of(chunk, '\r', stop + 1, end);
    } else {
      next_lf = position_of(chunk, '\n', stop + 1, end);
    }
    i = stop + 1;
  }
  size_t put = used != 0 ? plain_write(out, used) : 0;
  size_t produced = 0;
  for (size_t k = 0; put < used && k < end; ++k) {
    size_t width = chunk[k] == '\r' ? 2 : chunk[k] == '\n' ? 0 : 1;
    if (produced + width > put) return static_cast<int16_t>(k);
    produced += width;
  }
  return static_cast<int16_t>(end);
}

int16_t leave(int16_t result) {
  cs.paging_armed = 0;
  return result;
}

}  // namespace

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

int16_t print_text(const char* chunk) {
  cs.paging_armed = 1;
  if (cs.putch == plain_putch) return leave(plain_text(chunk));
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
      poll = i % POLL_LINE == 0;
    }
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
    if (key_upper(prompt_key()) != 'P') return;
  }
}
