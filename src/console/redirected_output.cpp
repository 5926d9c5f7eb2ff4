// The plain output pair: the standard stream, with write failures remembered for the exit status.
#include "console/redirected_output.h"

#include <cerrno>
#include <cstdarg>
#include <limits>

namespace {

FILE* g_stream = nullptr;
int g_write_error = 0;

int16_t failed() {
  if (g_write_error == 0) g_write_error = errno != 0 ? errno : EIO;
  return -1;
}

}  // namespace

void set_report_stream(FILE* stream) { g_stream = stream; }
FILE* report_stream() { return g_stream != nullptr ? g_stream : stdout; }
int report_write_error() { return g_write_error; }

int16_t plain_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errno = 0;
  int n = std::vfprintf(report_stream(), format, args);
  va_end(args);
  if (n < 0) return failed();
  return static_cast<int16_t>(n > std::numeric_limits<int16_t>::max() ? std::numeric_limits<int16_t>::max() : n);
}

int16_t plain_putch(int character) {
  errno = 0;
  int r = putc_unlocked(character, report_stream());
  if (r == EOF) return failed();
  return static_cast<int16_t>(r);
}

void flush_report() {
  errno = 0;
  if (std::fflush(report_stream()) != 0) failed();
}
