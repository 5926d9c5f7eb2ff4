// Showing header strings and message text.
#include "report/renderers.h"

#include <algorithm>
#include <cstring>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/redirected_output.h"
#include "packet/packet_decoder.h"
#include "platform/console_device.h"
#include "report/line_ends.h"

namespace {

ConsoleState& cs = console_state;

constexpr int POLL_LINE = 79;  // text is also polled at every such position of a chunk
enum class Poll { go_on, abort, skip, end_run };
constexpr size_t TEXT_CHUNK = vornex::TEXT_CHUNK_SIZE;

bool key_to_poll() {
  return cs.nonstop != 0 && cs.redirected == 0 && platform::active_console()->key_waiting();
}

// A key read while output streams in nonstop mode; S only counts inside text.
Poll nonstop_poll() {
  if (!key_to_poll()) return Poll::go_on;
  switch (key_upper(prompt_key())) {
    case 'X':
      cs.exit_taken = 1;
      return Poll::end_run;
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

// Text through the plain pair, which is only ever redirected: no poll runs and no colour is
// set, so the output is the chunk with every CR made CR LF and every LF dropped, made in place
// in the output buffer. A write fails in the chunk where the byte-by-byte calls would fail (the
// one that overflows the buffer); the result is then the position of the first byte counted as
// not written, so the walker skips the rest of the message alike.
int16_t plain_text(std::string_view chunk) {
  const size_t end = chunk.size();
  size_t used = convert_line_ends(chunk.data(), end, report_reserve(2 * end + LINE_ENDS_SLACK));
  size_t put = used != 0 ? report_commit(used) : 0;
  size_t produced = 0;
  for (size_t k = 0; put < used && k < end; ++k) {
    size_t width = chunk[k] == '\r' ? 2 : chunk[k] == '\n' ? 0 : 1;
    if (produced + width > put) return static_cast<int16_t>(k);
    produced += width;
  }
  return static_cast<int16_t>(end);
}

// A header string through the plain pair, quotes and all, in one write; the result is the count
// of its bytes that went out, as the calls byte by byte would give.
int16_t plain_field(std::string_view string) {
  char* out = report_reserve(string.size() + 2);
  out[0] = '"';
  std::memcpy(out + 1, string.data(), string.size());
  out[string.size() + 1] = '"';
  size_t put = report_commit(string.size() + 2);
  return static_cast<int16_t>(put == 0 ? 0 : std::min(put - 1, string.size()));
}

int16_t leave(int16_t result) {
  cs.paging_armed = 0;
  return result;
}

}  // namespace

int16_t print_field(std::string_view string) {
  cs.paging_armed = 1;
  if (cs.putch == plain_putch) return leave(plain_field(string));
  if (cs.putch('"') == OUTPUT_END_RUN) return leave(RENDER_END_RUN);
  int16_t i = 0;
  for (; i < static_cast<int16_t>(string.size()); ++i) {
    unsigned char c = static_cast<unsigned char>(string[i]);
    int16_t r = is_printable(c) || cs.redirected != 0 ? cs.putch(c) : hex_form(c, ATTR_MSGHDR);
    if (r == OUTPUT_SKIP) break;
    if (r == OUTPUT_ABORT) return leave(RENDER_ABANDON);
    if (r == OUTPUT_END_RUN) return leave(RENDER_END_RUN);
  }
  int16_t r = cs.putch('"');
  if (r == OUTPUT_ABORT) return leave(RENDER_ABANDON);
  if (r == OUTPUT_END_RUN) return leave(RENDER_END_RUN);
  Poll p = nonstop_poll();
  if (p == Poll::abort) return leave(RENDER_ABANDON);
  if (p == Poll::end_run) return leave(RENDER_END_RUN);
  return leave(i);
}

int16_t print_text(std::string_view chunk) {
  cs.paging_armed = 1;
  if (cs.putch == plain_putch) return leave(plain_text(chunk));
  int16_t r = 0;
  int16_t i = 0;
  for (; i < static_cast<int16_t>(chunk.size()); ++i) {
    unsigned char c = static_cast<unsigned char>(chunk[i]);
    bool poll = false;
    if (is_printable(c)) {
      r = cs.putch(c);
    } else if (c == '\r') {
      // The hex form's own result counts only when it is the exit key.
      if (cs.redirected == 0 && hex_form(c, ATTR_TEXT) == OUTPUT_END_RUN) return leave(RENDER_END_RUN);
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
    if (r == OUTPUT_END_RUN) return leave(RENDER_END_RUN);
    if (poll) {
      Poll p = nonstop_poll();
      if (p == Poll::abort) return leave(RENDER_ABANDON);
      if (p == Poll::skip) return leave(i);
      if (p == Poll::end_run) return leave(RENDER_END_RUN);
    }
    if (r == OUTPUT_SKIP) return leave(i);
    if (r == OUTPUT_ABORT) return leave(RENDER_ABANDON);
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
