// The masking that keeps a packet's or a file name's control bytes from a terminal.
#include "platform/masked_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vornex {

namespace {

using platform::ControlMask;

// Everything written to the stream, in the pieces given, each flushed on its own.
std::string through_stream(const std::vector<std::string>& pieces, bool utf8) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  FILE* out = platform::open_masked_stream(fds[1], {utf8});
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
        MaskCase{"Utf8FormsOfC1WhereItIs", true, {"\xc2\x9b" "7;31m \xc2\xa0\xc3\xa9 \xc2"},
                 "?7;31m \xc2\xa0\xc3\xa9 \xc2"},
        // A lone byte 0x80-0x9F is no UTF-8: an 8-bit terminal would take it as C1.
        MaskCase{"LoneC1BytesWhereItIsUtf8", true, {"\x9b" "2J \x9d" "0;T\x9c \xd0\x9f\xe2\x80\x94 \xe0\x80\x80 \xff\xa0"},
                 "?2J ?0;T? \xd0\x9f\xe2\x80\x94 \xe0?? \xff\xa0"},
        MaskCase{"AUtf8C1CutBetweenTwoWrites", true, {"x\xc2", "\x9by\xc2", "\xc2\x80"}, "x?y\xc2?"},
        MaskCase{"ACharacterCutBetweenWritesPassesWhole", true, {"\xd0", "\x9f\xe2\x80", "\x94\xe2", "\x9b"},
                 "\xd0\x9f\xe2\x80\x94\xe2?"},
        MaskCase{"ALongRunOfEscapes", false, {std::string(10000, '\x1b')}, std::string(10000, '?')}),
    case_name);

TEST(MaskedText, ForAMessageLineMasksLineEndsAndTabsToo) {
  EXPECT_EQ(platform::masked("a\r\n\tb\x1b]2;T\x07", ControlMask{{true}, false}), "a???b?]2;T?");
  EXPECT_EQ(platform::masked("\x9b\xc2\x9b\xc3\xa9", ControlMask{{true}, false}), "??\xc3\xa9");
  EXPECT_EQ(platform::masked("\x9b\xc2\x9b\xe9", ControlMask{{false}, false}), "?\xc2?\xe9");
  EXPECT_EQ(platform::masked("\xe2\x80", ControlMask{{true}, false}), "\xe2?");
}

// In a single-byte locale the bytes 0x80-0x9F are C1 only where its charset says so.
TEST(MaskedText, SingleByteLocalesMaskTheirOwnC1) {
  struct Charset {
    const char* name;
    uint32_t c1_bytes;
  };
  const uint32_t cp1252_holes = 1u << 0x01 | 1u << 0x0D | 1u << 0x0F | 1u << 0x10 | 1u << 0x1D;
  for (Charset c : {Charset{"ISO-8859-1", 0xFFFFFFFF}, Charset{"ANSI_X3.4-1968", 0xFFFFFFFF}, Charset{"KOI8-R", 0},
                    Charset{"CP866", 0}, Charset{"CP1252", cp1252_holes}}) {
    EXPECT_EQ(platform::c1_bytes_of(c.name), c.c1_bytes) << c.name;
  }
  platform::LocaleCharset koi8{false, 0};
  EXPECT_EQ(platform::masked("\x9b\x80\x1b", ControlMask{koi8, true}), "\x9b\x80?");
}

}  // namespace

}  // namespace vornex
