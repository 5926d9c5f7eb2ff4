// The stream that keeps a packet's control bytes from a terminal.
#include "platform/masked_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

TEST(MaskedStream, ShowsControlBytesButLineEndsAndTabsAsQuestionMarks) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FILE* out = platform::open_masked_stream(fds[1]);
  ASSERT_NE(out, nullptr);
  std::string bytes = std::string("a\x1b]2;T\x07\r\nb\tc\x7f\x01\x9b\xe9", 16) + std::string(1, '\0') + "z";
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::string big(10000, '\x1b');
  std::fputs(big.c_str(), out);
  std::fclose(out);
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(got.substr(0, 18), std::string("a?]2;T?\r\nb\tc??\x9b\xe9?z", 18));
  EXPECT_EQ(got.substr(18), std::string(10000, '?'));
}

}  // namespace
