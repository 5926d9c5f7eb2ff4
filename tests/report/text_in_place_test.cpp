// The report's text made in place: numbers at every count of digits, and short copies at every size.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "report/text_in_place.h"

namespace vornex {

namespace {

TEST(TextInPlace, DecimalsAreWhatPrintfGives) {
  std::vector<uint64_t> values = {0, std::numeric_limits<uint16_t>::max(), std::numeric_limits<uint32_t>::max(),
                                  std::numeric_limits<uint64_t>::max()};
  for (uint64_t power = 1; power <= 10'000'000'000'000'000'000u; power *= 10) {
    for (uint64_t v : {power - 1, power, power + 1, 2 * power - 1, 5 * power + 3}) values.push_back(v);
    if (power == 10'000'000'000'000'000'000u) break;
  }
  for (uint64_t v : values) {
    char out[32];
    char* end = put_decimal(out, v);
    EXPECT_EQ(std::string(out, end), std::to_string(v));
    EXPECT_EQ(decimal_digits(v), std::to_string(v).size()) << v;
  }
}

// Every size a header string or a text's last blocks can have: the bytes, and nothing beside them.
TEST(TextInPlace, ShortCopiesTouchOnlyTheirBytes) {
  std::string source(160, 0);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
  for (size_t size = 0; size <= 130; ++size) {
    std::string out(size + 32, '#');
    copy_short(out.data() + 16, source.data() + 3, size);
    EXPECT_EQ(out, std::string(16, '#') + source.substr(3, size) + std::string(16, '#')) << size;
  }
}

}  // namespace

}  // namespace vornex
