// --salvage end to end: what is kept byte for byte, what is said, the new file and its refusals.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../archive/archive_fixture.h"
#include "build/salvage.h"
#include "damaged_packets.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

// Expected outputs here are joined from the same pieces as the inputs: a header, message bytes cut
// out on their own, and a terminator, with the damaged pieces dropped. The case table, the
// refusals and the bundle test run the vornex program in a temporary directory and compare stderr,
// exit status and the files left there. The seeded packets go through salvaged() instead, which
// drives the decoder and SalvageConsumer in memory with StringOutput and CountedNotes receiving
// the results. Those results are then written to disk so that one --check run can judge them
// together.
PacketBuilder sound_header() {
  PacketBuilder b;
  b.two_plus().origZone(2).destZone(2).qOrigZone(2).qDestZone(2).origNet(100).origNode(1).destNet(200).destNode(2);
  return b.year(2026).month(11).header16(8, 20).header16(10, 15).header16(12, 42).header16(14, 7);
}

// The number stands in both subject and text, so a dropped or swapped message changes the bytes
// compared. With a one-digit number the text is 19 bytes long, a length the to_without_nul case
// counts on.
Message numbered(int n) {
  Message m;
  m.subject = "Message " + std::to_string(n);
  m.text = "Text of message " + std::to_string(n) + ".\r";
  return m;
}

// The builder puts its 58-byte header first and end() is not called, so cutting 58 bytes leaves
// one message with no terminator, ready to be joined to others.
std::string message_bytes(const Message& m) {
  std::string with = PacketBuilder().message(m).bytes();
  return with.substr(58);
}

struct SalvageCase {
  const char* name;
  std::string input;
  std::string output;  // empty: none written
  std::string err;     // with IN for the input's name, OUT for the output's
  // 0 whenever a new packet is written, even if messages were left out of it; 4 when the input has
  // no usable packet header and nothing is written.
  int status;
};

std::vector<SalvageCase> salvage_cases() {
  const std::string header = sound_header().bytes();
  const std::string m1 = message_bytes(numbered(1)), m2 = message_bytes(numbered(2)), m3 = message_bytes(numbered(3));
  Message grunged = numbered(2);
  // One space before the time instead of two makes the date 18 characters long, one short of the
  // 19 the decoder wants.
  grunged.date = "02 Jul 92 22:12:02";
  // Read as fields, this message takes 94 bytes: 14 of fixed header, 20 of date, 36 of the
  // addressee, then the 4 left-over T's and their NUL as the sender, the real sender's 9 bytes as
  // the subject and the real subject's 10 as the text. The real text's 19 bytes are then skipped.
  // Its NUL and the two of the terminator make three: two end the packet and the third stays as
  // padding.
  Message unterminated_to = numbered(2);
  unterminated_to.to = std::string(40, 'T');
  // The length is given because a string built from the literal alone would stop at its first NUL
  // and be empty.
  const std::string end("\0\0", 2);
  // NUL and 0x1A bytes alone after the terminator are kept. With "junk" behind them the whole
  // trailer goes, padding included, hence the 8 bytes in garbage_trailer.
  const std::string padding = std::string("\0\x1a\x1a\0", 4);
  // A whole packet of its own, header to terminator, so that the note names an appended packet
  // rather than plain trailing bytes.
  const std::string appended = sound_header().message(numbered(9)).end().bytes();
  // Message 2 starts at 58 + m1.size(), and later offsets add the size of what was left out before
  // them. Offsets refer to the input, not to the shorter output.
  return {
      {"sound_packet_padded", header + m1 + m2 + end + padding, header + m1 + m2 + end + padding, "", 0},
      {"grunged_date",
       header + m1 + message_bytes(grunged) + m3 + end, header + m1 + m3 + end,
       "vornex: IN:" + std::to_string(58 + m1.size()) + ": message 2 left out (" +
           std::to_string(message_bytes(grunged).size()) + " bytes): its date is 18 characters long, not 19\n"
           "vornex: OUT: 2 of 3 messages salvaged\n",
       0},
      // The decoder reads on after the addressee's 36 bytes; a text ends at the next NUL, bytes
      // slide by to a terminator, and what follows it is NUL padding, which stays.
      {"to_without_nul",
       header + m1 + message_bytes(unterminated_to) + end, header + m1 + end + std::string(1, '\0'),
       "vornex: IN:" + std::to_string(58 + m1.size()) + ": message 2 left out (94 bytes): its to has no NUL within "
           "its 36 bytes\nvornex: IN:" + std::to_string(58 + m1.size() + 94) + ": 19 bytes between messages left out\n"
           "vornex: OUT: 1 of 2 messages salvaged\n",
       0},
      {"bytes_between_messages", header + m1 + "\x07\x01\x05" + m2 + end, header + m1 + m2 + end,
       "vornex: IN:" + std::to_string(58 + m1.size()) + ": 3 bytes between messages left out\n"
       "vornex: OUT: 2 of 2 messages salvaged\n",
       0},
      {"text_cut_by_the_end", header + m1 + m2.substr(0, m2.size() - 5), header + m1 + end,
       "vornex: IN:" + std::to_string(58 + m1.size()) + ": message 2 left out (" + std::to_string(m2.size() - 5) +
           " bytes): its text is cut off by the end of the file, with no NUL\n"
           "vornex: IN:" + std::to_string(58 + m1.size() + m2.size() - 5) + ": no terminator: one is added\n"
           "vornex: OUT: 1 of 2 messages salvaged\n",
       0},
      {"header_cut_by_the_end", header + m1 + m2.substr(0, 9), header + m1 + end,
       "vornex: IN:" + std::to_string(58 + m1.size()) + ": message 2 left out (9 bytes): its header is cut off by the "
           "end of the file\nvornex: IN:" + std::to_string(58 + m1.size() + 9) + ": no terminator: one is added\n"
           "vornex: OUT: 1 of 2 messages salvaged\n",
       0},
      {"one_stray_byte_at_the_end", header + m1 + "x", header + m1 + end,
       "vornex: IN:" + std::to_string(58 + m1.size()) + ": no terminator: one is added\n"
       "vornex: IN:" + std::to_string(58 + m1.size()) + ": 1 byte at the end, too few for an item, left out\n"
       "vornex: OUT: 1 of 1 messages salvaged\n",
       0},
      {"garbage_trailer", header + m1 + end + padding + "junk", header + m1 + end,
       "vornex: IN:" + std::to_string(58 + m1.size() + 2) + ": 8 bytes after the terminator left out\n"
       "vornex: OUT: 1 of 1 messages salvaged\n",
       0},
      {"appended_packet", header + m1 + end + appended, header + m1 + end,
       "vornex: IN:" + std::to_string(58 + m1.size() + 2) + ": an appended packet of " + std::to_string(appended.size()) +
           " bytes after the terminator left out\nvornex: OUT: 1 of 1 messages salvaged\n",
       0},
      {"short_file", std::string(20, 'x'), "",
       "vornex: IN: only 20 bytes, fewer than a packet header's 58: nothing to salvage\n", 4},
      {"not_a_packet", PacketBuilder().packetType(1).end().bytes(), "",
       "vornex: IN: packet type 1, not 2: nothing to salvage\n", 4},
  };
}

// The colon belongs to the placeholder, so "IN:130" becomes "IN.PKT:130" while other text stays as
// it is.
std::string with_names(std::string text, const std::string& in, const std::string& out) {
  for (auto [word, name] : {std::pair{std::string("IN:"), in + ":"}, std::pair{std::string("OUT:"), out + ":"}}) {
    // The search goes on behind the inserted name, so a name that itself held the placeholder
    // would not be replaced again without end.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + name.size())) {
      text.replace(at, word.size(), name);
    }
  }
  return text;
}

TEST(Salvage, KeepsSoundMessagesByteForByteAndSaysWhatItLeftOut) {
  for (const SalvageCase& c : salvage_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, since the listings below must show only this case's files.
    TempDir dir;
    dir.write("IN.PKT", c.input);
    RunResult r = run_vornex(dir.path(), {"--salvage", "IN.PKT", "--output", "OUT.PKT"});
    EXPECT_EQ(r.err, with_names(c.err, "IN.PKT", "OUT.PKT"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    if (c.output.empty()) {
      // A refused input must not leave even an empty or partial output behind.
      EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"IN.PKT"});
      continue;
    }
    EXPECT_EQ(read_file(dir / "OUT.PKT"), c.output);
    // Matching the expected bytes is not enough: the program's own check must also accept the
    // packet.
    RunResult check = run_vornex(dir.path(), {"--check", "OUT.PKT"});
    EXPECT_EQ(check.status, 0) << check.out;
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"IN.PKT", "OUT.PKT"}));
  }
}

class StringOutput final : public vornex::SalvageOutput {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  uint64_t size() const override { return text.size(); }
  // Only meant for a size up to the current one: resize would grow the string with NULs if given
  // more.
  void cut_back(uint64_t size) override { text.resize(size); }
  std::string text;
};

// Drops the notes' content, as the seeded test only asks whether anything was said at all.
class CountedNotes final : public vornex::SalvageNotes {
 public:
  void on_note(const vornex::SalvageNote&) override { ++count; }
  size_t count = 0;
};

// The salvage walk in memory, as the run drives it; nothing when there is no header.
std::optional<std::string> salvaged(const std::string& packet, size_t& notes) {
  StringOutput out;
  CountedNotes counted;
  vornex::SalvageConsumer salvage(out, counted);
  vornex::MemorySource source(packet.data(), packet.size());
  vornex::ByteReader reader(source);
  vornex::DecodeOptions options;
  options.scan_trailer = true;
  vornex::decode_packet(reader, salvage, options);
  // Set before the header test, so the caller gets the count even when no packet comes back.
  notes = counted.count;
  // Nothing returned means no header was found, which an empty string could not tell apart from an
  // empty output.
  if (!salvage.has_header()) return std::nullopt;
  return out.text;
}

TEST(Salvage, EverySeededDamagedPacketSalvagesToOneThatChecksWithoutError) {
  TempDir dir;
  size_t count = 0;
  for (const NamedPacket& p : damaged_packets()) {
    SCOPED_TRACE(p.name);
    size_t notes = 0;
    std::optional<std::string> out = salvaged(p.bytes, notes);
    if (!out) continue;
    // Each name must be unique, or one file would replace another and the number of files checked
    // below would fall short of count.
    dir.write(p.name + ".PKT", *out);
    ++count;
    // What salvage makes is sound already: salvaged again, it comes back byte for byte, silently.
    size_t again_notes = 0;
    EXPECT_EQ(salvaged(*out, again_notes), *out);
    EXPECT_EQ(again_notes, 0u);
    // Silence is a promise too: if no note was given, the output must equal the input, so no
    // change goes unreported.
    if (notes == 0) {
      EXPECT_EQ(*out, p.bytes);
    }
  }
  // Guards against a run that passes only because nearly all packets were skipped for want of a
  // header.
  EXPECT_GT(count, 100u);
  RunResult check = run_vornex(dir.path(), {"--check", "."});
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);
  // Only errors are ruled out; warnings may remain, since salvage copies sound messages unchanged.
  EXPECT_EQ(check.out.find(": error: "), std::string::npos) << check.out.substr(0, 2000);
  EXPECT_NE(check.out.find(" in " + std::to_string(count) + " files"), std::string::npos) << check.out.substr(check.out.size() - 200);
}

TEST(Salvage, RealPacketsComeBackByteForByte) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  TempDir dir;
  for (const std::string& name : file_names(corpus + "/real")) {
    SCOPED_TRACE(name);
    RunResult r = run_vornex(dir.path(), {"--salvage", corpus + "/real/" + name, "--output", name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / name), read_file(corpus + "/real/" + name));
  }
}

TEST(Salvage, NeverWritesOverAFileNorInPlaceNorWithoutOutput) {
  TempDir dir;
  const std::string packet = sound_header().message(numbered(1)).end().bytes();
  dir.write("IN.PKT", packet);
  dir.write("TAKEN.PKT", "keep me");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // 1 when the output cannot be created, 2 for a wrong use of the options, 5 when the input
    // cannot be read.
    int status;
  } cases[] = {
      {{"--salvage", "IN.PKT", "--output", "IN.PKT"}, "vornex: IN.PKT: exists; --salvage writes only a new file\n", 1},
      {{"--salvage", "IN.PKT", "--output=TAKEN.PKT"}, "vornex: TAKEN.PKT: exists; --salvage writes only a new file\n", 1},
      {{"--salvage", "IN.PKT"}, "vornex: option '--salvage' needs --output FILE: it never writes in place (try 'vornex --help')\n", 2},
      {{"--salvage", "IN.PKT", "B.PKT", "--output", "N"}, "vornex: option '--salvage' takes one packet (try 'vornex --help')\n", 2},
      {{"--salvage", "IN.PKT", "--output"}, "vornex: option '--output' needs a value (try 'vornex --help')\n", 2},
      {{"--salvage", "--json", "IN.PKT", "--output", "N"},
       "vornex: options '--salvage' and '--json' cannot be used together (try 'vornex --help')\n", 2},
      {{"--salvage", "MISSING.PKT", "--output", "N"}, "vornex: MISSING.PKT: No such file or directory\n", 5},
      {{"--salvage", "M*.PKT", "--output", "N"}, "vornex: M*.PKT: No such file or directory\n", 5},
      {{"--salvage", ".", "--output", "N"}, "vornex: .: Is a directory\n", 5},
      {{"--salvage", "IN.PKT", "--output", "no/such/dir/N"}, "vornex: no/such/dir/N: cannot write: No such file or directory\n", 1},
  };
  // The cases share one directory, so a file made by any of them, such as N, would show in the
  // last listing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = run_vornex(dir.path(), c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_EQ(read_file(dir / "IN.PKT"), packet);
  EXPECT_EQ(read_file(dir / "TAKEN.PKT"), "keep me");
  EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"IN.PKT", "TAKEN.PKT"}));
}

TEST(Salvage, ABundleMemberComesOutAsAPlainPacket) {
  TempDir dir;
  const std::string header = sound_header().bytes();
  const std::string sound = header + message_bytes(numbered(1)) + std::string("\0\0", 2);
  // The members differ only in B.PKT's four extra bytes, so a note on stderr tells which of them
  // was read.
  dir.write("MAIL.SU0", write_archive(WriteFormat::zip, {{"A.PKT", sound}, {"B.PKT", sound + "junk"}}));
  RunResult r = run_vornex(dir.path(), {"--salvage", "MAIL.SU0:B.PKT", "--output", "B.PKT"});
  EXPECT_EQ(r.status, 0);
  // The offset counts from the start of the member, not of the archive.
  EXPECT_EQ(r.err, "vornex: MAIL.SU0:B.PKT:" + std::to_string(sound.size()) +
                       ": 4 bytes after the terminator left out\nvornex: B.PKT: 1 of 1 messages salvaged\n");
  EXPECT_EQ(read_file(dir / "B.PKT"), sound);

  // A member's name matches as a file's does: the first match is salvaged, as a name given
  // in other letters' case or as a pattern finds a file.
  r = run_vornex(dir.path(), {"--salvage", "MAIL.SU0:?.pkt", "--output", "A.PKT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "A.PKT"), sound);
  r = run_vornex(dir.path(), {"--salvage", "MAIL.SU0:b.pkt", "--output", "B2.PKT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "B2.PKT"), sound);
  ::unlink((dir / "A.PKT").c_str());
  ::unlink((dir / "B2.PKT").c_str());

  r = run_vornex(dir.path(), {"--salvage", "MAIL.SU0:C.PKT", "--output", "C.PKT"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "vornex: MAIL.SU0:C.PKT: no such member in the archive\n");
  r = run_vornex(dir.path(), {"--salvage", "MAIL.SU0", "--output", "C.PKT"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "vornex: MAIL.SU0: is a mail bundle: name the packet in it as BUNDLE:MEMBER\n");
  // A.PKT and B2.PKT were removed above, so this listing proves that the two failed runs created
  // no C.PKT.
  EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"B.PKT", "MAIL.SU0"}));
}

}  // namespace

}  // namespace vornex
