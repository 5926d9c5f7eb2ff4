// The vector scans for a text's kludges and line ends, against a byte-by-byte look.
#include "packet/line_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vornex {

namespace {

size_t plain_find(std::string_view text, size_t from, std::string_view stops) {
  for (size_t i = from; i < text.size(); ++i) {
    if (stops.find(text[i]) != std::string_view::npos) return i;
  }
  return text.size();
}

// Every length a vector step cuts differently (below 16, 32, 64, 128 and 256 bytes and past them),
// one stop byte at each place or none, searched from the start and from inside: the scans give
// what a look at each byte gives.
TEST(LineScan, FindsTheFirstStopByteWhereverTheVectorStepsFallAsAPlainLookDoes) {
  const std::string_view nul_or_mark("\0\x01", 2), line_stop("\r\n\0", 3), line_end("\r", 1);
  for (size_t size : {0, 1, 15, 16, 17, 31, 33, 63, 64, 65, 127, 128, 129, 200, 255, 256, 257, 300, 520}) {
    for (size_t at = 0; at <= size; ++at) {
      for (char stop : {'\0', '\x01', '\r', '\n', '\x80'}) {
        std::string text(size, 'a');
        if (at < size) text[at] = stop;
        for (size_t from : {size_t{0}, size_t{1}, size_t{17}}) {
          if (from > size) continue;
          const std::string_view view = text;
          EXPECT_EQ(find_nul_or_mark(view, from), plain_find(view, from, nul_or_mark)) << size << " " << at << " " << from;
          EXPECT_EQ(find_near_nul_or_mark<16>(view, from), plain_find(view, from, nul_or_mark)) << size << " " << at << " " << from;
          EXPECT_EQ(find_near_nul_or_mark<32>(view, from), plain_find(view, from, nul_or_mark)) << size << " " << at << " " << from;
          // What a processor without AVX2 runs for the same search.
          EXPECT_EQ((find_first_of_bytes<'\0', '\x01'>(view, from)), plain_find(view, from, nul_or_mark)) << size << " " << at << " " << from;
          EXPECT_EQ(find_line_stop(view, from), plain_find(view, from, line_stop)) << size << " " << at << " " << from;
          EXPECT_EQ(find_line_end(view, from), plain_find(view, from, line_end)) << size << " " << at << " " << from;
        }
      }
    }
  }
}

// Bytes from 0x80 up are no NUL or ^A, however a signed comparison would take them.
TEST(LineScan, HighBytesAreNoStop) {
  std::string text(300, '\xff');
  text[257] = '\x01';
  EXPECT_EQ(find_nul_or_mark(text, 0), 257u);
  text.assign(300, '\x81');
  EXPECT_EQ(find_nul_or_mark(text, 0), 300u);
}

}  // namespace

}  // namespace vornex
