// The line-end conversion of redirected text: the vector scan and the per-line path against a
// conversion byte by byte, with CR, LF and TAB at every place a 64-byte block can put them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/line_ends.h"
#include "report_harness.h"

namespace vornex {

namespace {

std::vector<std::string> edge_texts() {
  std::vector<std::string> texts = {"", "\r", "\n", "\r\n", "\n\r", std::string(40, '\r'), std::string(40, '\n'),
                                    std::string(200, '\r'), std::string(200, '\n')};
  for (size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 191u, 192u, 193u}) {
    for (size_t at = 0; at < length; ++at) {
      for (char c : {'\r', '\n', '\t'}) {
        std::string t(length, 'x');
        t[at] = c;
        texts.push_back(t);
        if (at + 1 < length) {
          t[at + 1] = '\n';
          texts.push_back(t);  // CR LF or LF LF across every block boundary
        }
      }
    }
  }
  // The controls the block scan marks beside CR and LF (0x08 to 0x0F), which pass unchanged,
  // among CR and LF at every offset of a block.
  std::string controls;
  for (int round = 0; round < 12; ++round) {
    for (int b = 0x01; b <= 0x1F; ++b) controls += static_cast<char>(b);
    controls += round % 2 ? "\r\n" : "\n\r";
  }
  texts.push_back(controls);
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  texts.push_back(high + "\r" + high + "\x8d\x8a\r");
  std::string chunk(8192, 'c');
  chunk.back() = '\r';
  texts.push_back(chunk);
  std::string mail;
  while (mail.size() < 8192) mail += "A line of mail text, about as long as lines are\r\x01KLUDGE: 1\r\nLF\n";
  texts.push_back(mail.substr(0, 8192));
  return texts;
}

TEST(LineEnds, BothPathsGiveTheConversionByteByByte) {
  for (const std::string& text : edge_texts()) {
    std::string want = line_ends_byte_by_byte(text);
    std::vector<char> out(2 * text.size() + LINE_ENDS_SLACK);
    size_t n = convert_line_ends(text.data(), text.size(), out.data());
    EXPECT_EQ(std::string(out.data(), n), want) << text.size() << " bytes";
    n = convert_line_ends_by_line(text.data(), text.size(), out.data());
    EXPECT_EQ(std::string(out.data(), n), want) << text.size() << " bytes";
  }
}

}  // namespace

}  // namespace vornex
