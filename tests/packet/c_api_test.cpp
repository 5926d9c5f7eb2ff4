// The decoder's C interface: the same events as the C++ one, its reader handles and read callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <vornex/vornex.h>

#include "decoder_event_log.h"
#include "packet_builder.h"

namespace vornex {

namespace {

// Decodes the same packets through the C++ and the C interface and compares the event logs as
// text. A case carries its packet, its flags and a script of verdicts that the log gives back to
// the decoder, so both sides must also react alike to being told to skip or stop. Further tests
// fix literal offsets and sizes, since two equal logs could share a mistake, and cover the
// reader's capacity, consecutive packets and failing reads.
struct CApiCase {
  const char* name;
  std::string packet;
  unsigned flags;
  std::vector<uint8_t> script;
};

// VORNEX_SCAN_TRAILER is the one flag carried over into DecodeOptions. A case with another flag
// would need its counterpart set here, or the two sides would decode under different options.
std::string through_cpp(const CApiCase& c) {
  EventLog log{{}, c.script};
  LoggingConsumer consumer(log);
  vornex::MemorySource source(c.packet.data(), c.packet.size());
  vornex::ByteReader reader(source);
  vornex::DecodeOptions options;
  options.scan_trailer = (c.flags & VORNEX_SCAN_TRAILER) != 0;
  vornex::decode_packet(reader, consumer, options);
  return log.text();
}

// The log itself is the callbacks' context here, where the C++ side wraps it in a consumer.
std::string through_c(const CApiCase& c, size_t capacity = 0) {
  EventLog log{{}, c.script};
  vornex_reader* reader = vornex_reader_from_memory(c.packet.data(), c.packet.size(), capacity);
  vornex_decode_packet(reader, &c_logging::CALLBACKS, &log, c.flags);
  vornex_reader_free(reader);
  return log.text();
}

Message with_text(std::string text) {
  Message m;
  m.text = std::move(text);
  return m;
}

std::vector<CApiCase> c_api_cases() {
  Message grunged;
  grunged.date = "short";
  grunged.subject = std::string(90, 's');
  std::string two = PacketBuilder().two_plus().password("SECRET").message(Message{}).message(grunged).end().bytes();
  std::string point = PacketBuilder().origNet(0xFFFF).auxNet(280).origPoint(7).capWord(1).capValid(1).message({}).end().bytes();
  std::string domains = PacketBuilder().baud(2).header_chars(38, "fidonet").message({}).end().bytes();
  std::string long_text = PacketBuilder().message(with_text(std::string(20000, 'x'))).end().bytes();
  // The padding is given with its length because it starts with a NUL, at which a plain literal
  // would end as an empty string.
  std::string resync = PacketBuilder().message({}).raw("\x07\x01\x05").message({}).end().raw(std::string("\0\x1a\0", 3)).bytes();
  // The cut case keeps 95 bytes: 58 of packet header, 14 of message header, 20 of date and 3 of
  // the next string. In a script the position picks the event answered: seven zeros put
  // VORNEX_SKIP_TEXT on the eighth answer, which falls on the first text chunk.
  return {
      {"two_messages_one_grunged", two, 0, {}},
      {"fsc0048_from_a_point", point, 0, {}},
      {"fsc0045_with_domains", domains, 0, {}},
      {"text_of_three_chunks", long_text, 0, {}},
      {"resync_and_padding_after_the_terminator", resync, VORNEX_SCAN_TRAILER, {}},
      {"cut_inside_a_string", two.substr(0, 58 + 14 + 20 + 3), 0, {}},
      {"short_file", std::string(30, 'x'), 0, {}},
      {"not_a_packet", PacketBuilder().packetType(1).end().bytes(), 0, {}},
      {"skip_text_marks_later_chunks", long_text, 0, {0, 0, 0, 0, 0, 0, 0, VORNEX_SKIP_TEXT}},
      {"abandon_at_a_string", two, 0, {0, 0, 0, 0, VORNEX_ABANDON_PACKET}},
      {"end_run_at_a_resync", resync, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, VORNEX_END_RUN}},
  };
}

class CApiEvents : public testing::TestWithParam<CApiCase> {};

TEST_P(CApiEvents, AreTheCppEventsFieldForField) {
  std::string c = through_c(GetParam());
  EXPECT_EQ(c, through_cpp(GetParam()));
  // Two empty logs would be equal as well; this makes sure that the decode reached its end event.
  EXPECT_NE(c.find("end@"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Packets, CApiEvents, testing::ValuesIn(c_api_cases()),
                         [](const testing::TestParamInfo<CApiCase>& p) { return std::string(p.param.name); });

TEST(CApiEvents, VerdictsTakeEffect) {
  std::vector<CApiCase> cases = c_api_cases();
  // A name not in the list gives an empty log, which fails the search below and makes substr throw
  // in the later checks.
  auto log_of = [&](const char* name) {
    for (const CApiCase& c : cases) {
      if (std::string(c.name) == name) return through_c(c);
    }
    return std::string();
  };
  // The 20000 bytes of text come as 8192 + 8192 + 3616, at 113, 113 + 8192 = 8305 and 8305 + 8192
  // = 16497. The verdict given on the first chunk marks the later ones as skipped, but they are
  // still reported.
  EXPECT_NE(log_of("skip_text_marks_later_chunks").find("text@113 #0 len 8192 -> 1\n"
                                                                "text@8305 #1 len 8192 skipped\n"
                                                                "text@16497 #2 len 3616 last nul skipped\nend@"), std::string::npos);
  // The arrow shows the verdict returned. The end comes at 92 = 58 + 14 + 20, right behind the
  // date, so nothing after that was consumed.
  std::string abandoned = log_of("abandon_at_a_string");
  EXPECT_EQ(abandoned.substr(abandoned.find("-> 2")), "-> 2\nend@92 how 5 msgs 1 next 92 error 0\n");
  std::string ended = log_of("end_run_at_a_resync");
  EXPECT_EQ(ended.substr(ended.find("-> 3")), "-> 3\nend@125 how 6 msgs 1 next 125 error 0\n");
}

// A grunged subject drops its last byte from `bytes`; `raw` keeps all 72.
TEST(CApiEvents, AStringCarriesEveryByteItsFieldTakes) {
  Message grunged;
  grunged.subject = std::string(90, 's');
  std::string packet = PacketBuilder().message(grunged).end().bytes();
  vornex_reader* reader = vornex_reader_from_memory(packet.data(), packet.size(), 0);
  ASSERT_NE(reader, nullptr);
  // Each pair is the size of `bytes`, then of `raw`. An ordinary string's `raw` is one longer for
  // its NUL; the 90-byte subject has no NUL within its 72, yet `bytes` is still one shorter.
  std::vector<std::pair<size_t, size_t>> sizes;
  vornex_callbacks cb{};
  cb.on_string = [](void* context, const vornex_string_event* e) {
    static_cast<std::vector<std::pair<size_t, size_t>>*>(context)->emplace_back(e->bytes.size, e->raw.size);
    return VORNEX_GO_ON;
  };
  vornex_decode_packet(reader, &cb, &sizes, 0);
  vornex_reader_free(reader);
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[1], std::make_pair(size_t{5}, size_t{6}));   // "Sysop" and its NUL
  EXPECT_EQ(sizes[3], std::make_pair(size_t{71}, size_t{72}));  // cut at the width
}

TEST(CApiReader, ACapacityBelowTheDecodersMinimumIsRaisedToIt) {
  // The log holds the offset and length of each text chunk, so equal logs mean that the capacity
  // does not change how the text is split, whether it is 1 or just above one chunk of 8192.
  CApiCase c{"long", PacketBuilder().message(with_text(std::string(20000, 'x'))).end().bytes(), 0, {}};
  EXPECT_EQ(through_c(c, 1), through_c(c));
  EXPECT_EQ(through_c(c, 8209), through_c(c));
}

TEST(CApiReader, DecodesOnePacketAfterAnotherWithoutCallbacks) {
  std::string one = PacketBuilder().message({}).end().bytes();
  std::string both = one + PacketBuilder().message({}).message({}).end().bytes();
  vornex_reader* reader = vornex_reader_from_memory(both.data(), both.size(), 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(vornex_decode_packet(reader, nullptr, nullptr, 0), VORNEX_END_TERMINATOR);
  EXPECT_EQ(vornex_reader_offset(reader), one.size());
  // A struct of null callbacks is accepted just like a null pointer to one.
  vornex_callbacks none{};
  EXPECT_EQ(vornex_decode_packet(reader, &none, nullptr, 0), VORNEX_END_TERMINATOR);
  EXPECT_EQ(vornex_reader_offset(reader), both.size());
  EXPECT_EQ(vornex_decode_packet(reader, nullptr, nullptr, 0), VORNEX_END_SHORT_FILE);
  vornex_reader_free(reader);
}

// Hands the packet over three bytes at a time, then fails with the code given.
struct FailingRead {
  std::string bytes;
  long failure;
  size_t at = 0;

  static long read(void* context, unsigned char* into, size_t size) {
    FailingRead& r = *static_cast<FailingRead*>(context);
    // Needs its own test: at the end of the bytes n would come out as 0, which reads as a normal
    // end and not as a failure.
    if (r.at == r.bytes.size()) return r.failure;
    size_t n = std::min({size, size_t{3}, r.bytes.size() - r.at});
    std::copy_n(r.bytes.data() + r.at, n, into);
    r.at += n;
    return static_cast<long>(n);
  }
};

TEST(CApiReader, AFailingReadCallbackCutsThePacketAndItsErrnoReachesTheEnd) {
  std::string whole = PacketBuilder().message({}).message({}).end().bytes();
  // A negative errno is passed on as it is. -1 is reported as EIO and not as error number 1,
  // -100000 is no errno and becomes EIO too, and 0 is a plain end with no error.
  struct {
    long failure;
    int error;
  } const cases[] = {{-EACCES, EACCES}, {-1, EIO}, {-100000, EIO}, {0, 0}};
  for (auto c : cases) {
    // Without its last 20 bytes the packet stops inside the second message's header, whichever way
    // the source ends.
    FailingRead source{whole.substr(0, whole.size() - 20), c.failure};
    EventLog log;
    vornex_reader* reader = vornex_reader_from_callback(FailingRead::read, &source, 0);
    EXPECT_EQ(vornex_decode_packet(reader, &c_logging::CALLBACKS, &log, 0), VORNEX_END_INCOMPLETE_HEADER);
    vornex_reader_free(reader);
    // The events are those of the bytes delivered, read from memory, with the errno at the end.
    std::string expected = through_c({"cut", source.bytes, 0, {}});
    // The log read from memory ends without an error; rfind picks that last " error 0", 8
    // characters long, and puts the expected errno in its place.
    expected.replace(expected.rfind(" error 0"), 8, " error " + std::to_string(c.error));
    EXPECT_EQ(log.text(), expected) << c.failure;
  }
}

TEST(CApiEndingNames, OneNamePerEndingAndUnknownOutside) {
  std::set<std::string> names;
  // Relies on the endings being numbered without gaps between these two; a new one among them
  // changes the count of 9.
  for (int e = VORNEX_END_TERMINATOR; e <= VORNEX_END_NOT_A_PACKET; ++e) {
    names.insert(vornex_ending_name(static_cast<vornex_ending>(e)));
  }
  EXPECT_EQ(names.size(), 9u);
  EXPECT_EQ(names.count("unknown"), 0u);
  EXPECT_STREQ(vornex_ending_name(VORNEX_END_PREMATURE_END), "premature end");
  EXPECT_STREQ(vornex_ending_name(static_cast<vornex_ending>(12)), "unknown");
}

}  // namespace

}  // namespace vornex
