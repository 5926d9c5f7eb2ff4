// Showing header strings and message text.
#include "report/renderers.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/readable_output.h"
#include "console/redirected_output.h"
#include "console/video_writer.h"
#include "packet/packet_decoder.h"
#include "platform/console_device.h"
#include "report/line_ends.h"

namespace vornex {

namespace {

ConsoleState& cs = console_state;

constexpr int POLL_LINE = 79;  // text is also polled at every such position of a chunk
enum class Poll { go_on, abort, skip, end_run };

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

// Where a chunk's rendering stops after one character: the output's answer, then the poll
// that runs at a line end or a POLL_LINE position. Nothing when it goes on.
std::optional<int16_t> stop_after(int16_t r, bool poll, int16_t i) {
  if (r == OUTPUT_END_RUN) return RENDER_END_RUN;
  if (poll) {
    Poll p = nonstop_poll();
    if (p == Poll::abort) return RENDER_ABANDON;
    if (p == Poll::skip) return i;
    if (p == Poll::end_run) return RENDER_END_RUN;
  }
  if (r == OUTPUT_SKIP) return i;
  if (r == OUTPUT_ABORT) return RENDER_ABANDON;
  return std::nullopt;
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
    if (std::optional<int16_t> stop = stop_after(r, poll, i)) return leave(*stop);
  }
  return leave(i);
}

namespace {

using vornex::TextUnit;
using vornex::UnitKind;

bool is_printable_ascii(const TextUnit& u) {
  return u.kind == UnitKind::code_point && u.code_point >= 0x20 && u.code_point < 0x7F;
}

bool is_control(const TextUnit& u, char32_t c) { return u.kind == UnitKind::control && u.code_point == c; }

// Where in the chunk the unit began; a unit begun in the chunk before counts from 0.
int16_t unit_start(const vornex::TextDecoder& d, const TextUnit& u) {
  size_t end = d.chunk_offset();
  return static_cast<int16_t>(end > u.size ? end - u.size : 0);
}

int16_t write_readable(const std::string& out, int16_t whole) {
  return plain_write(out.data(), out.size()) < out.size() ? 0 : whole;
}

int16_t decoded_text_redirected(std::string_view chunk, DecodedText& text) {
  std::string out;
  out.reserve(chunk.size() + chunk.size() / 2);
  TextUnit u;
  while (text.decoder.next(u)) {
    bool lf_after_cr = text.after_cr && is_control(u, '\n');
    text.after_cr = is_control(u, '\r');
    if (lf_after_cr) continue;
    if (text.after_cr || is_control(u, '\n')) {
      out += '\n';
      text.line_start = true;
      continue;
    }
    if (text.line_start && is_control(u, 0x01)) {
      out += '@';
    } else if (is_control(u, '\t')) {
      // Text lays out columns with tabs, as a text file may.
      out += '\t';
    } else {
      append_readable_unit(out, u);
    }
    text.line_start = false;
  }
  return write_readable(out, static_cast<int16_t>(chunk.size()));
}

}  // namespace

int16_t print_decoded_field(std::string_view string, vornex::Charset charset) {
  vornex::TextDecoder decoder(*cs.charsets, charset);
  decoder.feed(string);
  decoder.end_of_text();
  TextUnit u;
  if (cs.redirected != 0) {
    std::string out = "\"";
    while (decoder.next(u)) append_readable_unit(out, u);
    out += '"';
    return write_readable(out, static_cast<int16_t>(string.size()));
  }
  cs.paging_armed = 1;
  if (cs.putch('"') == OUTPUT_END_RUN) return leave(RENDER_END_RUN);
  int16_t i = 0;
  while (decoder.next(u)) {
    i = unit_start(decoder, u);
    int16_t r = is_printable_ascii(u) ? cs.putch(static_cast<int>(u.code_point)) : vio_put_text_unit(u, ATTR_MSGHDR);
    if (r == OUTPUT_SKIP) break;
    if (r == OUTPUT_ABORT) return leave(RENDER_ABANDON);
    if (r == OUTPUT_END_RUN) return leave(RENDER_END_RUN);
    i = static_cast<int16_t>(decoder.chunk_offset());
  }
  int16_t r = cs.putch('"');
  if (r == OUTPUT_ABORT) return leave(RENDER_ABANDON);
  if (r == OUTPUT_END_RUN) return leave(RENDER_END_RUN);
  Poll p = nonstop_poll();
  if (p == Poll::abort) return leave(RENDER_ABANDON);
  if (p == Poll::end_run) return leave(RENDER_END_RUN);
  return leave(i);
}

int16_t print_decoded_text(std::string_view chunk, bool last, DecodedText& text) {
  text.decoder.feed(chunk);
  if (last) text.decoder.end_of_text();
  if (cs.redirected != 0) return decoded_text_redirected(chunk, text);
  cs.paging_armed = 1;
  TextUnit u;
  while (text.decoder.next(u)) {
    int16_t i = unit_start(text.decoder, u);
    int16_t r = 0;
    bool poll = false;
    if (is_printable_ascii(u)) {
      r = cs.putch(static_cast<int>(u.code_point));
    } else if (is_control(u, '\r')) {
      if (hex_form('\r', ATTR_TEXT) == OUTPUT_END_RUN) return leave(RENDER_END_RUN);
      r = cs.print("\r\n");
      poll = true;
    } else {
      r = vio_put_text_unit(u, ATTR_TEXT);
      poll = i % POLL_LINE == 0;
    }
    if (std::optional<int16_t> stop = stop_after(r, poll, i)) return leave(*stop);
  }
  return leave(static_cast<int16_t>(chunk.size()));
}

void wait_unpause() {
  if (cs.redirected != 0) return;
  platform::ConsoleDevice* dev = platform::active_console();
  for (;;) {
    while (dev->key_waiting()) get_key();
    if (key_upper(prompt_key()) != 'P') return;
  }
}

}  // namespace vornex
