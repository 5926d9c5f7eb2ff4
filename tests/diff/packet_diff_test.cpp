// Packet comparison: pairs of small built packets, one per kind of change, each giving exactly
// its change; the alignment of messages and of text lines; what --ignore leaves out.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diff/diff_run.h"
#include "diff/sequence_diff.h"
#include "packet/byte_reader.h"
#include "packet_builder.h"
#include "platform/output_sink.h"

namespace vornex {

namespace {

using namespace vornex;

// An echomail message with a MSGID, a SEEN-BY and a PATH line.
Message echo(int n, const std::string& path = "280/1 280/2") {
  Message m;
  m.subject = "Subject " + std::to_string(n);
  m.text = "AREA:TEST\r\x01MSGID: 2:280/1 0000000" + std::to_string(n) + "\rLine one.\rLine two.\r--- x\r * Origin: here (2:280/1)\rSEEN-BY: 280/1 2 3\r\x01PATH: " + path + "\r";
  return m;
}

// The header fields are constants apart from the password, so two packets built here differ only
// by what the caller passes in.
std::string packet(const std::vector<Message>& messages, const std::string& password = "") {
  PacketBuilder b;
  b.origNode(1).destNode(2).origNet(280).destNet(280).year(1992).month(6).baud(0).password(password).two_plus();
  b.header16(8, 2);
  for (const Message& m : messages) b.message(m);
  return b.end().bytes();
}

std::vector<Message> echoes(int count) {
  std::vector<Message> ms;
  // Numbering starts at 1 so that "Subject n" sits in message n of the packet, while its index in
  // the vector is n - 1.
  for (int i = 1; i <= count; ++i) ms.push_back(echo(i));
  return ms;
}

struct Compared {
  DiffOutcome outcome;
  std::string out;
};

// Calls run_diff in this process, with strings in place of files: the walk looks up each operand
// name in the map and decodes the bytes found there. The output goes through a temporary file
// because the sink writes to a descriptor, and is then read back as a string.
Compared diff(const std::string& a, const std::string& b, const std::string& ignore = "", bool json = false) {
  std::map<std::string, std::string> inputs = {{"A", a}, {"B", b}};
  PacketWalk walk = [&](const std::string& operand, PacketConsumer& consumer, std::string&) {
    MemorySource source(inputs[operand].data(), inputs[operand].size());
    ByteReader reader(source);
    DecodeOptions options;
    options.scan_trailer = true;
    decode_packet(reader, consumer, options);
    return true;
  };
  DiffOptions options;
  if (!ignore.empty()) {
    // parse_diff_ignore returns a value only for a list it refuses, so no value means that
    // options.ignore has been filled in.
    EXPECT_FALSE(parse_diff_ignore(ignore, options.ignore).has_value()) << ignore;
  }
  options.json = json;
  FILE* file = std::tmpfile();
  auto sink = std::make_unique<platform::OutputSink>(fileno(file));
  std::string why;
  DiffOutcome outcome = run_diff("A", "B", options, walk, *sink, why);
  // What the sink still holds must reach the file before it is rewound and read, or the text would
  // come back short.
  sink->flush();
  std::string text;
  std::rewind(file);
  // The character is kept in an int so that a 0xFF byte is not mistaken for EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return {outcome, text};
}

TEST(SequenceDiff, OneInsertionIsOneRunAndDuplicatesPairInOrder) {
  // Matching both 2s in order keeps four common elements and leaves the 9 as the only insertion,
  // at index 2 of the second sequence. Pairing the first 2 with the later one would break up the
  // match and lose an element.
  std::vector<DiffRun> runs = diff_sequences({1, 2, 2, 3}, {1, 2, 9, 2, 3});
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[0].same);
  EXPECT_EQ(runs[0].a_count, 2u);
  EXPECT_FALSE(runs[1].same);
  EXPECT_EQ(runs[1].a_count, 0u);
  EXPECT_EQ(runs[1].b_count, 1u);
  EXPECT_EQ(runs[1].b_start, 2u);
  EXPECT_TRUE(runs[2].same);
  EXPECT_EQ(runs[2].a_count, 2u);
}

TEST(SequenceDiff, CoversBothSequencesWholeWhateverTheyHold) {
  const std::vector<std::pair<std::vector<uint64_t>, std::vector<uint64_t>>> cases = {
      {{}, {}}, {{1}, {}}, {{}, {1, 2}}, {{1, 2, 3}, {3, 2, 1}}, {{1, 1, 1}, {1}}, {{5, 6, 7, 8}, {1, 6, 2, 8, 9}}};
  for (const auto& [a, b] : cases) {
    // ia and ib are the positions where the next run has to start. Checking them against every
    // run, and against the sizes at the end, shows that the runs leave no gap and do not overlap.
    size_t ia = 0, ib = 0, same = 0;
    for (const DiffRun& r : diff_sequences(a, b)) {
      EXPECT_EQ(r.a_start, ia);
      EXPECT_EQ(r.b_start, ib);
      if (r.same) {
        EXPECT_EQ(r.a_count, r.b_count);
        for (size_t i = 0; i < r.a_count; ++i) EXPECT_EQ(a[ia + i], b[ib + i]);
        same += r.a_count;
      }
      ia += r.a_count;
      ib += r.b_count;
    }
    EXPECT_EQ(ia, a.size());
    EXPECT_EQ(ib, b.size());
    // Only this pair has its match length checked; the others are checked for coverage and for
    // equal elements. In {1, 2, 3} against {3, 2, 1}, for instance, three different single matches
    // are equally long.
    if (a == std::vector<uint64_t>{5, 6, 7, 8}) {
      EXPECT_EQ(same, 2u);  // the longest common part: 6, 8
    }
  }
}

TEST(PacketDiff, APacketAgainstItselfGivesNothing) {
  std::string p = packet(echoes(3));
  Compared r = diff(p, p);
  EXPECT_EQ(r.outcome, DiffOutcome::same);
  EXPECT_EQ(r.out, "");
}

// Twenty messages, one PATH address apart: nine bytes, one change.
TEST(PacketDiff, OnePathAddressIsOneChange) {
  std::vector<Message> a = echoes(20), b = echoes(20);
  // Index 11 is message 12, rebuilt with one more address in its PATH line.
  b[11] = echo(12, "280/1 280/2 280/3");
  Compared r = diff(packet(a), packet(b));
  EXPECT_EQ(r.outcome, DiffOutcome::differ);
  std::string pa = packet(a);
  // The PATH line reads the same in all twenty messages, so the search starts at "Subject 12" to
  // find the right one. The position found in A also holds for B, because the packets are
  // identical up to the end of the second address.
  size_t at = pa.find("\x01PATH: 280/1 280/2\r", pa.find("Subject 12"));
  EXPECT_EQ(r.out, "message.12.text: @@ -8,1 +8,1 @@ [A#12@" + std::to_string(at) + " B#12@" + std::to_string(at) +
                       "]\n-^APATH: 280/1 280/2\n+^APATH: 280/1 280/2 280/3\n");
}

struct ChangeCase {
  const char* name;
  std::vector<Message> b;
  std::string password;
  std::string expected;  // with offsets left out
};

TEST(PacketDiff, EachKindOfChangeGivesExactlyItsLine) {
  std::vector<Message> base = echoes(3);
  // Edits a copy of the base messages, so the cases stay independent. The index counts from 0 and
  // the report from 1: with(1, ...) is expected to give a "message.2" line.
  auto with = [&](int i, auto edit) {
    std::vector<Message> ms = base;
    edit(ms[static_cast<size_t>(i)]);
    return ms;
  };
  std::vector<Message> inserted = base;
  // The new message becomes number 2 and pushes the old 2 and 3 to 3 and 4. Expecting a single
  // "added" line checks that those two are still paired with their originals despite the new
  // numbers.
  inserted.insert(inserted.begin() + 1, echo(9));
  std::vector<Message> dropped = base;
  dropped.erase(dropped.begin() + 1);
  const std::vector<ChangeCase> cases = {
      {"password", base, "SECRET", "header.password: \"\" -> \"SECRET\"\n"},
      {"inserted message", inserted, "", "message.2: added \"Subject 9\" [B#2]\n"},
      {"dropped message", dropped, "", "message.2: removed \"Subject 2\" [A#2]\n"},
      {"subject", with(1, [](Message& m) { m.subject = "Other"; }), "",
       "message.2.subject: \"Subject 2\" -> \"Other\" [A#2 B#2]\n"},
      {"addressee", with(0, [](Message& m) { m.to = "All"; }), "", "message.1.to: \"Sysop\" -> \"All\" [A#1 B#1]\n"},
      {"attributes", with(2, [](Message& m) { m.attribute = 0x0101; }), "",
       "message.3.attributes: 0 -> MSGPRIVATE,MSGLOCAL [A#3 B#3]\n"},
      {"cost", with(2, [](Message& m) { m.cost = 5; }), "", "message.3.cost: 0 -> 5 [A#3 B#3]\n"},
      {"origin node", with(0, [](Message& m) { m.origNet = 5020; }), "", "message.1.orig: 100/1 -> 5020/1 [A#1 B#1]\n"},
      {"grunged date", with(0, [](Message& m) { m.date = "02 Jul 92"; }), "",
       "message.1.date: \"02 Jul 92  22:12:02\" -> \"02 Jul 92\" (grunged) [A#1 B#1]\n"},
      {"text line", with(1, [](Message& m) { m.text.replace(m.text.find("Line two."), 9, "Line 2\xE9"); }), "",
       "message.2.text: @@ -4,1 +4,1 @@ [A#2 B#2]\n-Line two.\n+Line 2\\xE9\n"},
  };
  for (const ChangeCase& c : cases) {
    // With offsets ignored the lines carry only message numbers such as [A#2 B#2], so the expected
    // text does not depend on byte positions.
    Compared r = diff(packet(base), packet(c.b, c.password), "offsets");
    EXPECT_EQ(r.out, c.expected) << c.name;
    EXPECT_EQ(r.outcome, DiffOutcome::differ) << c.name;
  }
}

// A forwarded copy: a new header, another SEEN-BY, a longer PATH and a Via line.
TEST(PacketDiff, AForwardedCopyIsEqualWithItsRoutingIgnored) {
  std::vector<Message> b = echoes(3);
  for (Message& m : b) {
    // 18 is the length of the text searched for, so the old line is replaced whole and the
    // carriage return after it stays.
    m.text.replace(m.text.find("SEEN-BY: 280/1 2 3"), 18, "SEEN-BY: 280/1 2 3 4 5");
    m.text += "\x01PATH: 280/5\r\x01Via 2:280/5 @20260101.000000 x\r";
  }
  std::string forwarded = packet(b, "PW");
  Compared plain = diff(packet(echoes(3)), forwarded);
  EXPECT_EQ(plain.outcome, DiffOutcome::differ);
  // The forwarded copy also gained the password "PW", which the list does not name: "header" has
  // to cover it for the outcome to be the same.
  Compared ignored = diff(packet(echoes(3)), forwarded, "header,seen-by,path,via");
  EXPECT_EQ(ignored.outcome, DiffOutcome::same) << ignored.out;
  EXPECT_EQ(ignored.out, "");
}

TEST(PacketDiff, IgnoreTakesKludgesByNameAndRefusesWhatIsNoName) {
  DiffIgnore ignore;
  // Words that are not built in are kept as kludge names and matched without regard to case: TZUTC
  // is found as "tzutc" and pid as "PID".
  EXPECT_FALSE(parse_diff_ignore("header.date,password,TZUTC,pid", ignore).has_value());
  EXPECT_TRUE(ignore.header_date);
  EXPECT_TRUE(ignore.password);
  EXPECT_TRUE(ignore.kludge("tzutc"));
  EXPECT_TRUE(ignore.kludge("PID"));
  EXPECT_FALSE(ignore.kludge("MSGID"));
  // A refusal hands back the offending word itself, here the empty one between the two commas. An
  // unknown word with a dot, as in the next check, is refused and not taken as a kludge name.
  EXPECT_EQ(parse_diff_ignore("seen-by,,path", ignore), std::optional<std::string>(""));
  EXPECT_EQ(parse_diff_ignore("header.bogus", ignore), std::optional<std::string>("header.bogus"));
}

TEST(PacketDiff, DamageIsAChangeLikeAnyOther) {
  std::string a = packet(echoes(2));
  std::string b = a;
  // Two bytes of garbage before the second message: the walk slides over them to reach it.
  b.insert(b.find("\x02\x00", b.find("Subject 1")), "\x07\x07");
  Compared r = diff(a, b, "offsets");
  EXPECT_EQ(r.outcome, DiffOutcome::differ);
  // The second message starts two bytes later in B but still pairs with its counterpart, so the
  // skipped bytes are the only change.
  EXPECT_EQ(r.out, "resync.1: added 2 bytes\n");
}

// Past the lines a comparison holds, a changed text is said as the range from its first change.
TEST(PacketDiff, ATextTooLongToHoldIsSaidAsARange) {
  Message a;
  a.text.clear();
  for (int i = 0; i < 20005; ++i) a.text += "line " + std::to_string(i) + "\r";
  Message b = a;
  b.text.replace(b.text.find("line 30\r"), 7, "LINE 30");
  Compared r = diff(packet({a}), packet({b}), "offsets");
  EXPECT_EQ(r.outcome, DiffOutcome::differ);
  EXPECT_EQ(r.out, "message.1.text: text differs from line 31 to 20005 [A#1 B#1]\n");
}

TEST(PacketDiff, JsonGivesOneObjectPerChangeWithBothIndexes) {
  std::vector<Message> b = echoes(2);
  b[1].subject = "Caf\xE9";
  Compared r = diff(packet(echoes(2)), packet(b), "", true);
  // This must be an ASSERT: the parse below takes size() - 1 to leave out the line feed, which
  // would wrap around on empty output.
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  rapidjson::Document change;
  change.Parse(r.out.data(), r.out.size() - 1);
  ASSERT_FALSE(change.HasParseError()) << r.out;
  EXPECT_STREQ(change["type"].GetString(), "change");
  EXPECT_STREQ(change["path"].GetString(), "message.2.subject");
  EXPECT_STREQ(change["change"].GetString(), "changed");
  EXPECT_EQ(change["index_a"].GetUint64(), 2u);
  EXPECT_EQ(change["index_b"].GetUint64(), 2u);
  // Everything ahead of the changed subject is the same in both packets, so the two offsets agree.
  EXPECT_EQ(change["offset_a"].GetUint64(), change["offset_b"].GetUint64());
  EXPECT_STREQ(change["a"].GetString(), "Subject 2");
  EXPECT_STREQ(change["b"].GetString(), "Caf\xCE\x98");  // CP437's 0xE9 is a Theta
}

}  // namespace

}  // namespace vornex
