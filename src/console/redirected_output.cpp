// The plain output pair: the standard stream, with write failures remembered for the exit status.
#include "console/redirected_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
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

namespace {

// The output of formats without conversions, and of "%s" alone, needs no formatting.
int16_t plain_literal(const char* text) {
  size_t n = std::strlen(text);
  if (plain_write(text, n) < n) return -1;
  return static_cast<int16_t>(n > static_cast<size_t>(std::numeric_limits<int16_t>::max())
                                  ? std::numeric_limits<int16_t>::max()
                                  : n);
}

}  // namespace

int16_t plain_print(const char* format, ...) {
  if (std::strchr(format, '%') == nullptr) return plain_literal(format);
  va_list args;
  if (std::strcmp(format, "%s") == 0) {
    va_start(args, format);
    const char* text = va_arg(args, const char*);
    va_end(args);
    return plain_literal(text);
  }
  va_start(args, format);
  errno = 0;
  int n = std::vfprintf(report_stream(), format, args);
  va_end(args);
  if (n < 0) return failed();
  return static_cast<int16_t>(n > std::numeric_limits<int16_t>::max() ? std::numeric_limits<int16_t>::max() : n);
}

int16_t plain_putch(int character) {
  // errno is read only after a failure, which sets it; clearing it per byte would cost dearly.
  int r = putc_unlocked(character, report_stream());
  if (r == EOF) return failed();
  return static_cast<int16_t>(r);
}

size_t plain_write(const char* bytes, size_t count) {
  errno = 0;
  size_t n = fwrite_unlocked(bytes, 1, count, report_stream());
  if (n < count) failed();
  return n;
}

void flush_report() {
  errno = 0;
  if (std::fflush(report_stream()) != 0) failed();
}
