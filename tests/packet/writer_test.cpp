// The packet writer: each variant's layout, messages and text read back as written, the checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <vornex/packet_writer.h>
#include <vornex/vornex_writer.h>

#include "packet_builder.h"

namespace vornex {

namespace {

using namespace vornex;

// Writes packets through PacketWriter into a StringSink, compares the bytes with what
// PacketBuilder makes, and reads them back with read_packet_info for headers or with decode_packet
// and ReadBack for messages. The writer wants the header, then message, text and end_message for
// the messages in turn, then end; a call out of order or a wrong field must fail with an error
// that stays. fields_of gives the valid PacketFields that the cases start from or spoil. The last
// test goes through the C functions, where a callback is the sink.
class StringSink final : public PacketSink {
 public:
  // A chunk is taken whole or not at all: when it is larger than what is left of the allowance,
  // neither the bytes nor the allowance changes.
  bool write(const uint8_t* data, size_t size) override {
    if (fail_after_ < size) return false;
    fail_after_ -= size;
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  void fail_after(size_t bytes_taken) { fail_after_ = bytes_taken; }
  std::string bytes;

 private:
  size_t fail_after_ = SIZE_MAX;
};

PacketFields fields_of(Variant variant) {
  PacketFields f;
  f.variant = variant;
  f.orig = {2, 5020, 1, 0, ""};
  f.dest = {2, 5020, 2, 0, ""};
  // FSC-0045 keeps the points where the other headers keep the date, so a date there is an error.
  // Months run from 0, so 11 is December.
  if (variant != Variant::fsc0045) f.created = PacketDate{2026, 11, 20, 15, 42, 7};
  return f;
}

// What each header is laid out as, written by hand with the tests' builder.
PacketBuilder dated(PacketBuilder b) {
  return b.year(2026).month(11).header16(8, 20).header16(10, 15).header16(12, 42).header16(14, 7);
}

struct HeaderCase {
  const char* name;
  PacketFields fields;
  PacketBuilder expected;
};

// Each case pairs the fields given to the writer with the header they must become, so a value
// changed on one side needs the same change on the other.
std::vector<HeaderCase> header_cases() {
  PacketBuilder base = PacketBuilder().origNode(1).destNode(2).origNet(5020).destNet(5020).qOrigZone(2).qDestZone(2);
  PacketFields stone = fields_of(Variant::stoneage);
  stone.product_code = 0xFE;
  stone.revision = 3;
  stone.password = "SECRET";
  PacketFields fsc39 = fields_of(Variant::fsc0039);
  // The product code is split by bytes, 0x1234 into low 0x34 and high 0x12. The revision has its
  // major number in the low byte, so 0x0502 is major 2, minor 5.
  fsc39.product_code = 0x1234;
  fsc39.revision = 0x0502;
  fsc39.orig.point = 7;
  fsc39.dest.point = 9;
  PacketFields fsc48_node = fields_of(Variant::fsc0048);
  PacketFields fsc48_point = fields_of(Variant::fsc0048);
  // An FSC-0048 origin with a point has 0xFFFF in its net field, and the real net, 280 here, goes
  // into auxNet. The node case above keeps its net in place.
  fsc48_point.orig.point = 5;
  fsc48_point.orig.net = 280;
  PacketFields fsc45 = fields_of(Variant::fsc0045);
  // The points 3 and 4 land in the year and month fields and baud 2 marks the variant, so the
  // expected header is built without dated(). "othernet" fills all 8 bytes of its field, with no
  // NUL after it.
  fsc45.orig = {2, 5020, 1, 3, "fidonet"};
  fsc45.dest = {2, 5020, 2, 4, "othernet"};
  fsc45.product_code = 0x20;
  return {
      {"fts0001", stone,
       dated(base).origZone(2).destZone(2).productCodeLo(0xFE).revisionMajor(3).password("SECRET")},
      {"fsc0039_points", fsc39,
       dated(base).origZone(2).destZone(2).two_plus().productCodeLo(0x34).productCodeHi(0x12).revisionMajor(2)
           .revisionMinor(5).origPoint(7).destPoint(9)},
      {"fsc0048_node", fsc48_node, dated(base).origZone(2).destZone(2).capWord(0x0101).capValid(0x0101)},
      {"fsc0048_point", fsc48_point,
       dated(base).origNet(0xFFFF).auxNet(280).origZone(2).destZone(2).two_plus().origPoint(5)},
      {"fsc0045", fsc45,
       PacketBuilder().origNode(1).destNode(2).origNet(5020).destNet(5020).qOrigZone(2).qDestZone(2).year(3).month(4)
           .baud(2).productCodeLo(0x20).header_chars(38, "fidonet").header_chars(46, "othernet")},
  };
}

PacketHeader header_of(const std::string& bytes) {
  PacketHeader h;
  // Reads PACKET_HEADER_SIZE bytes without a check, so the string must hold at least a whole
  // header.
  for (size_t i = 0; i < PACKET_HEADER_SIZE; ++i) h.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return h;
}

void expect_address(const Address& read, const WriterAddress& written) {
  EXPECT_EQ(read.zone, written.zone);
  EXPECT_EQ(read.net, written.net);
  EXPECT_EQ(read.node, written.node);
  EXPECT_EQ(read.point, written.point);
  EXPECT_EQ(read.domain, written.domain);
}

TEST(PacketWriter, EachVariantIsLaidOutAsItsReaderReadsIt) {
  for (const HeaderCase& c : header_cases()) {
    SCOPED_TRACE(c.name);
    StringSink sink;
    PacketWriter writer(sink);
    ASSERT_TRUE(writer.header(c.fields)) << writer.error()->field << ": " << writer.error()->reason;
    ASSERT_TRUE(writer.end());
    EXPECT_EQ(sink.bytes, PacketBuilder(c.expected).end().bytes());
    // The info's strings are views into the header, which must outlive them.
    const PacketHeader header = header_of(sink.bytes);
    PacketInfo info = read_packet_info(header);
    // The variant is told from the header's bytes alone, so this also checks that each layout
    // carries the marks that set it apart from the others.
    EXPECT_EQ(info.variant, c.fields.variant);
    expect_address(info.orig, c.fields.orig);
    expect_address(info.dest, c.fields.dest);
    EXPECT_EQ(info.product_code, c.fields.product_code);
    EXPECT_EQ(info.revision, c.fields.revision);
    EXPECT_EQ(info.password, c.fields.password);
    EXPECT_EQ(writer.written(), sink.bytes.size());
  }
}

// Records the decoder's strings and text as they come back.
class ReadBack final : public PacketConsumer {
 public:
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    log += "msg " + std::to_string(e.orig_net) + "/" + std::to_string(e.orig_node) + " cost " + std::to_string(e.cost) +
           " attr " + std::to_string(e.attribute) + "\n";
    return Verdict::go_on;
  }
  Verdict on_string(const StringFieldEvent& e) override {
    // A string the decoder did not accept is marked in the log, so comparing logs also checks that
    // the strings were accepted.
    log += std::string(e.accepted ? "string " : "GRUNGED ") + std::string(e.bytes) + "\n";
    return Verdict::go_on;
  }
  Verdict on_text(const TextChunkEvent& e) override {
    // Chunks are gathered here until the last one, logged as a size, then cleared so that the next
    // message starts from nothing.
    text += e.bytes;
    if (e.last) {
      log += "text " + std::to_string(text.size()) + (e.terminated ? " NUL\n" : " cut\n");
      text.clear();
    }
    return Verdict::go_on;
  }
  void on_end(const PacketEndEvent& e) override { log += std::string("end ") + ending_name(e.how) + "\n"; }
  std::string log, text;
};

std::string read_back(const std::string& packet) {
  MemorySource source(packet.data(), packet.size());
  ByteReader reader(source);
  ReadBack consumer;
  decode_packet(reader, consumer);
  return consumer.log;
}

TEST(PacketWriter, MessagesAndTextInChunksAreTheBytesTheBuilderMakes) {
  Message first;
  first.text = "AREA:TEST\r\x01MSGID: 2:5020/1 6a1b2c3d\rHello.\r";
  Message second;
  second.to = std::string(35, 't');
  second.subject = std::string(71, 's');
  // Message keeps the cost unsigned: -3 becomes 65533 here, the cast to int16_t below turns it
  // back, and the decoder logs -3.
  second.cost = static_cast<uint16_t>(-3);
  second.text = "";
  StringSink sink;
  PacketWriter writer(sink);
  ASSERT_TRUE(writer.header(fields_of(Variant::stoneage)));
  for (const Message& m : {first, second}) {
    MessageFields f{m.origNode, m.destNode, m.origNet, m.destNet, m.attribute, static_cast<int16_t>(m.cost),
                    m.date,     m.to,       m.from,    m.subject};
    ASSERT_TRUE(writer.message(f));
    // The text in pieces of 5 bytes, which split lines and kludges anywhere.
    for (size_t at = 0; at < m.text.size(); at += 5) ASSERT_TRUE(writer.text(std::string_view(m.text).substr(at, 5)));
    // The second message's empty text makes no text() call at all, and the closing NUL must still
    // be written: the log says "text 0 NUL".
    ASSERT_TRUE(writer.end_message());
  }
  ASSERT_TRUE(writer.end());
  std::string expected = PacketBuilder().message(first).message(second).end().bytes();
  // The builder's header is left at its defaults, so the comparison starts after it.
  EXPECT_EQ(sink.bytes.substr(PACKET_HEADER_SIZE), expected.substr(PACKET_HEADER_SIZE));
  // The 43 bytes are 10 for the AREA line, 26 for the MSGID line and 7 for "Hello.", with the
  // marker and the CRs counted.
  EXPECT_EQ(read_back(sink.bytes),
            "msg 100/1 cost 0 attr 0\nstring 02 Jul 92  22:12:02\nstring Sysop\nstring Joe User\nstring Hello\n"
            "text 43 NUL\n"
            "msg 100/1 cost -3 attr 0\nstring 02 Jul 92  22:12:02\nstring " + second.to + "\nstring Joe User\nstring " +
                second.subject + "\ntext 0 NUL\nend terminator\n");
}

TEST(PacketWriter, ATextLongerThanManyChunksStreamsThrough) {
  StringSink sink;
  PacketWriter writer(sink);
  ASSERT_TRUE(writer.header(fields_of(Variant::fsc0039)));
  // The first four numbers are origin node, destination node, origin net and destination net, so
  // the log, which puts net before node, says 3/1.
  ASSERT_TRUE(writer.message({1, 2, 3, 4, 0, 0, "02 Jul 92  22:12:02", "A", "B", "C"}));
  const std::string line = std::string(999, 'x') + "\r";
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer.text(line));
  ASSERT_TRUE(writer.end_message());
  ASSERT_TRUE(writer.end());
  EXPECT_EQ(read_back(sink.bytes),
            "msg 3/1 cost 0 attr 0\nstring 02 Jul 92  22:12:02\nstring A\nstring B\nstring C\ntext 100000 NUL\nend terminator\n");
}

TEST(PacketWriter, HeaderFieldsOutOfTheirWidthOrRangeAreErrorsNamingTheField) {
  struct Case {
    const char* name;
    Variant variant;
    // Spoils one thing in fields that are valid for the variant, so the error can be traced to it.
    // A change that goes through created-> needs a variant whose date fields_of fills in, which
    // rules out FSC-0045.
    std::function<void(PacketFields&)> change;
    const char* field;
    const char* reason;
  };
  // Several values sit just past a limit: 9 bytes for 8, month 12 of 0-11, day 0 of 1-31, 256 for
  // one byte. The password with a NUL is built with its length, as a plain literal would stop at
  // the NUL.
  const Case cases[] = {
      {"password_9_bytes", Variant::fsc0039, [](PacketFields& f) { f.password = "123456789"; }, "password",
       "is 9 bytes, longer than the 8 its field holds"},
      {"password_nul", Variant::fsc0039, [](PacketFields& f) { f.password = std::string("a\0b", 3); }, "password",
       "holds a NUL, which would end it early"},
      {"month_12", Variant::fsc0039, [](PacketFields& f) { f.created->month = 12; }, "created.month",
       "12 is out of its range 0-11"},
      {"day_0", Variant::stoneage, [](PacketFields& f) { f.created->day = 0; }, "created.day", "0 is out of its range 1-31"},
      {"second_60", Variant::fsc0048, [](PacketFields& f) { f.created->second = 60; }, "created.second",
       "60 is out of its range 0-59"},
      {"no_date", Variant::fsc0039, [](PacketFields& f) { f.created.reset(); }, "created", "FSC-0039 needs a creation date"},
      {"fsc0045_date", Variant::fsc0045, [](PacketFields& f) { f.created = PacketDate{}; }, "created",
       "FSC-0045 has no creation date: its bytes hold the points"},
      {"one_byte_product", Variant::stoneage, [](PacketFields& f) { f.product_code = 256; }, "product.code",
       "256 does not fit the one byte FTS-0001 keeps"},
      {"one_byte_revision", Variant::fsc0045, [](PacketFields& f) { f.revision = 0x100; }, "revision",
       "256 does not fit the one byte FSC-0045 keeps"},
      {"domain_in_fts0001", Variant::stoneage, [](PacketFields& f) { f.dest.domain = "fidonet"; }, "dest.domain",
       "FTS-0001 has no destination domain"},
      {"domain_in_fsc0039", Variant::fsc0039, [](PacketFields& f) { f.dest.domain = "fidonet"; }, "dest.domain",
       "FSC-0039 has no destination domain"},
      {"long_domain", Variant::fsc0045, [](PacketFields& f) { f.orig.domain = "fidonet.org"; }, "orig.domain",
       "is 11 bytes, longer than the 8 its field holds"},
      {"baud_2", Variant::fsc0039, [](PacketFields& f) { f.baud = 2; }, "baud", "2 marks an FSC-0045 header, not FSC-0039"},
      {"symmetric_word_in_fsc0039", Variant::fsc0039, [](PacketFields& f) { f.capability_word = 0x0101; },
       "capability.word", "0x0101 does not mark a FSC-0039 header from this origin"},
      {"capability_in_fts0001", Variant::stoneage, [](PacketFields& f) { f.capability_word = 1; }, "capability.word",
       "FTS-0001 has no capability word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketFields f = fields_of(c.variant);
    c.change(f);
    StringSink sink;
    PacketWriter writer(sink);
    EXPECT_FALSE(writer.header(f));
    ASSERT_TRUE(writer.error());
    EXPECT_EQ(writer.error()->field, c.field);
    EXPECT_EQ(writer.error()->reason, c.reason);
    // The fields are checked before anything goes out, so a refused header leaves the sink empty.
    EXPECT_EQ(sink.bytes, "");
  }
}

TEST(PacketWriter, MessageStringsLongerThanTheirFieldAndNulsInTextAreErrors) {
  struct Case {
    const char* name;
    MessageFields fields;
    const char* field;
    const char* reason;
  };
  const std::string to36(36, 't'), subject72(72, 's');
  // The short date has one blank between year and hour where the 19-character form has two, and
  // the two long strings are one byte past their fields.
  const Case cases[] = {
      {"short_date", {0, 0, 0, 0, 0, 0, "02 Jul 92 22:12:02", "A", "B", "C"}, "date",
       "is 18 bytes; a message date is 19 characters and no NUL"},
      {"to_36", {0, 0, 0, 0, 0, 0, "02 Jul 92  22:12:02", to36, "B", "C"}, "to", "is 36 bytes, longer than the 35 its field holds"},
      {"subject_72", {0, 0, 0, 0, 0, 0, "02 Jul 92  22:12:02", "A", "B", subject72}, "subject",
       "is 72 bytes, longer than the 71 its field holds"},
      {"from_nul", {0, 0, 0, 0, 0, 0, "02 Jul 92  22:12:02", "A", std::string_view("B\0", 2), "C"}, "from",
       "holds a NUL, which would end it early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSink sink;
    PacketWriter writer(sink);
    ASSERT_TRUE(writer.header(fields_of(Variant::fsc0039)));
    EXPECT_FALSE(writer.message(c.fields));
    EXPECT_EQ(writer.error()->field, c.field);
    EXPECT_EQ(writer.error()->reason, c.reason);
    // The header alone is there: a bad string, even in the subject, stops the message before its
    // first byte is written.
    EXPECT_EQ(sink.bytes.size(), PACKET_HEADER_SIZE);
  }
  StringSink sink;
  PacketWriter writer(sink);
  ASSERT_TRUE(writer.header(fields_of(Variant::fsc0039)));
  ASSERT_TRUE(writer.message({0, 0, 0, 0, 0, 0, "02 Jul 92  22:12:02", "A", "B", "C"}));
  ASSERT_TRUE(writer.text("Hello\r"));
  EXPECT_FALSE(writer.text(std::string_view("ab\0c", 4)));
  // The position is counted from 0 over the whole text, not within the call: "Hello" and its CR
  // take 0 to 5, a and b take 6 and 7, and the NUL is at 8.
  EXPECT_EQ(writer.error()->reason, "holds a NUL at byte 8, which would end the text there");
}

TEST(PacketWriter, CallsOutOfOrderFailAndTheFirstErrorStays) {
  StringSink sink;
  PacketWriter writer(sink);
  EXPECT_FALSE(writer.message({0, 0, 0, 0, 0, 0, "02 Jul 92  22:12:02", "A", "B", "C"}));
  EXPECT_EQ(writer.error()->reason, "a message cannot come before the header");
  // A fresh writer takes this same header; here it fails, and the reason is still that of the
  // first error.
  EXPECT_FALSE(writer.header(fields_of(Variant::fsc0039)));
  EXPECT_EQ(writer.error()->reason, "a message cannot come before the header");
  EXPECT_EQ(sink.bytes, "");

  StringSink inside;
  PacketWriter open(inside);
  ASSERT_TRUE(open.header(fields_of(Variant::fsc0039)));
  ASSERT_TRUE(open.message({0, 0, 0, 0, 0, 0, "02 Jul 92  22:12:02", "A", "B", "C"}));
  EXPECT_FALSE(open.end());
  EXPECT_EQ(open.error()->reason, "the terminator cannot come inside a message");

  StringSink full;
  // The header's 58 bytes fit and leave 2, too few for the message, so the sink refuses in the
  // middle of the packet.
  full.fail_after(60);
  PacketWriter refused(full);
  ASSERT_TRUE(refused.header(fields_of(Variant::fsc0039)));
  EXPECT_FALSE(refused.message({0, 0, 0, 0, 0, 0, "02 Jul 92  22:12:02", "A", "B", "C"}));
  EXPECT_EQ(refused.error()->reason, "the sink did not take the bytes");
  // Counts what the sink took, not what was offered to it.
  EXPECT_EQ(refused.written(), 58u);
}

// The sink of the C writer: context is the pointer given to vornex_writer_new, here the string,
// and 0 says that the bytes were taken.
int append_to_string(void* context, const unsigned char* data, size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return 0;
}

TEST(PacketWriterC, WritesWhatTheCppWriterWritesAndSaysItsErrors) {
  std::string bytes;
  vornex_writer* w = vornex_writer_new(append_to_string, &bytes);
  ASSERT_NE(w, nullptr);
  vornex_packet_fields f{};
  f.variant = VORNEX_FSC0045;
  f.orig = {2, 5020, 1, 3, "fidonet"};
  f.dest = {2, 5020, 2, 4, "othernet"};
  f.product_code = 0x20;
  EXPECT_EQ(vornex_write_header(w, &f), 0);
  vornex_message_fields m{1, 2, 100, 200, 0, 0, "02 Jul 92  22:12:02", "Sysop", "Joe User", "Hello"};
  EXPECT_EQ(vornex_write_message(w, &m), 0);
  EXPECT_EQ(vornex_write_text(w, "Hi there.\r", 10), 0);
  EXPECT_EQ(vornex_write_end_message(w), 0);
  EXPECT_EQ(vornex_writer_error(w), nullptr);
  // The other fields of m are used again as they were. The C error joins the field's name and the
  // reason into one string.
  m.subject = "a subject far longer than the seventy-one bytes that its field in a packed message holds";
  EXPECT_EQ(vornex_write_message(w, &m), -1);
  EXPECT_STREQ(vornex_writer_error(w), "subject: is 88 bytes, longer than the 71 its field holds");
  // The error stays here too, so no terminator is written.
  EXPECT_EQ(vornex_write_end(w), -1);
  EXPECT_EQ(vornex_writer_written(w), bytes.size());
  vornex_writer_free(w);
  // Built without end() because the terminator was refused. The defaults of Message{} are the
  // fields and text of the one message that went through.
  std::string expected = PacketBuilder()
                             .origNode(1).destNode(2).origNet(5020).destNet(5020).qOrigZone(2).qDestZone(2).year(3)
                             .month(4).baud(2).productCodeLo(0x20).header_chars(38, "fidonet").header_chars(46, "othernet")
                             .message(Message{})
                             .bytes();
  EXPECT_EQ(bytes, expected);
}

}  // namespace

}  // namespace vornex
