// The decoder alone: the events and offsets of built packets, verdicts, and the reader beneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <vornex/packet_decoder.h>

#include "packet_builder.h"
#include "damaged_packets.h"

namespace vornex {

namespace {

using namespace vornex;

// The enumerator's number is the index, so the names must stand in the order of StringField's
// values; a fifth field would need a fifth name here. The expected lines in the tests start with
// these words.
const char* field_name(StringField f) {
  static const char* const names[] = {"date", "to", "from", "subj"};
  return names[static_cast<int>(f)];
}

// There is no default case; a value outside the three enumerators falls through to the final "?",
// so the log line still gets written.
const char* problem_name(StringProblem p) {
  switch (p) {
    case StringProblem::none: return "ok";
    case StringProblem::unterminated: return "unterminated";
    case StringProblem::wrong_length: return "wrong_length";
  }
  return "?";
}

// Writes every event as one line; answers the n-th event with a scripted verdict.
class EventLog : public PacketConsumer {
 public:
  // The size of this list doubles as the number of the next event, which is how log() finds the
  // scripted verdict.
  std::vector<std::string> lines;
  std::map<size_t, Verdict> verdicts;  // by event number, from 0

  Verdict on_header(const HeaderEvent& e) override {
    return log("header@" + at(e.offset) + " variant " + std::to_string(static_cast<int>(e.info.variant)));
  }
  Verdict on_message_start(const MessageStartEvent& e) override {
    return log("start@" + at(e.offset) + " #" + std::to_string(e.index));
  }
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    return log("msg@" + at(e.offset) + " #" + std::to_string(e.index) + " " + std::to_string(e.orig_net) + "/" +
               std::to_string(e.orig_node) + ">" + std::to_string(e.dest_net) + "/" + std::to_string(e.dest_node) +
               " attr " + std::to_string(e.attribute) + " cost " + std::to_string(e.cost));
  }
  // The mark "grunged" comes from accepted and the word after it from problem, so a log line shows
  // both even if the two should disagree.
  Verdict on_string(const StringFieldEvent& e) override {
    return log(std::string(field_name(e.field)) + "@" + at(e.offset) + " '" + std::string(e.bytes) + "' " +
               (e.accepted ? "" : "grunged ") + problem_name(e.problem) + " next " + at(e.next_offset));
  }
  // The flags are appended in a fixed order, last, nul, skipped, and expected lines must spell
  // them in that order. The length counts the bytes of the chunk without the NUL.
  Verdict on_text(const TextChunkEvent& e) override {
    return log("text@" + at(e.offset) + " #" + std::to_string(e.index) + " len " + std::to_string(e.bytes.size()) +
               (e.last ? " last" : "") + (e.terminated ? " nul" : "") + (e.skipped ? " skipped" : ""));
  }
  Verdict on_resync(const ResyncEvent& e) override {
    // Four hex digits and the closing NUL fit with room to spare. The padding to four digits makes
    // the word 7 print as 0007.
    char w[8];
    std::snprintf(w, sizeof w, "%04x", e.word);
    return log("resync@" + at(e.offset) + " " + w);
  }
  // Returns nothing, so a verdict scripted for this event's number is looked up by log() and
  // dropped. The event still takes a number, as does the end event.
  void on_trailer(const TrailerEvent& e) override {
    log("trailer@" + at(e.offset) + " len " + std::to_string(e.length) + (e.padding_only ? " padding" : ""));
  }
  void on_end(const PacketEndEvent& e) override {
    log("end@" + at(e.offset) + " " + ending_name(e.how) + " msgs " + std::to_string(e.messages) + " next " +
        at(e.next_offset));
  }

 private:
  static std::string at(uint64_t offset) { return std::to_string(offset); }
  // Looks the verdict up before the line is pushed, while lines.size() is still this event's own
  // number; the other way round the numbers would start from 1. An event without a scripted
  // verdict is answered with go_on.
  Verdict log(std::string line) {
    auto it = verdicts.find(lines.size());
    lines.push_back(std::move(line));
    return it != verdicts.end() ? it->second : Verdict::go_on;
  }
};

// Decodes the bytes from memory with a fresh log and returns its lines. Verdicts are keyed by
// event number, and options default to a plain walk.
std::vector<std::string> events_of(const std::string& bytes, std::map<size_t, Verdict> verdicts = {},
                                   DecodeOptions options = {}) {
  MemorySource source(bytes.data(), bytes.size());
  ByteReader reader(source);
  EventLog log;
  log.verdicts = std::move(verdicts);
  Ending e = decode_packet(reader, log, options);
  // The ending returned by decode_packet() must be the one named in the last event. back() needs
  // at least one line, so this relies on the end event being reported even for an empty packet.
  EXPECT_TRUE(log.lines.back().find(ending_name(e)) != std::string::npos) << log.lines.back();
  return log.lines;
}

using Lines = std::vector<std::string>;

// The default message's fields: header 58, type word and fixed part 14, then the strings.
const Lines ONE_MESSAGE = {
    "header@0 variant 3",
    "start@58 #1",
    "msg@58 #1 100/1>200/2 attr 0 cost 0",
    "date@72 '02 Jul 92  22:12:02' ok next 92",
    "to@92 'Sysop' ok next 98",
    "from@98 'Joe User' ok next 107",
    "subj@107 'Hello' ok next 113",
    "text@113 #0 len 10 last nul",
};

// Takes the head by value, so the shared ONE_MESSAGE stays as it is while the copy grows.
Lines with(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Packet header and one message's type word and fixed part, 58 + 14 = 72 bytes, with no strings
// yet. Tests append their own strings, which is why their date is at offset 72.
std::string head_only() { return PacketBuilder().message_head(Message{}).bytes(); }
// Joins the four strings with their NULs and leaves the text to the caller. The NULs are added by
// count, and the last literal is given its length 15 (8 + 1 + 5 + 1), because building from a
// plain literal would stop at the first NUL.
std::string strings(const std::string& date, const std::string& to = "Sysop") {
  return date + std::string(1, '\0') + to + std::string(1, '\0') + std::string("Joe User\0Hello\0", 15);
}

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// hold just letters, digits and underscores.
struct DecodeCase {
  const char* name;
  std::string bytes;
  Lines expected;
};

class DecoderEvents : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecoderEvents, InFileOrderWithTheirOffsets) {
  EXPECT_EQ(events_of(GetParam().bytes), GetParam().expected);
}

const std::string LONG8192 = std::string(8192, 'x');

// Offsets add up from the widths: in one_message the date takes 20 bytes, the names 6 and 9, the
// subject 6, so the text is at 113; its 10 bytes and NUL lead to 124, and the two-byte terminator
// to 126. A message counts in msgs once its fixed part has been read: cut there it gives 0, cut in
// the date 1. A full chunk is not marked last, even with the NUL right behind it; an empty chunk
// then carries the NUL. Running out after a full chunk is premature_end, after a shorter one
// unexpected_end.
INSTANTIATE_TEST_SUITE_P(
    Packets, DecoderEvents,
    ::testing::Values(
        DecodeCase{"terminator_alone", PacketBuilder().end().bytes(),
                   {"header@0 variant 3", "end@58 terminator msgs 0 next 60"}},
        DecodeCase{"one_message", PacketBuilder().message(Message{}).end().bytes(),
                   with(ONE_MESSAGE, {"end@124 terminator msgs 1 next 126"})},
        DecodeCase{"short_file", std::string(10, '\0'), {"end@0 short_file msgs 0 next 10"}},
        DecodeCase{"empty_file", "", {"end@0 short_file msgs 0 next 0"}},
        DecodeCase{"not_type_2", PacketBuilder().packetType(1).end().bytes(), {"end@0 not_a_packet msgs 0 next 0"}},
        DecodeCase{"nothing_after_header", PacketBuilder().bytes(),
                   {"header@0 variant 3", "end@58 unexpected_end msgs 0 next 58"}},
        DecodeCase{"one_byte_where_a_type_word_starts", PacketBuilder().raw(std::string(1, '\0')).bytes(),
                   {"header@0 variant 3", "end@58 unexpected_end msgs 0 next 58"}},
        // 01 02 00: the word 0x0201 is rejected and a message starts one byte on.
        DecodeCase{"resync_one_byte_on", PacketBuilder().raw("\x01").message(Message{}).end().bytes(),
                   {"header@0 variant 3", "resync@58 0201", "start@59 #1", "msg@59 #1 100/1>200/2 attr 0 cost 0",
                    "date@73 '02 Jul 92  22:12:02' ok next 93", "to@93 'Sysop' ok next 99",
                    "from@99 'Joe User' ok next 108", "subj@108 'Hello' ok next 114",
                    "text@114 #0 len 10 last nul", "end@125 terminator msgs 1 next 127"}},
        DecodeCase{"resync_run_ends_at_the_first_zero_word",
                   PacketBuilder().raw(std::string("\x09\x08\x07\x00\x00", 5)).message(Message{}).bytes(),
                   {"header@0 variant 3", "resync@58 0809", "resync@59 0708", "resync@60 0007",
                    "end@61 terminator msgs 0 next 63"}},
        DecodeCase{"fixed_part_cut", head_only().substr(0, 58 + 2 + 11),
                   {"header@0 variant 3", "start@58 #1", "end@60 incomplete_header msgs 0 next 71"}},
        DecodeCase{"date_cut_short", head_only() + "02 Jul 92",
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "end@72 incomplete_header msgs 1 next 81"}},
        // The date is looked at whole: 20 bytes are needed even when a NUL comes early.
        DecodeCase{"short_date_needs_twenty_bytes", head_only() + std::string("02 Jul\0x", 8),
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "end@72 incomplete_header msgs 1 next 80"}},
        // A date of 18: grunged; the addressee is read from the byte after its NUL, re-reading one.
        DecodeCase{"date_of_eighteen", head_only() + strings("02 Jul 92  22:12:0") + std::string(1, '\0'),
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "date@72 '02 Jul 92  22:12:0' grunged wrong_length next 91", "to@91 'Sysop' ok next 97",
                    "from@97 'Joe User' ok next 106", "subj@106 'Hello' ok next 112", "text@112 #0 len 0 last nul",
                    "end@113 unexpected_end msgs 1 next 113"}},
        DecodeCase{"date_of_twenty", head_only() + strings("02 Jul 92  22:12:02Z") + std::string(1, '\0'),
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "date@72 '02 Jul 92  22:12:02' grunged unterminated next 92", "to@92 '' ok next 93",
                    "from@93 'Sysop' ok next 99", "subj@99 'Joe User' ok next 108", "text@108 #0 len 5 last nul",
                    "end@114 unexpected_end msgs 1 next 114"}},
        DecodeCase{"addressee_of_36_without_nul",
                   head_only() + strings("02 Jul 92  22:12:02", std::string(36, 'T')) + std::string(2, '\0'),
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "date@72 '02 Jul 92  22:12:02' ok next 92",
                    "to@92 '" + std::string(35, 'T') + "' grunged unterminated next 128", "from@128 '' ok next 129",
                    "subj@129 'Joe User' ok next 138", "text@138 #0 len 5 last nul",
                    "end@144 terminator msgs 1 next 146"}},
        // Cut by the end inside the addressee: shown as far as it goes; the next field is looked
        // for one past the end.
        DecodeCase{"addressee_cut_by_the_end", head_only() + std::string("02 Jul 92  22:12:02\0Sys", 23),
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "date@72 '02 Jul 92  22:12:02' ok next 92", "to@92 'Sys' grunged unterminated next 96",
                    "end@95 incomplete_header msgs 1 next 95"}},
        DecodeCase{"nothing_after_the_subject", head_only() + strings("02 Jul 92  22:12:02"),
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "date@72 '02 Jul 92  22:12:02' ok next 92", "to@92 'Sysop' ok next 98",
                    "from@98 'Joe User' ok next 107", "subj@107 'Hello' ok next 113",
                    "end@113 no_text msgs 1 next 113"}},
        DecodeCase{"text_of_exactly_one_chunk", head_only() + strings("02 Jul 92  22:12:02") + LONG8192 +
                                                    std::string(3, '\0'),
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "date@72 '02 Jul 92  22:12:02' ok next 92", "to@92 'Sysop' ok next 98",
                    "from@98 'Joe User' ok next 107", "subj@107 'Hello' ok next 113", "text@113 #0 len 8192",
                    "text@8305 #1 len 0 last nul", "end@8306 terminator msgs 1 next 8308"}},
        DecodeCase{"full_chunk_then_the_end", head_only() + strings("02 Jul 92  22:12:02") + LONG8192,
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "date@72 '02 Jul 92  22:12:02' ok next 92", "to@92 'Sysop' ok next 98",
                    "from@98 'Joe User' ok next 107", "subj@107 'Hello' ok next 113", "text@113 #0 len 8192",
                    "end@8305 premature_end msgs 1 next 8305"}},
        DecodeCase{"text_cut_by_the_end", head_only() + strings("02 Jul 92  22:12:02") + "no nul here",
                   {"header@0 variant 3", "start@58 #1", "msg@58 #1 100/1>200/2 attr 0 cost 0",
                    "date@72 '02 Jul 92  22:12:02' ok next 92", "to@92 'Sysop' ok next 98",
                    "from@98 'Joe User' ok next 107", "subj@107 'Hello' ok next 113", "text@113 #0 len 11 last",
                    "end@124 unexpected_end msgs 1 next 124"}}),
    [](const ::testing::TestParamInfo<DecodeCase>& c) { return std::string(c.param.name); });

TEST(DecoderVerdicts, SkipTextMarksTheLaterChunksAndTheWalkGoesOn) {
  Message m;
  // Two full chunks and a short third. The text runs from 113 for 16389 bytes, its NUL is at
  // 16502, and the second message starts at 16503.
  m.text = std::string(2 * 8192 + 5, 'y');
  // Events 0 to 6 are the header, the start, the fixed part and the four strings, so number 7 is
  // the first text chunk.
  Lines lines = events_of(PacketBuilder().message(m).message(Message{}).end().bytes(), {{7, Verdict::skip_text}});
  // Asserted rather than expected, because the lines below index up to 10.
  ASSERT_GE(lines.size(), 11u);
  // The first chunk carries no skipped mark: the verdict is the answer to this very event and can
  // affect just the chunks after it.
  EXPECT_EQ(lines[7], "text@113 #0 len 8192");
  EXPECT_EQ(lines[8], "text@8305 #1 len 8192 skipped");
  EXPECT_EQ(lines[9], "text@16497 #2 len 5 last nul skipped");
  EXPECT_EQ(lines[10], "start@16503 #2");
  // The second message takes 14 + 20 + 6 + 9 + 6 + 11 = 66 bytes, from 16503 to the terminator at
  // 16569. Its position shows that skipped text is still walked through to its NUL.
  EXPECT_EQ(lines.back(), "end@16569 terminator msgs 2 next 16571");
}

TEST(DecoderVerdicts, AbandonAndEndRunStopAtTheEventAnswered) {
  // The stray 05 pairs with the 02 of the type word behind it and reads as 0x0205. That adds a
  // resync event, so later events are numbered one higher than in a packet without it.
  std::string packet = PacketBuilder().raw("\x05").message(Message{}).message(Message{}).end().bytes();
  // Event 5 is the addressee. The end is reported at that event's own offset, 93, and the message
  // counts because its fixed part had been seen.
  EXPECT_EQ(events_of(packet, {{5, Verdict::abandon_packet}}),
            (Lines{"header@0 variant 3", "resync@58 0205", "start@59 #1", "msg@59 #1 100/1>200/2 attr 0 cost 0",
                   "date@73 '02 Jul 92  22:12:02' ok next 93", "to@93 'Sysop' ok next 99",
                   "end@93 abandoned msgs 1 next 93"}));
  EXPECT_EQ(events_of(packet, {{1, Verdict::end_run}}),
            (Lines{"header@0 variant 3", "resync@58 0205", "end@58 ended_run msgs 0 next 58"}));
  // Stopping at the header gives an end at offset 0, yet next is 58: the header has already been
  // consumed by then.
  EXPECT_EQ(events_of(packet, {{0, Verdict::abandon_packet}}),
            (Lines{"header@0 variant 3", "end@0 abandoned msgs 0 next 58"}));
}

TEST(DecoderTrailer, BytesAfterTheTerminatorOnlyWhenAsked) {
  // The terminator ends at 60; 18 zero bytes and one 0x1a follow, 19 bytes up to offset 79.
  std::string padded = PacketBuilder().end().bytes() + std::string(18, '\0') + "\x1a";
  // Without scan_trailer the walk stops right behind the terminator, and the bytes after it show
  // up neither as an event nor in next.
  EXPECT_EQ(events_of(padded).back(), "end@58 terminator msgs 0 next 60");
  DecodeOptions scan;
  scan.scan_trailer = true;
  // The trailer event comes before the end event although its offset is the higher one: the end
  // keeps the terminator's offset, 58, while its next moves past the trailer to 79.
  EXPECT_EQ(events_of(padded, {}, scan),
            (Lines{"header@0 variant 3", "trailer@60 len 19 padding", "end@58 terminator msgs 0 next 79"}));
  // One byte that is neither zero nor 0x1a takes the padding mark away from the whole trailer.
  EXPECT_EQ(events_of(padded + "x", {}, scan)[1], "trailer@60 len 20");
  // With nothing after the terminator there is no trailer event even when asked for, which leaves
  // the header and the end.
  EXPECT_EQ(events_of(PacketBuilder().end().bytes(), {}, scan).size(), 2u);
}

// The header event carries the raw bytes and the variant's reading of them.
class HeaderInfo : public PacketConsumer {
 public:
  PacketInfo info{};
  std::string lookahead;
  // Password and domain are copied into strings of the test's own, so the checks made after
  // decode_packet() returns do not depend on the event.
  Verdict on_header(const HeaderEvent& e) override {
    info = e.info;
    password = std::string(e.info.password);
    domain = std::string(e.info.orig.domain);
    EXPECT_EQ(e.raw.packetType(), 2);
    return Verdict::go_on;
  }
  // Copies the look-ahead and stops the walk here, before a string event is sent; hence the ending
  // abandoned in the test below.
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    lookahead = std::string(e.lookahead);
    return Verdict::abandon_packet;
  }
  std::string password, domain;
};

// The two capability words hold the same bits with their bytes swapped, 0x0001 and 0x0100. With a
// point set and the origin net at 0xFFFF, the real net is taken from auxNet, so 280 is expected.
TEST(DecoderHeader, PointFromAnFsc0048HeaderAndTheLookAhead) {
  std::string packet = PacketBuilder()
                           .capWord(0x0001)
                           .capValid(0x0100)
                           .origNet(0xFFFF)
                           .auxNet(280)
                           .origNode(1)
                           .origPoint(5)
                           .origZone(2)
                           .revisionMajor(2)
                           .revisionMinor(50)
                           .password("PASSWORD")
                           .message(Message{})
                           .end()
                           .bytes();
  MemorySource source(packet.data(), packet.size());
  ByteReader reader(source);
  HeaderInfo h;
  EXPECT_EQ(decode_packet(reader, h), Ending::abandoned);
  EXPECT_EQ(h.info.variant, Variant::fsc0048);
  EXPECT_EQ(h.info.orig.zone, 2);
  EXPECT_EQ(h.info.orig.net, 280);
  EXPECT_EQ(h.info.orig.node, 1);
  EXPECT_EQ(h.info.orig.point, 5);
  // The minor number is the high byte and the major the low one: 50 * 256 + 2 = 12802.
  EXPECT_EQ(h.info.revision, 12802);
  EXPECT_EQ(h.password, "PASSWORD");
  EXPECT_EQ(h.domain, "");
  // The look-ahead starts behind the 14 bytes at 58, hence 72. This packet is short enough for it
  // to reach the very end, terminator included.
  EXPECT_EQ(h.lookahead, packet.substr(72));
}

TEST(DecoderStrings, RawBytesKeepWhatTheShownStringDrops) {
  // Fills all 36 bytes of the field without a NUL. The shown string would stop after 35, so the
  // closing Z tells the raw bytes from the shown ones.
  std::string to = std::string(35, 'T') + "Z";
  std::string packet = head_only() + strings("02 Jul 92  22:12:0", to) + std::string(2, '\0');
  // Overrides on_string alone; the other events get the base class's answers, which must let the
  // walk reach all four strings.
  class Raw : public PacketConsumer {
   public:
    std::vector<std::string> raw;
    Verdict on_string(const StringFieldEvent& e) override {
      raw.emplace_back(e.raw);
      return Verdict::go_on;
    }
  } r;
  MemorySource source(packet.data(), packet.size());
  ByteReader reader(source);
  decode_packet(reader, r);
  ASSERT_EQ(r.raw.size(), 4u);
  EXPECT_EQ(r.raw[0], std::string("02 Jul 92  22:12:0\0", 19));  // a short date: the string and its NUL
  EXPECT_EQ(r.raw[1], to);                                       // no NUL: the whole width, Z included
  // The addressee used up its 36 bytes, so the sender starts on the NUL that strings() put behind
  // it: an empty string whose raw bytes are that single NUL.
  EXPECT_EQ(r.raw[2], std::string("\0", 1));
}

// The length of a string as the walk reads it, for every field, every amount the packet still
// holds and a NUL at every place (or none), against the rule read byte by byte.
TEST(DecoderStrings, FieldLengthIsTheRuleAtEveryPlaceOfTheNul) {
  for (StringField field : {StringField::date, StringField::to, StringField::from, StringField::subject}) {
    const size_t width = STRING_FIELD_WIDTH[static_cast<size_t>(field)];
    // Going 20 past the width covers packets that hold more than the field, where the extra bytes
    // must not count.
    for (size_t held = 0; held <= width + 20; ++held) {
      // nul == held stands for no NUL at all, and is the one pass in which the string is left as
      // it is.
      for (size_t nul = 0; nul <= held; ++nul) {
        std::string bytes(held, 'x');
        if (nul < held) bytes[nul] = '\0';
        size_t want = 0;
        while (want < std::min(held, width) && bytes[want] != '\0') ++want;
        // The last byte of a field is not shown even when it is no NUL. For the date, width 20,
        // twenty bytes without a NUL count to 20 and are cut to 19, the same as with a NUL in the
        // last place.
        want = std::min(want, width - 1);
        EXPECT_EQ(string_field_length(field, bytes), want) << "width " << width << " held " << held << " nul " << nul;
      }
    }
  }
}

// A source that hands out a few bytes per read, or fails after some.
class DribbleSource : public ByteSource {
 public:
  // Keeps a reference to the bytes, so the string must outlive the source. The default fail_at is
  // out of reach and means no failure.
  DribbleSource(const std::string& bytes, uint64_t seed, size_t fail_at = SIZE_MAX)
      : bytes_(bytes), rng_(seed), fail_at_(fail_at) {}
  // Returns -1 once fail_at_ bytes have been handed out, and 0 when the bytes have run out.
  // Otherwise it gives at least one byte for a nonzero size, so a 0 is not mistaken for the end.
  long read(uint8_t* into, size_t size) override {
    if (at_ >= fail_at_) return -1;
    // The last term cannot wrap, since the line above has returned when at_ reached fail_at_. It
    // makes the source stop exactly there: with fail_at 100 and 97 bytes given, at most 3 more
    // come before the -1.
    size_t n = std::min({size, bytes_.size() - at_, static_cast<size_t>(1 + rng_.below(7)), fail_at_ - at_});
    std::copy_n(bytes_.data() + at_, n, into);
    at_ += n;
    return static_cast<long>(n);
  }
  int error() const override { return 5; }

 private:
  const std::string& bytes_;
  SplitMix64 rng_;
  size_t fail_at_;
  size_t at_ = 0;
};

TEST(DecoderReader, SmallReadsAndASmallBufferGiveTheSameEventsOnEveryGeneratedPacket) {
  for (const NamedPacket& p : damaged_packets()) {
    // Seeding from the packet's name splits each packet in its own way, yet the same way on each
    // run, so a failure can be repeated.
    DribbleSource dribble(p.bytes, fnv1a64(p.name));
    // The smallest capacity makes the reader refill often, which puts buffer edges in the middle
    // of fields.
    ByteReader small(dribble, DECODER_MIN_CAPACITY);
    EventLog log;
    decode_packet(small, log);
    EXPECT_EQ(log.lines, events_of(p.bytes)) << p.name;
  }
}

// What must hold of any packet: every view is the packet's own bytes at the event's offset,
// offsets never go back, and one end comes last.
class Invariants : public PacketConsumer {
 public:
  explicit Invariants(const std::string& packet) : p_(packet) {}
  // Broken rules are gathered as text instead of failing on the spot, so the test can report them
  // together with the packet's name; empty means that all held.
  std::string faults;
  int ends = 0;

  Verdict on_header(const HeaderEvent& e) override {
    check(e.offset == 0, "header offset");
    return Verdict::go_on;
  }
  Verdict on_message_start(const MessageStartEvent& e) override {
    at(e.offset, "start");
    check(word_at(e.offset) == 2, "start word");
    return Verdict::go_on;
  }
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    // The start and the fixed part of a message are reported at the same offset, so this compares
    // with last_ instead of moving it.
    check(e.offset == last_, "header at its start");
    check(e.lookahead == p_.substr(e.offset + 14, e.lookahead.size()), "lookahead");
    // The look-ahead holds the four strings at full width and one text chunk, or whatever the
    // packet still has if that is less.
    check(e.lookahead.size() == std::min<size_t>(p_.size() - e.offset - 14, 20 + 36 + 36 + 72 + TEXT_CHUNK_SIZE),
          "lookahead size");
    // Settles the previous message first; the lines below overwrite what was expected of its text.
    no_text_seen();
    size_t in_lookahead = text_offset(e.lookahead);
    text_at_ = in_lookahead == std::string_view::npos ? 0 : e.offset + MESSAGE_FIXED_PART + in_lookahead;
    expect_text_ = in_lookahead != std::string_view::npos;
    return Verdict::go_on;
  }
  Verdict on_string(const StringFieldEvent& e) override {
    at(e.offset, "string");
    check(e.bytes == p_.substr(e.offset, e.bytes.size()), "string bytes");
    check(e.bytes.size() < STRING_FIELD_WIDTH[static_cast<size_t>(e.field)], "string width");
    // Holds without a NUL too: a date of 20 bytes shows 19, and 72 + 19 + 1 = 92 is the byte after
    // the field. For a string cut by the end it lies one past the packet, which is why the raw
    // size below is limited to the packet's.
    check(e.next_offset == e.offset + e.bytes.size() + 1, "string next");
    check(e.raw == p_.substr(e.offset, e.raw.size()) && e.raw.starts_with(e.bytes), "string raw bytes");
    check(e.raw.size() == std::min<uint64_t>(e.next_offset, p_.size()) - e.offset, "string raw size");
    check(e.accepted == (e.problem == StringProblem::none), "string verdict");
    return Verdict::go_on;
  }
  Verdict on_text(const TextChunkEvent& e) override {
    at(e.offset, "text");
    // Where text_offset() said the text starts in the look-ahead.
    if (e.index == 0) check(expect_text_ && e.offset == text_at_, "text offset in the look-ahead");
    // Cleared on any chunk, so that no_text_seen() does not report a text that did come.
    expect_text_ = false;
    check(e.bytes == p_.substr(e.offset, e.bytes.size()), "text bytes");
    check(e.bytes.size() <= TEXT_CHUNK_SIZE && (e.last || e.bytes.size() == TEXT_CHUNK_SIZE), "chunk size");
    return Verdict::go_on;
  }
  Verdict on_resync(const ResyncEvent& e) override {
    at(e.offset, "resync");
    // The words 0 and 2 end the packet or start a message, so neither may turn up as a resync.
    check(e.word == word_at(e.offset) && e.word != 0 && e.word != 2, "resync word");
    return Verdict::go_on;
  }
  // The end's offset is left out of the order check, as it may lie before the last event, such as
  // 0 for an abandoned header. Counting it here makes at() fault whatever event comes later.
  void on_end(const PacketEndEvent&) override {
    no_text_seen();
    ++ends;
  }

 private:
  // A text the look-ahead showed never came: only when the packet ended right after the subject.
  void no_text_seen() {
    check(!expect_text_ || text_at_ >= p_.size(), "text offset without a text");
    expect_text_ = false;
  }
  // Low byte first: 05 02 reads as 0x0205. The casts to uint8_t keep a char of 0x80 or more from
  // being sign-extended into the high byte. The offset must lie inside the packet.
  uint16_t word_at(uint64_t offset) const {
    return static_cast<uint16_t>(static_cast<uint8_t>(p_[offset]) | static_cast<uint8_t>(p_[offset + 1]) << 8);
  }
  // Must run before an event's other checks, because check() prints last_. An order fault itself
  // is printed with the previous event's offset, as last_ moves afterwards.
  void at(uint64_t offset, const char* what) {
    check(offset >= last_ && ends == 0, what);
    last_ = offset;
  }
  void check(bool ok, const char* what) {
    if (!ok) faults += std::string(what) + " at " + std::to_string(last_) + "; ";
  }
  const std::string& p_;
  uint64_t last_ = 0;
  uint64_t text_at_ = 0;
  bool expect_text_ = false;
};

TEST(DecoderInvariants, HoldForEveryGeneratedPacket) {
  for (const NamedPacket& p : damaged_packets()) {
    MemorySource source(p.bytes.data(), p.bytes.size());
    ByteReader reader(source);
    Invariants check(p.bytes);
    decode_packet(reader, check);
    EXPECT_EQ(check.faults, "") << p.name;
    // Catches a walk that sends no end as well as one that sends two.
    EXPECT_EQ(check.ends, 1) << p.name;
  }
}

TEST(DecoderReader, AFailingSourceCutsThePacketShortAndSaysWhy) {
  std::string packet = PacketBuilder().message(Message{}).end().bytes();
  // Hands out 100 bytes in small pieces and then fails. The sender starts at 98, so two of its
  // bytes arrive.
  DribbleSource failing(packet, 1, 100);
  ByteReader reader(failing);
  class Ends : public PacketConsumer {
   public:
    PacketEndEvent last{};
    void on_end(const PacketEndEvent& e) override { last = e; }
  } ends;
  // A failed read ends the packet just as a file cut at that place would; what sets it apart is
  // the error code in the end event, taken from the source's error().
  EXPECT_EQ(decode_packet(reader, ends), Ending::incomplete_header);
  EXPECT_EQ(ends.last.error, 5);
  EXPECT_EQ(ends.last.offset, 100u);  // the sender cut to "Jo": the end of what could be read
}

TEST(ByteReader, PeekAdvanceAndReadKeepOffsetsAcrossRefills) {
  std::string bytes;
  // Each byte is its own offset modulo 256, so a value read back tells where it came from.
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i));
  DribbleSource source(bytes, 7);
  ByteReader reader(source, 64);
  EXPECT_EQ(reader.peek(10), 10u);
  EXPECT_EQ(reader.data()[9], 9);
  reader.advance(5);
  EXPECT_EQ(reader.offset(), 5u);
  // The 5 bytes given up by advance() make room for a refill, so the full 64 are there. peek()
  // does not move the offset, and data() starts at byte 5.
  EXPECT_EQ(reader.peek(100), 64u);  // at most the capacity
  EXPECT_EQ(reader.data()[0], 5);
  uint8_t out[500];
  // Far more than the 64 byte buffer holds: the read has to join the bytes already peeked at with
  // several more from the source, without a gap or a repeat.
  EXPECT_EQ(reader.read(out, sizeof out), 500u);
  // The read began at 5, so its last byte is number 504, which is stored as 504 - 256 = 248.
  EXPECT_EQ(out[499], static_cast<uint8_t>(504));
  EXPECT_EQ(reader.offset(), 505u);
  EXPECT_FALSE(reader.at_end());
  // 1000 - 505 = 495 bytes are left; a read that asks for more returns the count it got.
  EXPECT_EQ(reader.read(out, sizeof out), 495u);
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(reader.peek(1), 0u);
  EXPECT_EQ(reader.offset(), 1000u);
  // Running out is no error: the reader reports 0 although this source's error() would answer 5.
  EXPECT_EQ(reader.error(), 0);
}

}  // namespace

}  // namespace vornex
