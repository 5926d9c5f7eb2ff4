// The BUNDLE:MEMBER name and the weekday bundle patterns.
#include "archive/member_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/bundle_names.h"
#include "inputs/name_pattern.h"

namespace vornex {

namespace {

using vornex::MemberPath;

// A colon gives a candidate only when both sides of it hold at least one character. In B.SU0::x
// the first colon leaves :x as the member and the second leaves B.SU0: as the bundle, so both
// splits count, while :x.pkt and B.SU0: give none.
TEST(MemberPath, EveryColonIsACandidateFromTheLeftAndEmptyPartsAreNone) {
  struct Case {
    const char* argument;
    std::vector<MemberPath> expected;
  };
  const Case cases[] = {
      {"0000FF8F.FR0:BFD49B48.PKT", {{"0000FF8F.FR0", "BFD49B48.PKT"}}},
      {"/in/a:b.su0:x.pkt", {{"/in/a", "b.su0:x.pkt"}, {"/in/a:b.su0", "x.pkt"}}},
      {"in/B.SU0:../../x", {{"in/B.SU0", "../../x"}}},
      {"B.SU0:/etc/x", {{"B.SU0", "/etc/x"}}},
      {"plain.pkt", {}},
      {":x.pkt", {}},
      {"B.SU0:", {}},
      {"B.SU0::x", {{"B.SU0", ":x"}, {"B.SU0:", "x"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(vornex::member_path_candidates(c.argument), c.expected) << c.argument;
}

TEST(MemberPath, AFormattedNameSplitsBackAmongItsCandidates) {
  const std::string bundle = "in/0000FF8F.FR0";
  // The member holds bytes above 0x7F and a colon of its own, so the formatted name has two
  // colons. The bundle has none, so the leftmost split is the true one and must come first.
  const std::string member("\x8F\xA8:\x01.PKT", 7);
  const std::string formatted = vornex::format_member_path(bundle, member);
  EXPECT_EQ(formatted, bundle + ":" + member);
  const std::vector<MemberPath> candidates = vornex::member_path_candidates(formatted);
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front(), (MemberPath{bundle, member}));
}

// In archive order: each stored name as the output gives it.
TEST(MemberNames, ANameThatWouldNotReadItsMemberBackGivesItsPlace) {
  // One object serves the whole list because name_for depends on the names it was given before:
  // that is how the second A.PKT becomes #3.
  vornex::MemberNames names;
  // #2 itself reads as a place, so it is replaced by its own, #5. #02 has a leading zero and 2^64
  // does not fit uint64_t, so neither reads as a place and both stay.
  const std::pair<std::string, std::string> entries[] = {
      {"A.PKT", "A.PKT"}, {"a.pkt", "a.pkt"}, {"A.PKT", "#3"},  {"", "#4"},
      {"#2", "#5"},       {"#02", "#02"},     {"#", "#"},       {"x\ny", "#8"},
      {"x\x7fy", "#9"},   {"\x8f\xa8.PKT", "\x8f\xa8.PKT"}, {"a:b", "a:b"}, {"#18446744073709551616", "#18446744073709551616"},
  };
  uint64_t index = 0;
  for (const auto& [stored, shown] : entries) EXPECT_EQ(names.name_for(++index, stored), shown) << index;
  EXPECT_EQ(vornex::member_index_form("#12"), 12u);
  for (const char* other : {"#0", "#012", "#", "12", "#1a", "#18446744073709551616"})
    EXPECT_FALSE(vornex::member_index_form(other).has_value()) << other;
}

TEST(BundleNames, EachWeekdayWithAnyLastCharacterAndNothingElse) {
  auto matched = [](const char* name) {
    int count = 0;
    // The count must be exactly 1, so two patterns that overlap on a name fail too. Each pattern
    // is copied because a string_view need not end in the NUL a C string needs.
    for (std::string_view p : vornex::BUNDLE_NAME_PATTERNS)
      count += vornex::name_matches(std::string(p).c_str(), name);
    return count;
  };
  for (const char* name : {"0000FF8F.MO0", "0000FF8F.TU9", "00000001.we0", "0000FF8F.TH1", "0000FF8F.FR0",
                           "0000FF8F.SAa", "0000FF8F.SUZ"})
    EXPECT_EQ(matched(name), 1) << name;
  for (const char* name : {"0000FF8F.PKT", "0000FF8F.MO", "0000FF8F.MO10", "0000FF8F.XY0", "MO0"})
    EXPECT_EQ(matched(name), 0) << name;
}

}  // namespace

}  // namespace vornex
