// plain_print formats the report's conversions itself: its bytes and result must be vsnprintf's.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/redirected_output.h"

namespace vornex {

namespace {

struct Printed {
  std::string bytes;
  int16_t result;
};

Printed printed(void (*call)()) {
  char* memory = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&memory, &size);
  set_report_stream(stream);
  call();
  Printed p{"", 0};
  std::fclose(stream);
  set_report_stream(nullptr);
  p.bytes.assign(memory, size);
  std::free(memory);
  return p;
}

int16_t g_result = 0;

std::string expected(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string expected(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return std::string(text, static_cast<size_t>(n));
}

// Each case prints through plain_print and through vsnprintf with the same format and values.
#define CASE(...) \
  {[] { g_result = plain_print(__VA_ARGS__); }, expected(__VA_ARGS__), #__VA_ARGS__}

struct Case {
  void (*call)();
  std::string want;
  const char* source;
};

const char eight_unterminated[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
const std::string long_name(700, 'n');

// Some cases pass a value wider than its "h" conversion on purpose, to see it cut as vsnprintf cuts
// it; clang's format check would stop them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
TEST(PlainPrint, GivesTheBytesAndCountOfVsnprintf) {
  const Case cases[] = {
      CASE("Msg #%u from %u/%u to %u/%u", 1u, 0u, 65535u, 4294967295u, 200u),
      CASE("  *  Attrib: %u  Cost: %d", 257u, -32768),
      CASE("Cost: %d %d %d", 0, 2147483647, -2147483647 - 1),
      CASE("%s ", "MSGPRIVATE"),
      CASE("%s", ""),
      CASE("\r\n%s", long_name.c_str()),
      CASE("Found %u packet%s w/ %lu msg%s", 2u, "s", 4294967296ul, "s"),
      CASE("%lu", 18446744073709551615ul),
      CASE("#%hu.%hu", 70000u, 65535u),
      CASE("%02hx|%02hx|%02hx|%x", 0u, 0x1bu, 0x1ffu, 3054u),
      CASE("%.8s|%.8s", eight_unterminated, "abc"),
      CASE("%5u|%05u|%5d|%05d|%3s|%.0s|", 42u, 42u, -42, -42, "x", "gone"),
      CASE("%hd %ld", 40000, -5000000000l),
      CASE("tail %u", 7u),
      // Outside the formatter's few kinds: vfprintf writes them.
      CASE("%X %c %%", 255u, 'q'),
      CASE("%-5d|%+d|%*d", 3, 4, 6, 5),
      CASE("%f %e", 1.5, 2.5),
  };
#pragma GCC diagnostic pop
  for (const Case& c : cases) {
    Printed p = printed(c.call);
    EXPECT_EQ(p.bytes, c.want) << c.source;
    EXPECT_EQ(g_result, static_cast<int16_t>(c.want.size())) << c.source;
  }
}

TEST(PlainPrint, AFailedWriteGivesMinusOneAndIsRemembered) {
  FILE* full = std::fopen("/dev/full", "wb");
  std::setvbuf(full, nullptr, _IONBF, 0);
  set_report_stream(full);
  EXPECT_EQ(plain_print("Msg #%u from %u/%u", 1u, 2u, 3u), -1);
  EXPECT_NE(report_write_error(), 0);
  set_report_stream(nullptr);
  std::fclose(full);
}

}  // namespace

}  // namespace vornex
