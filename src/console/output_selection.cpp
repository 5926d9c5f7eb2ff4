// Choosing the output pair at start-up, and the exit handler.
#include "console/output_selection.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/console_state.h"
#include "console/readable_output.h"
#include "console/redirected_output.h"
#include "console/video_writer.h"
#include "platform/masked_stream.h"
#include "platform/terminal_capabilities.h"
#include "platform/terminal_console.h"
#include "platform/terminal_environment.h"

namespace vornex {

namespace {

// A large buffer: the report is written a byte at a time, and a system call per byte would crawl.
constexpr size_t REPORT_BUFFER = 1 << 16;
std::unique_ptr<platform::ConsoleDevice> g_terminal;
// The plain report to a terminal, when it goes through the masked stream.
FILE* g_masked = nullptr;
// That terminal takes control sequences: the report ends in a colour reset.
bool g_reset_after_masked = false;

}  // namespace

int16_t is_redirected() {
  g_terminal = platform::open_terminal_console();
  return g_terminal ? 0 : 1;
}

void select_output() {
  ConsoleState& cs = console_state;
  cs.print = plain_print;
  cs.putch = plain_putch;
  std::atexit(restore_console);
  // glibc sizes a buffer it allocates itself by the device, whatever is asked: give it one.
  static char report_buffer[REPORT_BUFFER];
  std::setvbuf(stdout, report_buffer, _IOFBF, sizeof report_buffer);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  cs.redirected = is_redirected();
  if (cs.redirected != 0 && ::isatty(STDOUT_FILENO)) {
    // A terminal without one for keys (no controlling terminal) or one whose terminfo entry
    // does not take the console's sequences (TERM=dumb, vt52, unset, no entry) still gets the
    // plain report; control bytes from a packet must not reach it as they are.
    if (FILE* masked = platform::open_masked_stream(STDOUT_FILENO, platform::locale_charset())) {
      std::setvbuf(masked, nullptr, _IOLBF, 0);
      set_report_stream(masked);
      g_masked = masked;
      g_reset_after_masked = platform::terminal_takes_console_sequences();
    }
  }
  if (cs.redirected != 0 && g_masked == nullptr && !::isatty(STDOUT_FILENO)) buffer_standard_output();
  if (cs.redirected != 0 && cs.charsets != nullptr) {
    cs.print = readable_print;
    cs.putch = readable_putch;
  }
  if (cs.redirected == 0) {
    platform::set_active_console(g_terminal.get());
    cs.print = vio_printf;
    cs.putch = vio_putch;
    get_screen_mode();
  }
}

namespace {

bool g_restored = false;

// Gives the terminal back and flushes the report, once however often it is called.
void give_back() {
  if (g_restored) return;
  g_restored = true;
  ConsoleState& cs = console_state;
  platform::ConsoleDevice* dev = cs.redirected == 0 ? platform::active_console() : nullptr;
  if (dev != nullptr) {
    dev->flush();
    std::fputs("\x1b[0m", report_stream());
    flush_report();
  } else if (g_reset_after_masked) {
    flush_report();
    platform::send_colour_reset(STDOUT_FILENO);
  }
  if (dev != nullptr) {
    dev->set_cursor_pos(cs.cur_row, cs.cur_col);
    dev->set_cursor_visible(true);
    dev->close();
  }
  plain_write("\n", 1);
  flush_report();
  if (g_masked != nullptr) {
    // Flushed already, and it ends in a line feed: nothing is held back to fail here.
    set_report_stream(nullptr);
    std::fclose(g_masked);
    g_masked = nullptr;
  }
}

}  // namespace

int finish_output() {
  give_back();
  return report_write_error();
}

void restore_console() {
  // A run that ends in main has given the terminal back and said how its writes went.
  if (g_restored) return;
  give_back();
  if (int error = report_write_error(); error != 0) {
    std::fprintf(stderr, "vornex: error writing standard output: %s\n", std::strerror(error));
  }
}

}  // namespace vornex
