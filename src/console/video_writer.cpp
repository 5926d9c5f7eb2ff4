// The console output pair and the small screen operations around it.
#include "console/video_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "console/attributes.h"
#include "console/console_state.h"
#include "console/keys.h"
#include "console/message_recap.h"
#include "platform/console_device.h"

namespace vornex {

namespace {

constexpr int FORMAT_BUFFER = 1000;
constexpr int PAGE_GOES_ON = 0;

ConsoleState& cs = console_state;

// The blank a clear or a scroll leaves: the report's own background, never a hex pair's, so
// that a page begun right after one does not turn grey. Colours on black keep their attribute.
uint8_t blank_attr() { return (cs.cur_attr & 0x70) == 0 ? cs.cur_attr : ATTR_TEXT; }

// What the screen shows, unit by unit, since it was cleared: a screen that waits for a key is
// laid out again from it when the window takes another size, so nothing is cut off unseen.
struct PageUnit {
  enum class Kind : uint8_t { cell, character, line_feed, carriage_return };
  Kind kind;
  uint8_t attr;
  uint8_t width;
  char32_t value;
  int64_t line;  // the line it went on, counted from the clear; a scroll drops the top one
};

std::deque<PageUnit> g_page;
int64_t g_top_line = 0;    // the line on screen row 0
size_t g_recap_units = 0;  // the first units of g_page that are the page's recap
// What a page laid out again at a smaller size could not show whole: the next page shows it
// after its recap.
std::vector<PageUnit> g_carry;

enum class Pause : uint8_t { none, page, legend };
Pause g_pause = Pause::none;
bool g_layout_held = false;
// Laying a page out again: the page end stops it instead of asking.
bool g_laying_out = false;
constexpr int16_t PAGE_FILLED_IN_LAYOUT = -100;

void log_unit(PageUnit::Kind kind, char32_t value, int width) {
  g_page.push_back({kind, cs.cur_attr, static_cast<uint8_t>(width), value, g_top_line + cs.cur_row});
}

void forget_page() {
  g_page.clear();
  g_top_line = 0;
  g_recap_units = 0;
}

int16_t put_cell(unsigned char c, bool help_allowed);
int16_t put_character(char32_t c, int width);

int16_t put_unit(const PageUnit& u) {
  cs.cur_attr = u.attr;
  switch (u.kind) {
    case PageUnit::Kind::character:
      return put_character(u.value, u.width);
    case PageUnit::Kind::line_feed:
      return put_cell('\n', true);
    case PageUnit::Kind::carriage_return:
      return put_cell('\r', true);
    case PageUnit::Kind::cell:
      break;
  }
  return put_cell(static_cast<unsigned char>(u.value), true);
}

// Where the next page goes on after `units` were laid out up to `filled`, the unit that
// filled the page: after it when it ended a line (or only line ends follow it), else from the
// start of its line, `line_start`, which was not shown whole.
size_t goes_on_from(const std::vector<PageUnit>& units, size_t filled, size_t line_start) {
  for (size_t i = filled; i < units.size(); ++i) {
    if (units[i].kind == PageUnit::Kind::line_feed) return i + 1;
    if (i > filled && units[i].kind != PageUnit::Kind::carriage_return) break;
  }
  return line_start;
}

// The paused screen laid out at the screen's present size: a page from its top, what does not
// fit whole kept for the next page; the legend as output that scrolls, so its last line, the
// one that asks for a key, stays in view.
bool lay_out() {
  if (g_pause == Pause::none || g_layout_held) return false;
  std::vector<PageUnit> units(g_page.begin(), g_page.end());
  size_t recap = g_recap_units;
  uint8_t attr = cs.cur_attr;
  int16_t armed = cs.paging_armed, nonstop = cs.nonstop;
  bool page = g_pause == Pause::page;
  cs.cur_attr = ATTR_TEXT;
  clear_screen();
  cs.paging_armed = page ? 1 : 0;
  cs.nonstop = 0;
  g_laying_out = page;
  size_t filled = units.size(), line_start = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (put_unit(units[i]) == PAGE_FILLED_IN_LAYOUT) {
      filled = i;
      break;
    }
    if (units[i].kind == PageUnit::Kind::line_feed) line_start = i + 1;
  }
  g_laying_out = false;
  g_carry.clear();
  if (page) {
    size_t from = filled == units.size() ? filled : std::max(goes_on_from(units, filled, line_start), recap);
    g_carry.assign(units.begin() + static_cast<std::ptrdiff_t>(std::min(from, units.size())), units.end());
    cs.cur_row = static_cast<int16_t>(cs.screen_rows - 1);
    cs.cur_col = 0;
  }
  // The screen as it was, for another size before the key comes.
  g_page.assign(units.begin(), units.end());
  g_recap_units = recap;
  cs.cur_attr = attr;
  cs.paging_armed = armed;
  cs.nonstop = nonstop;
  return true;
}

void lay_out_again() { lay_out(); }

// A full page: scroll outside rendering and in nonstop mode, otherwise ask.
int16_t page_end(bool help_allowed) {
  platform::ConsoleDevice* dev = platform::active_console();
  if (g_laying_out) return PAGE_FILLED_IN_LAYOUT;
  if (cs.nonstop != 0 || cs.paging_armed == 0) {
    dev->scroll_up(0, 0, cs.screen_rows - 1, cs.screen_cols - 1, 1, ' ', blank_attr());
    cs.cur_row = static_cast<int16_t>(cs.cur_row - 1);
    ++g_top_line;
    while (!g_page.empty() && g_page.front().line < g_top_line) {
      g_page.pop_front();
      if (g_recap_units > 0) --g_recap_units;
    }
    return PAGE_GOES_ON;
  }
  prompt_click();
  int key;
  {
    PausedScreen paused(true);
    key = key_upper(help_allowed ? prompt_key() : get_key());
  }
  std::vector<PageUnit> carry;
  carry.swap(g_carry);
  switch (key) {
    case 'N':
      cs.nonstop = static_cast<int16_t>(cs.nonstop + 1);
      break;
    case 'X':
      cs.exit_taken = 1;
      return OUTPUT_END_RUN;
    case 'S':
      return OUTPUT_SKIP;
    case 'A':
      return OUTPUT_ABORT;
    default:
      break;
  }
  uint8_t attr = cs.cur_attr;
  clear_screen();
  show_header_recap();
  for (const PageUnit& u : carry) {
    if (int16_t r = put_unit(u); r != PAGE_GOES_ON) {
      cs.cur_attr = attr;
      return r;
    }
  }
  cs.cur_attr = attr;
  return PAGE_GOES_ON;
}

constexpr int MOST_CELLS = std::numeric_limits<int16_t>::max();

// Fewer than two rows or columns would leave no room at all for text.
int16_t usable(int cells) { return static_cast<int16_t>(std::clamp(cells, 2, MOST_CELLS)); }

// After a resize the page and the line follow the new size; a position the screen no longer
// has counts as a line, then a page, that has filled.
int16_t follow_screen_size(bool help_allowed) {
  platform::ConsoleDevice* dev = platform::active_console();
  if (usable(dev->rows()) == cs.screen_rows && usable(dev->cols()) == cs.screen_cols) return PAGE_GOES_ON;
  get_screen_mode();
  // Resized while writing: what is on screen was clipped, and is no longer a page to lay out.
  forget_page();
  if (cs.cur_col >= cs.screen_cols - 1) {
    cs.cur_col = 0;
    cs.cur_row = static_cast<int16_t>(cs.cur_row + 1);
  }
  if (cs.cur_row < cs.screen_rows - 1) return PAGE_GOES_ON;
  // The bottom row, clipped from the larger screen, gets no text as ever.
  cs.cur_row = static_cast<int16_t>(cs.screen_rows - 1);
  dev->scroll_up(cs.cur_row, 0, cs.cur_row, cs.screen_cols - 1, 0xFFFF, ' ', blank_attr());
  return page_end(help_allowed);
}

// After a cell is written: the line wraps before the last column, the page ends on the last row.
int16_t advance(bool help_allowed) {
  if (cs.cur_col >= cs.screen_cols - 1) {
    cs.cur_col = 0;
    cs.cur_row = static_cast<int16_t>(cs.cur_row + 1);
  }
  if (cs.cur_row >= cs.screen_rows - 1) return page_end(help_allowed);
  return PAGE_GOES_ON;
}

// A character of decoded text; a wide one that would cross the last column starts the next line.
int16_t put_character(char32_t c, int width) {
  if (int16_t r = follow_screen_size(false); r != PAGE_GOES_ON) return r;
  if (cs.cur_col + width > cs.screen_cols - 1) {
    cs.cur_col = static_cast<int16_t>(cs.screen_cols - 1);
    if (int16_t r = advance(false); r != PAGE_GOES_ON) return r;
  }
  log_unit(PageUnit::Kind::character, c, width);
  platform::active_console()->write_character(c, width, cs.cur_row, cs.cur_col, cs.cur_attr);
  cs.cur_col = static_cast<int16_t>(cs.cur_col + width);
  return advance(false);
}

int16_t put_cell(unsigned char c, bool help_allowed) {
  if (int16_t r = follow_screen_size(help_allowed); r != PAGE_GOES_ON) return r;
  if (c == '\n') {
    log_unit(PageUnit::Kind::line_feed, c, 0);
    cs.cur_row = static_cast<int16_t>(cs.cur_row + 1);
  } else if (c == '\r') {
    log_unit(PageUnit::Kind::carriage_return, c, 0);
    cs.cur_col = 0;
  } else {
    log_unit(PageUnit::Kind::cell, c, 1);
    platform::active_console()->write_char_att(c, cs.cur_row, cs.cur_col, cs.cur_attr);
    cs.cur_col = static_cast<int16_t>(cs.cur_col + 1);
  }
  return advance(help_allowed);
}

void put_recap_string(const char* string, vornex::Charset charset) {
  vornex::TextDecoder decoder(*cs.charsets, charset);
  decoder.feed(string);
  decoder.end_of_text();
  vornex::TextUnit unit;
  while (decoder.next(unit)) {
    if (vio_put_text_unit(unit, ATTR_MSGHDR) == OUTPUT_END_RUN) return;
  }
}

}  // namespace

int16_t vio_printf(const char* format, ...) {
  if (cs.exit_taken != 0) return OUTPUT_END_RUN;
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  const char* text = buffer;
  std::string long_text;
  if (n >= FORMAT_BUFFER) {
    // Too long for the buffer (only a very long file specification gets here): write it all.
    long_text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(long_text.data(), long_text.size(), format, again);
    text = long_text.c_str();
  }
  va_end(again);
  if (n <= 0) return static_cast<int16_t>(std::max(n, 0));
  for (const char* p = text; *p != 0; ++p) {
    int16_t r = put_cell(static_cast<unsigned char>(*p), true);
    if (r != PAGE_GOES_ON) return r;
  }
  return static_cast<int16_t>(std::min(n, static_cast<int>(std::numeric_limits<int16_t>::max())));
}

int16_t vio_putch(int character) {
  if (cs.exit_taken != 0) return OUTPUT_END_RUN;
  int16_t r = put_cell(static_cast<unsigned char>(character), false);
  return r != PAGE_GOES_ON ? r : 1;
}

int16_t vio_put_hex(std::string_view bytes, uint8_t back_attr) {
  int16_t r = 0;
  cs.cur_attr = ATTR_HEX;
  for (char b : bytes) {
    r = cs.print("%02hx", static_cast<unsigned short>(static_cast<uint8_t>(b)));
    if (r < 0) break;
  }
  cs.cur_attr = back_attr;
  return r;
}

int16_t vio_put_text_unit(const vornex::TextUnit& unit, uint8_t back_attr) {
  if (cs.exit_taken != 0) return OUTPUT_END_RUN;
  char32_t c = unit.code_point;
  if (unit.kind != vornex::UnitKind::code_point) return vio_put_hex(unit.raw(), back_attr);
  if (c >= 0x20 && c < 0x7F) return vio_putch(static_cast<int>(c));
  int width = vornex::cell_width(c);
  if (width == 0) return vio_put_hex(unit.raw(), back_attr);
  if (!platform::active_console()->unicode()) {
    for (char a : vornex::ascii_fold(c)) {
      if (int16_t r = vio_putch(a); r < 0) return r;
    }
    return 1;
  }
  int16_t r = put_character(c, width);
  return r != PAGE_GOES_ON ? r : 1;
}

void get_screen_mode() {
  platform::ConsoleDevice* dev = platform::active_console();
  cs.screen_rows = usable(dev->rows());
  cs.screen_cols = usable(dev->cols());
  dev->set_resize_hook(lay_out_again);
}

PausedScreen::PausedScreen(bool page) : previous_(static_cast<int>(g_pause)) {
  g_pause = page ? Pause::page : Pause::legend;
}

PausedScreen::~PausedScreen() { g_pause = static_cast<Pause>(previous_); }

void hold_layout(bool held) { g_layout_held = held; }

bool lay_out_paused_screen() { return lay_out(); }

void clear_screen() {
  if (cs.redirected != 0) return;
  get_screen_mode();
  platform::active_console()->scroll_up(0, 0, cs.screen_rows - 1, cs.screen_cols - 1, 0xFFFF, ' ',
                                        blank_attr());
  cs.cur_row = 0;
  cs.cur_col = 0;
  forget_page();
}

void hide_cursor() {
  if (cs.redirected != 0) return;
  platform::active_console()->set_cursor_visible(false);
}

void show_header_recap() {
  if (cs.recap == nullptr || cs.recap->strings_empty()) return;
  const MessageRecap& m = *cs.recap;
  uint8_t saved_attr = cs.cur_attr;
  // The recap scrolls rather than asks, so a tiny screen cannot prompt inside its own recap.
  int16_t saved_armed = cs.paging_armed;
  cs.paging_armed = 0;
  cs.cur_attr = ATTR_MSGHDR;
  if (cs.charsets == nullptr) {
    cs.print("From: \"%s\" @ %u/%u\r\n", m.sender, m.origNet(), m.origNode());
    cs.print("To:   \"%s\" @ %u/%u\r\n", m.addressee, m.destNet(), m.destNode());
    cs.print("Subj: \"%s\"\r\n", m.subject);
    cs.print("Date: \"%s\"  --  Attr: %u  --  Cost: %d\r\n\r\n", m.date, m.attribute(), m.cost());
  } else {
    // The strings as their fields showed them.
    cs.print("From: \"");
    put_recap_string(m.sender, m.charset);
    cs.print("\" @ %u/%u\r\nTo:   \"", m.origNet(), m.origNode());
    put_recap_string(m.addressee, m.charset);
    cs.print("\" @ %u/%u\r\nSubj: \"", m.destNet(), m.destNode());
    put_recap_string(m.subject, m.charset);
    cs.print("\"\r\nDate: \"");
    put_recap_string(m.date, m.charset);
    cs.print("\"  --  Attr: %u  --  Cost: %d\r\n\r\n", m.attribute(), m.cost());
  }
  cs.paging_armed = saved_armed;
  cs.cur_attr = saved_attr;
  g_recap_units = g_page.size();
}

}  // namespace vornex
