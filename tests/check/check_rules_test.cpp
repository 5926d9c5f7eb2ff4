// The pieces of the checks that stand alone: the code table, date and MSGID forms, problem texts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <span>
#include <string>

#include "problems/check_codes.h"
#include "problems/packet_checks.h"

namespace vornex {

namespace {

using namespace vornex;

// Tests the helpers of the checks by direct calls, without running the program. The table tests
// tie each code to its place in check_table(), its paragraph in the manual and, for two sample
// problems, its filled-in text. The form tests put good and bad dates and MSGID values through
// their judges, and the date test also alters a sound value one byte at a time.
TEST(CheckTable, CodesAreUniqueAndInOrder) {
  std::set<std::string> names;
  std::span<const CheckInfo> table = check_table();
  ASSERT_FALSE(table.empty());
  for (size_t i = 0; i < table.size(); ++i) {
    // A code's value is its index in the table, so an entry added out of order fails here.
    EXPECT_EQ(static_cast<size_t>(table[i].code), i) << table[i].name;
    // Comparing addresses shows that the lookup returns this very entry and not an equal one.
    EXPECT_EQ(&check_info(table[i].code), &table[i]) << table[i].name;
    EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
  }
}

// Each code is documented once in the manual, as the tag of a paragraph of its own.
TEST(CheckTable, EveryCodeIsInTheManualOnce) {
  std::ifstream in(VORNEX_SOURCE_DIR "/doc/vornex.1");
  std::map<std::string, int> tags;
  for (std::string line; std::getline(in, line);) {
    // The rest of the line after the three characters of ".B " is the tag, so a line with more
    // words than the code's name does not count for it.
    if (line.starts_with(".B ")) ++tags[line.substr(3)];
  }
  // An unreadable manual gives no lines and so no tags; stopping here reports that once instead of
  // once per code.
  ASSERT_FALSE(tags.empty());
  // A code missing from the manual reads as 0, because the map's operator[] adds it. Tags that are
  // no code are not looked at.
  for (const CheckInfo& info : check_table()) EXPECT_EQ(tags[info.name], 1) << info.name;
}

TEST(CheckTable, TextsFillTheirPlaceholders) {
  Problem p(CheckCode::capability_copy, 40);
  p.a = 0x0001;
  // 0x0001 byte-swapped is 0x0100, so a copy equal to the word itself is the fault.
  p.b = 0x0001;
  std::string text;
  describe_problem(p, text);
  EXPECT_EQ(text, "capability word 0x0001 has the validity copy 0x0001, not the word byte-swapped");
  Problem q(CheckCode::unterminated_string, 80);
  // With a message number set the text starts with "message 3: "; the first problem has none and
  // starts at once.
  q.message = 3;
  q.field = "subject";
  q.a = 72;
  text.clear();
  describe_problem(q, text);
  EXPECT_EQ(text, "message 3: subject has no NUL within its 72 bytes (grunged)");
}

TEST(CheckTable, QuotedBytesShowControlAndHighBytesInHex) {
  // The quote and the backslash are written in hex as well, so a bare quote can only be the
  // closing one.
  EXPECT_EQ(quote_bytes("a\"b\\c\x01\x80"), "\"a\\x22b\\x5Cc\\x01\\x80\"");
  // 70 bytes are cut to 60, with the dots inside the quotes.
  EXPECT_EQ(quote_bytes(std::string(70, 'x')), "\"" + std::string(60, 'x') + "...\"");
}

TEST(CheckRules, StandardDateForm) {
  struct Case {
    const char* date;
    bool standard;
  };
  const Case cases[] = {
      {"02 Jul 92  22:12:02", true},  {"31 Dec 99  23:59:59", true}, {"01 Jan 00  00:00:00", true},
      {"Thu 02 Jul 92 22:12", false},  // the old SEAdog form
      {"2 Jul 92  22:12:02 ", false},  {"00 Jul 92  22:12:02", false}, {"32 Jul 92  22:12:02", false},
      {"02 jul 92  22:12:02", false},  {"02 Jul 92 22:12:02 ", false}, {"02 Jul 92  24:00:00", false},
      {"02 Jul 92  22:60:02", false},  {"02 Jul 92  22:12:60", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_standard_date(c.date), c.standard) << c.date;
  // Each place given a byte it may not hold (a digit only where a digit stands, and one that
  // keeps every number in range, is sound).
  const std::string sound = "02 Jul 92  22:12:02";
  for (size_t at = 0; at < sound.size(); ++at) {
    for (char c : {'x', '/', ':', ' ', '1', '\0', '\xb0'}) {
      std::string date = sound;
      if (date[at] == c) continue;
      date[at] = c;
      // A 1 in place of any digit of this date stays in range: the day becomes 12 or 01, the hour
      // 12 or 21. Every other change must be refused.
      const bool digit_for_digit = sound[at] >= '0' && sound[at] <= '9' && c == '1';
      EXPECT_EQ(is_standard_date(date), digit_for_digit) << at << " " << static_cast<int>(c);
    }
  }
}

TEST(CheckRules, StandardMsgidForm) {
  struct Case {
    const char* value;
    bool standard;
  };
  // The serial is exactly eight hex digits in either case after a single space, so seven, nine, a
  // "g" or a second space fail.
  const Case cases[] = {
      {"2:5020/1 1234abcd", true},        {"2:5020/1.7 1234ABCD", true},   {"2:5020/1.7@fidonet 00000000", true},
      {"2:5020/1@fidonet deadbeef", true}, {"2:5020/1 1234abc", false},    {"2:5020/1 1234abcde", false},
      {"2:5020/1 1234abcg", false},        {"5020/1 1234abcd", false},      {"2:5020/1  1234abcd", false},
      {"2:5020/ 1234abcd", false},         {"2:5020/1.@x 1234abcd", false}, {"2:5020/1@ 1234abcd", false},
      {"", false},                         {"12345678", false},             {" 12345678", false},
      {"2:5020/1 junk 1234abcd", false},   {"2:5020/1x 1234abcd", false},
      // FTS-0009's other networks: gateways' RFC forms and a BBS's area-and-address form.
      {"<1234.5678@example.org> 8a3b2c1d", true},
      {"host.example.org 5b25f22e", true},
      {"29.fidonet-fn_sysop@1:2320/33 25a3ef3b", true},
      {"29.area@1:2320/33@fidonet 25a3ef3b", true},
      {"29.area@1:2320 25a3ef3b", false},
      {"<1234@example.org> 8a3b2c1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_standard_msgid(c.value), c.standard) << c.value;
}

}  // namespace

}  // namespace vornex
