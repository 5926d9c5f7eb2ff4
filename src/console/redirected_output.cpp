// The plain output pair: the standard stream, with write failures remembered for the exit status.
#include "console/redirected_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vornex {

ReportBuffer plain_output_buffer;

namespace {

FILE* g_stream = nullptr;
int g_write_error = 0;

constexpr size_t OUTPUT_BUFFER = ReportBuffer::FILL;
constexpr size_t LARGEST_RESERVE = ReportBuffer::LARGEST_RESERVE;
char (&g_buffer)[OUTPUT_BUFFER + LARGEST_RESERVE] = plain_output_buffer.bytes;
size_t& g_used = plain_output_buffer.used;
bool& g_buffered = plain_output_buffer.buffered;
bool& g_reserve_failed = plain_output_buffer.reserve_failed;

int16_t failed() {
  if (g_write_error == 0) g_write_error = errno != 0 ? errno : EIO;
  return -1;
}

}  // namespace

void set_report_stream(FILE* stream) {
  if (g_buffered) flush_report();
  g_stream = stream;
  g_buffered = false;
}
FILE* report_stream() { return g_stream != nullptr ? g_stream : stdout; }
int report_write_error() { return g_write_error; }

namespace {

// Hands the buffer to the stream; false when the write failed, the bytes then dropped.
bool drain() {
  if (g_used == 0) return true;
  // After a failed write no other is tried: the run stops taking inputs, and what is left of
  // the report is dropped.
  if (g_write_error != 0) {
    g_used = 0;
    return false;
  }
  errno = 0;
  size_t n = fwrite_unlocked(g_buffer, 1, g_used, report_stream());
  bool whole = n == g_used;
  g_used = 0;
  if (!whole) failed();
  return whole;
}

int16_t clamped(size_t n) {
  return static_cast<int16_t>(n > static_cast<size_t>(std::numeric_limits<int16_t>::max())
                                  ? std::numeric_limits<int16_t>::max()
                                  : n);
}

size_t digits_at(const char*& p) {
  size_t n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + static_cast<size_t>(*p++ - '0');
  return n;
}

// Writes `size` bytes right-aligned in `width`, padded with `fill` after the sign if any.
bool put_field(char*& o, char* end, const char* bytes, size_t size, size_t width, char fill, bool negative) {
  size_t body = size + (negative ? 1 : 0);
  size_t padding = width > body ? width - body : 0;
  if (static_cast<size_t>(end - o) < body + padding) return false;
  if (fill == ' ') o = std::fill_n(o, padding, ' ');
  if (negative) *o++ = '-';
  if (fill == '0') o = std::fill_n(o, padding, '0');
  std::memcpy(o, bytes, size);
  o += size;
  return true;
}

// Formats the few conversions the report uses, %[0][width][.precision][h|l](d|u|x|s), into
// [o, end); false for any other conversion or an output that does not fit, which vfprintf
// then writes instead. The bytes are the same, at a fraction of vfprintf's cost.
bool format_into(char*& o, char* end, const char* format, va_list args) {
  for (const char* p = format; *p != 0;) {
    if (*p != '%') {
      const char* literal_end = strchrnul(p, '%');
      size_t n = static_cast<size_t>(literal_end - p);
      if (static_cast<size_t>(end - o) < n) return false;
      std::memcpy(o, p, n);
      o += n;
      p = literal_end;
      continue;
    }
    ++p;
    bool zero = *p == '0';
    if (zero) ++p;
    size_t width = digits_at(p);
    bool precise = *p == '.';
    size_t precision = precise ? digits_at(++p) : 0;
    char length = *p == 'h' || *p == 'l' ? *p++ : 0;
    char kind = *p++;
    if (kind == 's') {
      if (zero || length != 0) return false;
      const char* text = va_arg(args, const char*);
      size_t size = precise ? strnlen(text, precision) : std::strlen(text);
      if (!put_field(o, end, text, size, width, ' ', false)) return false;
      continue;
    }
    if ((kind != 'd' && kind != 'u' && kind != 'x') || precise) return false;
    unsigned long magnitude;
    bool negative = false;
    if (kind == 'd') {
      long value = length == 'l' ? va_arg(args, long) : va_arg(args, int);
      if (length == 'h') value = static_cast<short>(value);
      negative = value < 0;
      magnitude = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    } else {
      magnitude = length == 'l' ? va_arg(args, unsigned long) : va_arg(args, unsigned);
      if (length == 'h') magnitude = static_cast<unsigned short>(magnitude);
    }
    char digits[24];
    char* first = digits + sizeof digits;
    // Constant divisors, which compile to multiplications and shifts.
    if (kind == 'x') {
      do {
        *--first = "0123456789abcdef"[magnitude & 15];
        magnitude >>= 4;
      } while (magnitude != 0);
    } else {
      do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
    }
    size_t size = static_cast<size_t>(digits + sizeof digits - first);
    if (!put_field(o, end, first, size, width, zero ? '0' : ' ', negative)) return false;
  }
  return true;
}

}  // namespace

void buffer_standard_output() {
  flush_report();
  g_stream = nullptr;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  g_buffered = true;
}

char* report_reserve_slow(size_t count) {
  if (!g_buffered) return g_buffer;
  g_reserve_failed = OUTPUT_BUFFER + LARGEST_RESERVE - g_used < count && !drain();
  return g_buffer + g_used;
}

size_t report_commit_slow(size_t made) {
  if (!g_buffered) {
    errno = 0;
    size_t n = made != 0 ? fwrite_unlocked(g_buffer, 1, made, report_stream()) : 0;
    if (n < made) failed();
    return n;
  }
  g_used += made;
  if (g_reserve_failed || (g_used >= OUTPUT_BUFFER && !drain())) return 0;
  return made;
}

int16_t plain_print(const char* format, ...) {
  va_list args;
  constexpr size_t LINE = 512;
  char* out = report_reserve(LINE);
  char* o = out;
  va_start(args, format);
  bool formatted = format_into(o, out + LINE, format, args);
  va_end(args);
  if (formatted) {
    size_t n = static_cast<size_t>(o - out);
    if (report_commit(n) < n) return -1;
    return clamped(n);
  }
  int n;
  va_start(args, format);
  if (g_buffered) {
    // Rare (a long file name, say): formatted on the heap, then written like the rest.
    char* text = nullptr;
    n = vasprintf(&text, format, args);
    if (n >= 0 && plain_write(text, static_cast<size_t>(n)) < static_cast<size_t>(n)) n = -1;
    std::free(text);
  } else {
    errno = 0;
    n = std::vfprintf(report_stream(), format, args);
  }
  va_end(args);
  if (n < 0) return failed();
  return clamped(static_cast<size_t>(n));
}

int16_t plain_putch(int character) {
  if (g_buffered) {
    char c = static_cast<char>(character);
    if (plain_write(&c, 1) == 0) return -1;
    return static_cast<int16_t>(static_cast<unsigned char>(c));
  }
  // errno is read only after a failure, which sets it; clearing it per byte would cost dearly.
  int r = putc_unlocked(character, report_stream());
  if (r == EOF) return failed();
  return static_cast<int16_t>(r);
}

size_t plain_write(const char* bytes, size_t count) {
  if (!g_buffered) {
    errno = 0;
    size_t n = fwrite_unlocked(bytes, 1, count, report_stream());
    if (n < count) failed();
    return n;
  }
  size_t done = 0;
  while (done < count) {
    size_t n = std::min(count - done, OUTPUT_BUFFER);
    std::memcpy(report_reserve(n), bytes + done, n);
    if (report_commit(n) < n) return done;
    done += n;
  }
  return done;
}

void flush_report() {
  if (g_buffered && !drain()) return;
  errno = 0;
  if (std::fflush(report_stream()) != 0) failed();
}

}  // namespace vornex
