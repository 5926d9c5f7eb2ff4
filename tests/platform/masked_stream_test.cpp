// The masking that keeps a packet's or a file name's control bytes from a terminal.
#include "platform/masked_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using platform::ControlMask;

// Everything written to the stream, in the pieces given, each flushed on its own.
std::string through_stream(const std::vector<std::string>& pieces, bool utf8) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  FILE* out = platform::open_masked_stream(fds[1], utf8);
  if (out == nullptr) return "no stream";
  for (const std::string& p : pieces) {
    std::fwrite(p.data(), 1, p.size(), out);
    std::fflush(out);
  }
  std::fclose(out);
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return got;
}

struct MaskCase {
  const char* name;
  bool utf8;
  std::vector<std::string> pieces;
  std::string shown;
};

// Cases print as their names, so the test's name never holds the bytes of its parameter.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; }

class MaskedStream : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedStream, ShowsEveryControlButLineEndsAndTabsAsAQuestionMark) {
  EXPECT_EQ(through_stream(GetParam().pieces, GetParam().utf8), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, MaskedStream,
    ::testing::Values(
        MaskCase{"C0AndDelInAnyLocale", true, {std::string("a\x1b]2;T\x07\r\nb\tc\x7f\x01", 14) + std::string(1, '\0') + "z"},
                 "a?]2;T?\r\nb\tc???z"},
        MaskCase{"C1BytesWhereTheLocaleIsNotUtf8", false, {"\x9b" "7;31m red\x85\x9f\x80 \xa0\xe9\xff"},
                 "?7;31m red??? \xa0\xe9\xff"},
        MaskCase{"Utf8FormsOfC1WhereItIs", true, {"\xc2\x9b" "7;31m \xc2\xa0\xc3\xa9 \x9b\xc2"},
                 "?7;31m \xc2\xa0\xc3\xa9 \x9b\xc2"},
        MaskCase{"AUtf8C1CutBetweenTwoWrites", true, {"x\xc2", "\x9by\xc2", "\xc2\x80"}, "x?y\xc2?"},
        MaskCase{"ALongRunOfEscapes", false, {std::string(10000, '\x1b')}, std::string(10000, '?')}),
    case_name);

TEST(MaskedText, ForAMessageLineMasksLineEndsAndTabsToo) {
  EXPECT_EQ(platform::masked("a\r\n\tb\x1b]2;T\x07", ControlMask{true, false}), "a???b?]2;T?");
  EXPECT_EQ(platform::masked("\x9b\xc2\x9b\xc3\xa9", ControlMask{true, false}), "\x9b?\xc3\xa9");
  EXPECT_EQ(platform::masked("\x9b\xc2\x9b\xe9", ControlMask{false, false}), "?\xc2?\xe9");
}

}  // namespace
