// --build: hand-written input, edits, errors naming line and key, the round trip, the outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build/packet_assembler.h"
#include "damaged_packets.h"
#include "packet/packet_decoder.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

using namespace vornex;

// Given to the assembler as its clock, so that expected bytes do not change from day to day. The
// runs of the program get the same second through SOURCE_DATE_EPOCH.
constexpr std::time_t NOW = 1766300000;  // 21 Dec 25  06:53:20 UTC

// Output and sink in one object: begin_file opens a new string and hands back the object itself,
// and write appends to the newest string. PacketSink is a private base, so only the class's own
// code can make that conversion.
class MemoryOutput final : public BuildOutput, PacketSink {
 public:
  PacketSink* begin_file(std::string_view name, std::string&) override {
    names.emplace_back(name);
    // The empty string must be there before the first write, since write uses files.back(), which
    // is undefined on an empty vector.
    files.emplace_back();
    return this;
  }
  bool end_file(std::string&) override { return true; }
  bool write(const uint8_t* data, size_t size) override {
    files.back().append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::vector<std::string> names, files;
};

// On an error, files still holds whatever reached the output before it, so two builds can be
// compared by their partial output as well as by their message.
struct Built {
  std::vector<std::string> files;
  std::string error;  // "LINE: KEY: WHAT"
};

// As the run takes its input: lines in the view's form where they stand in the block, any
// other one found and given whole; or, with `in_block` false, every line given whole.
Built build(const std::string& input, bool in_block = true) {
  // Made once and shared by every build in the process; the assembler is new each time, so no
  // state passes from one build to the next.
  static const CharsetTables tables;
  MemoryOutput out;
  PacketAssembler assembler(out, tables, NOW);
  std::string block = input;
  // The block gets LINE_PADDING zero bytes after its last character, so a reader may look a little
  // past the end. The end pointer given to view_lines leaves the padding out.
  block.resize(input.size() + LINE_PADDING, '\0');
  uint64_t number = 0;
  bool ok = true;
  for (size_t at = 0; ok && at < input.size();) {
    // view_lines takes what it can from here and returns how many bytes it used, possibly none.
    // What it stops at is cut out below and goes to line(), and the loop then offers it the rest
    // of the block again.
    if (in_block) at += assembler.view_lines(number, block.data() + at, block.data() + input.size());
    ok = !assembler.error();
    // view_lines may have used up the block; without this check an empty line that the input does
    // not hold would be given to line().
    if (at >= input.size()) break;
    size_t end = input.find('\n', at);
    // The last line may lack its LF; it then ends where the input does, and at moves one past the
    // size, which ends the loop.
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(at, end - at);
    // Each line given whole is a copy with padding of its own, and the length passed on leaves
    // that padding out.
    line.resize(end - at + LINE_PADDING, '\0');
    if (ok) ok = assembler.line(++number, line.data(), end - at);
    at = end + 1;
  }
  // Some errors show only at the end: empty input never enters the loop, and finish() is what
  // reports that there is no packet.
  if (ok) ok = assembler.finish();
  Built b{out.files, ""};
  if (!ok) {
    // Once ok is false, error() must hold something, as it is dereferenced unchecked. An error
    // with no key drops that part: "1: not JSON: ..." against "1: type: is missing".
    const BuildError& e = *assembler.error();
    b.error = std::to_string(e.line) + ": " + (e.key.empty() ? "" : e.key + ": ") + e.what;
  }
  return b;
}

// The same input with a space before each object's last brace: the same JSON, but not the form
// --json writes, so that every line goes through the full parser; what an error says stays.
std::string respelled(const std::string& input) {
  std::string out;
  for (size_t at = 0; at < input.size();) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(at, end - at);
    // {"a":1} becomes {"a":1 }. A line that does not end in a brace, such as one cut short, stays
    // as it was, so its error stays the same too.
    if (line.ends_with("}")) line.insert(line.size() - 1, " ");
    out += line + (end < input.size() ? "\n" : "");
    at = end + 1;
  }
  return out;
}

// It gives no creation date, so the header takes NOW, and the messages after it take their net and
// node numbers from it unless they give their own.
const std::string PACKET_LINE =
    R"({"type":"packet","variant":"FSC-0039","orig":{"zone":2,"net":5020,"node":1},"dest":{"zone":2,"net":5020,"node":2}})";

// The header the writer makes of PACKET_LINE at NOW.
PacketBuilder built_header() {
  // The fields spell out NOW: 2025, month 11 because months count from 0, then day 21, hour 6,
  // minute 53 and second 20 at offsets 8 to 14. The zone is expected in both pairs of zone fields.
  return PacketBuilder().origNode(1).destNode(2).origNet(5020).destNet(5020).qOrigZone(2).qDestZone(2).origZone(2)
      .destZone(2).two_plus().year(2025).month(11).header16(8, 21).header16(10, 6).header16(12, 53).header16(14, 20);
}

// The message expected when the input gives only a subject and text: addresses from PACKET_LINE,
// the date from NOW, and the default names All and vornex. A test that sets other names changes
// them on the result.
Message message_of(std::string subject, std::string text) {
  Message m;
  m.origNet = m.destNet = 5020;
  m.origNode = 1;
  m.destNode = 2;
  m.date = "21 Dec 25  06:53:20";
  m.to = "All";
  m.from = "vornex";
  m.subject = std::move(subject);
  m.text = std::move(text);
  return m;
}

TEST(Build, HandWrittenInputTakesItsDefaultsAndItsLinesEndInCr) {
  // The first message is put together from separate objects: each becomes one line ending in CR,
  // with \x01 put before the kludge and the path line but not before AREA or SEEN-BY. The second
  // brings its text whole, and no CR is added to it.
  Built b = build(PACKET_LINE + "\n" + R"({"type":"message","subject":"Hi"})" + "\n" +
                  R"({"type":"area","tag":"FIDO.TEST"})" + "\n" + R"({"type":"kludge","name":"MSGID","value":"2:5020/1 6a1b2c3d"})" +
                  "\n" + R"({"type":"line","text":"Hello."})" + "\n" + R"({"type":"seen_by","value":"5020/1 2"})" + "\n" +
                  R"({"type":"path_line","value":"5020/1"})" + "\n" +
                  R"({"type":"message","to":"Sysop","from":"Ada","subject":"Two","text":"one\rtwo"})" + "\n");
  // ASSERT rather than EXPECT, here and in the tests below: after a failed build there may be no
  // first file to compare.
  ASSERT_EQ(b.error, "");
  Message second = message_of("Two", "one\rtwo");
  second.to = "Sysop";
  second.from = "Ada";
  EXPECT_EQ(b.files, std::vector<std::string>{built_header()
                                                   .message(message_of("Hi", "AREA:FIDO.TEST\r\x01MSGID: 2:5020/1 6a1b2c3d\r"
                                                                             "Hello.\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r"))
                                                   .message(second)
                                                   .end()
                                                   .bytes()});
}

// Lines in the exact form --json writes are read without the full parser; any other form of the
// same line, and a form that is not JSON, go through it and give the same bytes or its error.
TEST(Build, TheViewsOwnLinesAndAnyOtherFormGiveTheSameBytes) {
  const std::string head = PACKET_LINE + "\n" + R"({"type":"message","subject":"Hi"})" + "\n";
  const std::string exact =
      R"({"type":"line","schema":2,"path":"IN.PKT","message_index":1,"offset":117,"line_no":0,"charset":"CP437","text":"Hello, all."})";
  // One space after the first colon is enough to leave the exact form, though the JSON means the
  // same.
  const std::string spaced =
      R"({"type": "line", "schema":2,"path":"IN.PKT","message_index":1,"offset":117,"line_no":0,"charset":"CP437","text":"Hello, all."})";
  const std::string escaped =
      R"({"type":"line","schema":2,"path":"IN.PKT","message_index":1,"offset":117,"line_no":0,"charset":"CP437","text":"Hello, \u0061ll."})";
  const std::string expected = built_header().message(message_of("Hi", "Hello, all.\rHello, all.\r")).end().bytes();
  for (const std::string& form : {exact, spaced, escaped}) {
    SCOPED_TRACE(form);
    // The exact line follows each form, so the switch back from the full parser is tested as well,
    // and the expected text holds the sentence twice.
    Built b = build(head + form + "\n" + exact + "\n");
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.files[0], expected);
  }
  // JSON allows no leading zero, so the parser takes the 0 as the whole number and wants a comma
  // next. Counted from 1, the 0 is byte 70 of the line and the digit after it is byte 71, the one
  // the error names.
  std::string leading_zero = exact;
  leading_zero.replace(leading_zero.find("117"), 3, "0117");
  EXPECT_EQ(build(head + leading_zero + "\n").error, "3: not JSON: Missing a comma or '}' after an object member. at byte 71");
  EXPECT_EQ(build(PACKET_LINE + "\n" + exact + "\n").error, "2: type: a text line comes only inside a message");
}

// Messages, lines and text ends in the view's form, read without the full parser, against the
// same objects through it: the same bytes, or the same error, for the forms at the edges.
TEST(Build, TheViewsFormAndTheFullParserAgreeAtTheEdges) {
  // COST, CHARSET and SUBJECT are places to fill in. They are in capitals because find is
  // case-sensitive and must pass over the keys cost, charset and subject. The attribute 257 is 1 +
  // 256, the private and local bits, in step with the two names listed.
  const std::string message =
      R"({"type":"message","schema":2,"path":"IN.PKT","index":1,"offset":58,"orig":{"net":5020,"node":1},)"
      R"("dest":{"net":5020,"node":2},"attribute":257,"attributes":["MSGPRIVATE","MSGLOCAL"],"cost":COST,)"
      R"("charset":"CHARSET","charset_source":"chrs","date":{"offset":72,"text":"21 Dec 25  06:53:20","accepted":true},)"
      R"("to":{"offset":92,"text":"All","accepted":true},"from":{"offset":96,"text":"Ada","accepted":true},)"
      R"("subject":{"offset":100,"text":"SUBJECT","accepted":true}})";
  // COST is filled in last, yet it stands before the charset and the subject in the template, so
  // find meets the placeholder before anything already put in.
  const auto message_of_form = [&](std::string charset, std::string subject, std::string cost = "0") {
    std::string m = message;
    m.replace(m.find("CHARSET"), 7, charset);
    m.replace(m.find("SUBJECT"), 7, subject);
    m.replace(m.find("COST"), 4, cost);
    return m;
  };
  // extra goes between the charset and the text, where the tag of an area or the name and value of
  // a kludge stand. Every line made here claims offset 110 and CP866, so a text_end has to be
  // chosen to suit that.
  const auto line = [](std::string type, std::string text, std::string extra = "") {
    return R"({"type":")" + type + R"(","schema":2,"path":"IN.PKT","message_index":1,"offset":110,"line_no":0,)"
           R"("charset":"CP866")" + extra + R"(,"text":")" + text + R"("})";
  };
  // A line of another file, or at another offset, in another charset.
  const auto line_in = [](std::string path, std::string offset, std::string charset, std::string text) {
    return R"({"type":"line","schema":2,"path":")" + path + R"(","message_index":1,"offset":)" + offset +
           R"(,"line_no":0,"charset":")" + charset + R"(","text":")" + text + R"("})";
  };
  const std::string end = R"({"type":"text_end","schema":2,"path":"IN.PKT","message_index":1,"offset":OFFSET,"length":9,"terminated":true})";
  const auto text_end = [&](std::string offset) {
    std::string e = end;
    e.replace(e.find("OFFSET"), 6, offset);
    return e;
  };
  // Opens most of the cases: its charset is the CP866 that line() writes, and its subject needs
  // that charset to be encoded.
  const std::string cyrillic = message_of_form("CP866", "Привет");
  // The text_end offsets decide the final CR. The two bytes of "ab" at 110 end at 112, so a
  // text_end at 112 leaves no room for a CR; "ab" at 1234567 with a text_end at 1234570 leaves one
  // byte for it. Costs sit on both sides of the 16-bit limits, -32768 and 32767, and the 72-byte
  // subject is one longer than its field holds.
  const std::string cases[] = {
      cyrillic + "\n" + line("line", R"(Здравствуй, \\ \"All\"\t\/!)") + "\n" + text_end("999"),
      cyrillic + "\n" + line("kludge", "MSGID: 2:5020/1 1", R"(,"name":"MSGID","value":"2:5020/1 1")") + "\n" +
          line("area", "AREA:RU.ТЕСТ", R"(,"tag":"RU.ТЕСТ")") + "\n" + line("seen_by", "SEEN-BY: 5020/1", R"(,"value":"5020/1")") +
          "\n" + line("path_line", "PATH: 5020/1", R"(,"value":"5020/1")") + "\n" + text_end("163"),
      // The text ends where its last line does: no CR after it.
      cyrillic + "\n" + line("line", "ab") + "\n" + text_end("112"),
      cyrillic + "\n" + line("line", R"(a\u0001b)") + "\n" + line("line", "\x7f") + "\n" +
          R"({"type":"text_end","schema":2,"path":"IN.PKT","message_index":1,"offset":1,"length":9,"terminated":false})",
      // A character its charset lacks, and UTF-8 not well formed: the full parser's errors.
      cyrillic + "\n" + line("line", "日本"),
      cyrillic + "\n" + line("line", "\xc0\x80"),
      cyrillic + "\n" + line("line", "\xed\xa0\x80"),
      cyrillic + "\n" + line("line", "\xf4\x90\x80\x80"),
      cyrillic + "\n" + line("line", "\xe2\x82"),
      cyrillic + "\n" + line("line", "\xf0\x9f\x98\x80"),
      cyrillic + "\n" + line("line", "a\x01"),
      cyrillic + "\n" + line("line", R"(a\x)"),
      line("line", "before any message"),
      // Each line read after one that began alike, up to its path or its charset, and one that
      // does not: the same bytes as when each is read alone.
      cyrillic + "\n" + line("line", "a") + "\n" + line_in("IN.PK", "110", "CP866", "b") + "\n" +
          line_in("IN.PKT\\u0041", "110", "CP866", "c") + "\n" + line_in("IN.PKT", "110", "CP866X", "d") + "\n" +
          line_in("IN.PKT", "110", "CP86", "e") + "\n" + line_in("IN.PKT", "110", "CP866", "f") + "\n" +
          R"({"type":"line","schema":1,"path":"IN.PKT","message_index":1,"offset":1,"line_no":0,"charset":"CP866","text":"g"})" +
          "\n" + line("line", "h") + "\n" + text_end("999") + "\n" + cyrillic + "\n" + line("line", "i") + "\n" +
          text_end("999") + "\n" + R"({"type":"line","schema":2,"path":"IN.PKT","mess)",
      // Offsets of every length up to the 19 digits the view writes, and past them: where the
      // text ends against the last line says whether that line has its CR.
      cyrillic + "\n" + line_in("IN.PKT", "12345678", "CP866", "ab") + "\n" + text_end("12345680"),
      cyrillic + "\n" + line_in("IN.PKT", "123456789", "CP866", "ab") + "\n" + text_end("123456791"),
      cyrillic + "\n" + line_in("IN.PKT", "1234567890123456", "CP866", "ab") + "\n" + text_end("1234567890123458"),
      cyrillic + "\n" + line_in("IN.PKT", "12345678901234567", "CP866", "ab") + "\n" + text_end("12345678901234569"),
      cyrillic + "\n" + line_in("IN.PKT", "1234567890123456789", "CP866", "ab") + "\n" + text_end("1234567890123456791"),
      cyrillic + "\n" + line_in("IN.PKT", "12345678901234567890", "CP866", "ab") + "\n" + text_end("12345678901234567892"),
      cyrillic + "\n" + line_in("IN.PKT", "01234567", "CP866", "ab") + "\n" + text_end("1234569"),
      cyrillic + "\n" + line_in("IN.PKT", "1234567", "CP866", "ab") + "\n" + text_end("1234570"),
      // Runs of ASCII and two-byte characters of every length, and characters of three bytes.
      cyrillic + "\n" + line("line", "Привет, мир! ab абв abcdefgh абвгдежз abcdefghi ё Ё №") + "\n" +
          line("line", "║╔═╗ ░▒▓ √ ■") + "\n" + line("line", "a¤b") + "\n" + text_end("999"),
      message_of_form("CP437", R"(Caf\u00e9 \\o/)", "-32768"),
      message_of_form("CP437", "Café", "-0"),
      message_of_form("CP437", "x", "32768"),
      message_of_form("CP437", "x", "-32769"),
      message_of_form("UTF-8", "日本"),
      message_of_form("CP437", "日本"),
      message_of_form("KOI8-Q", "x"),
      message_of_form("CP437", std::string(72, 'x')),
      message_of_form("CP866", std::string(36, 'x')) + "\n" + cyrillic + "\n" + message_of_form("CP866", "второе"),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    const std::string input = PACKET_LINE + "\n" + c + "\n";
    // The same input three ways: in the block, each line given whole, and respelled so that only
    // the full parser reads it. The last is the reference for the other two.
    Built fast = build(input), lines = build(input, false), full = build(respelled(input));
    EXPECT_EQ(fast.error, full.error);
    // Compared after errors as well, so a quick path that wrote more or less than the full parser
    // before it stopped would fail here.
    EXPECT_EQ(fast.files, full.files);
    EXPECT_EQ(lines.error, full.error);
    EXPECT_EQ(lines.files, full.files);
  }
}

TEST(Build, TextWinsOverItsBase64WhenTheTwoDisagree) {
  // "Caf\x82" is "Café" in CP437: the base64 that decodes to the text is taken as it is.
  const std::string same = R"({"type":"message","subject":{"text":"Café","text_base64":"Q2Fmgg==","accepted":true}})";
  // Someone changed the text and left the base64 of the old one: the text is encoded.
  const std::string edited = R"({"type":"message","subject":{"text":"Cafés","text_base64":"Q2Fmgg==","accepted":true}})";
  // Both messages go into one packet, so one comparison covers the base64 that agrees with its
  // text and the one that does not.
  Built b = build(PACKET_LINE + "\n" + same + "\n" + edited + "\n");
  ASSERT_EQ(b.error, "");
  EXPECT_EQ(b.files[0], built_header().message(message_of("Caf\x82", "")).message(message_of("Caf\x82s", "")).end().bytes());
  // The subject is a plain string here, not an object, and the message's own charset decides its
  // bytes: é is C3 A9 in UTF-8 and the single byte 82 in CP437.
  Built utf8 = build(PACKET_LINE + "\n" + R"({"type":"message","charset":"UTF-8","subject":"Café"})" + "\n");
  EXPECT_EQ(utf8.files[0], built_header().message(message_of("Caf\xC3\xA9", "")).end().bytes());
}

TEST(Build, EditedHeaderFieldsAreWrittenAnewFromTheFields) {
  // No message and no end are added, so this is the bare header. Its date is not NOW, so the
  // edited packet below shows whether the date came from these bytes or from the clock.
  std::string raw = PacketBuilder().two_plus().origZone(2).destZone(2).origNet(1).origNode(1).destNet(2).destNode(2)
                        .year(2026).month(1).header16(8, 2).bytes();
  // base64 of the 58 header bytes, made here so the fixture says what it holds.
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // 58 is 19 times 3 plus 1, so the last round has a single byte, and both tests on i give =. The
  // result is 20 groups of four, 80 characters.
  for (size_t i = 0; i < 58; i += 3) {
    // Three bytes are packed into 24 bits and cut into four of 6 below. The casts to uint8_t
    // matter: where char is signed, a byte above 0x7F would otherwise extend its sign over the
    // bits beside it.
    uint32_t n = static_cast<uint8_t>(raw[i]) << 16 | (i + 1 < 58 ? static_cast<uint8_t>(raw[i + 1]) << 8 : 0) |
                 (i + 2 < 58 ? static_cast<uint8_t>(raw[i + 2]) : 0);
    b64 += digits[n >> 18 & 63];
    b64 += digits[n >> 12 & 63];
    b64 += i + 1 < 58 ? digits[n >> 6 & 63] : '=';
    b64 += i + 2 < 58 ? digits[n & 63] : '=';
  }
  Built as_is = build(R"({"type":"packet","raw_base64":")" + b64 + "\"}\n");
  // With only the base64 given, the header comes back unchanged, followed by the two zero bytes
  // that end a packet.
  EXPECT_EQ(as_is.files[0], raw + std::string(2, '\0'));
  Built edited = build(R"({"type":"packet","raw_base64":")" + b64 + R"(","orig":{"net":7}})" + "\n");
  ASSERT_EQ(edited.error, "");
  // Only the net was changed, to 7. The other addresses, the year, the month and the day must
  // still come from the base64. The expected header also sets qOrigZone and qDestZone, which the
  // calls that made raw do not.
  EXPECT_EQ(edited.files[0], PacketBuilder(PacketBuilder().two_plus().qOrigZone(2).qDestZone(2).origZone(2).destZone(2).origNet(7).origNode(1).destNet(2)
                                               .destNode(2).year(2026).month(1).header16(8, 2))
                                 .end()
                                 .bytes());
}

TEST(Build, BadInputIsOneErrorNamingTheLineAndTheKey) {
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  };
  const std::string M = "\n" + PACKET_LINE + "\n";
  const Case cases[] = {
      {"not_json", R"({"type":"packet",)", "1: not JSON: Missing a name for object member. at byte 18"},
      {"not_an_object", "[1,2]", "1: an object belongs on each line, not an array"},
      {"no_type", R"({"schema":2})", "1: type: is missing"},
      {"unknown_type", R"({"type":"parcel"})", "1: type: 'parcel' is no type of the schema"},
      {"unknown_schema", R"({"type":"packet","schema":3})", "1: schema: version 3 is not one vornex reads (1 or 2)"},
      {"wrong_key_type",
       R"({"type":"packet","variant":"FSC-0039","orig":{"net":"5020"},"dest":{}})", "1: orig.net: a number belongs here, not a string"},
      {"out_of_range", R"({"type":"packet","variant":"FSC-0039","orig":{"net":70000},"dest":{}})",
       "1: orig.net: 70000 is out of its range 0-65535"},
      {"not_whole", R"({"type":"packet","variant":"FSC-0039","orig":{"net":1.5},"dest":{}})",
       "1: orig.net: a whole number belongs here"},
      {"number_too_big", R"({"type":"packet","baud":1e999})", "1: not JSON: Number too big to be stored in double. at byte 25"},
      {"nesting", R"({"type":"packet","x":[[[[[[[[[[1]]]]]]]]]]})", "1: objects nested more than 8 deep"},
      {"invalid_utf8", "{\"type\":\"packet\",\"password\":\"\xff\"}", "1: not JSON: Invalid encoding in string. at byte 30"},
      {"unknown_variant", R"({"type":"packet","variant":"FSC-0099","orig":{},"dest":{}})",
       "1: variant: 'FSC-0099' is none of FTS-0001, FSC-0039, FSC-0045 and FSC-0048"},
      {"month_12", R"({"type":"packet","variant":"FTS-0001","orig":{},"dest":{},"created":{"month":12}})",
       "1: created.month: 12 is out of its range 0-11"},
      {"long_password", R"({"type":"packet","variant":"FSC-0039","orig":{},"dest":{},"password":"123456789"})",
       "1: password: is 9 bytes, longer than the 8 its field holds"},
      {"long_subject", M + R"({"type":"message","subject":"12345678901234567890123456789012345678901234567890123456789012345678901x"})",
       "3: subject: is 72 bytes, longer than the 71 its field holds"},
      {"long_subject_text", M + R"({"type":"message","subject":{"text":"12345678901234567890123456789012345678901234567890123456789012345678901x","accepted":true}})",
       "3: subject.text: is 72 bytes, longer than the 71 its field holds"},
      {"unencodable", M + R"({"type":"message","subject":"Re: 日本"})", "3: subject: character 5 has no byte in CP437"},
      {"cost_out_of_range", M + R"({"type":"message","cost":40000})", "3: cost: 40000 is out of its range -32768-32767"},
      {"unknown_charset", M + R"({"type":"message","charset":"EBCDIC"})", "3: charset: names no charset vornex knows: 'EBCDIC'"},
      {"nul_in_text", M + R"({"type":"message"})" + "\n" + R"({"type":"line","text":"a\u0000b"})",
       "4: text: holds a NUL, which would end the text there"},
      {"line_outside_a_message", M + R"({"type":"line","text":"stray"})", "3: type: a text line comes only inside a message"},
      {"message_before_packet", R"({"type":"message"})", "1: type: a message comes only after its packet object"},
      {"bad_base64", R"({"type":"packet","raw_base64":"*"})", "1: raw_base64: is not base64"},
      {"empty", "", "0: the input holds no packet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b = build(c.input);
    EXPECT_EQ(b.error, c.error);
  }
}

TEST(Build, EveryVariantBuildsFromHandWrittenInputAndChecksClean) {
  TempDir dir;
  // FSC-0048 is here twice, with a point and without one. A variant has to be recognised from the
  // bytes alone later, so both forms must be told apart from the other variants.
  const char* const packets[] = {
      R"({"type":"packet","variant":"FTS-0001","orig":{"zone":1,"net":1,"node":1},"dest":{"zone":1,"net":2,"node":2}})",
      R"({"type":"packet","variant":"FSC-0039","orig":{"zone":2,"net":5020,"node":1,"point":3},"dest":{"zone":2,"net":5020,"node":2}})",
      R"({"type":"packet","variant":"FSC-0048","orig":{"zone":2,"net":5020,"node":1,"point":3},"dest":{"zone":2,"net":5020,"node":2}})",
      R"({"type":"packet","variant":"FSC-0048","orig":{"zone":2,"net":5020,"node":1},"dest":{"zone":2,"net":5020,"node":2}})",
      R"({"type":"packet","variant":"FSC-0045","orig":{"zone":2,"net":5020,"node":1,"point":3,"domain":"fidonet"},"dest":{"zone":2,"net":5020,"node":2,"domain":"fidonet"}})",
  };
  // Goes with packets by position: the loop runs over packets and indexes this array, so a new
  // packet needs its variant here at the same place.
  const char* const variants[] = {"FTS-0001", "FSC-0039", "FSC-0048", "FSC-0048", "FSC-0045"};
  for (size_t i = 0; i < std::size(packets); ++i) {
    SCOPED_TRACE(packets[i]);
    const std::string name = "V" + std::to_string(i);
    dir.write(name + ".jsonl", std::string(packets[i]) + "\n" + R"({"type":"message","to":"Sysop","subject":"Test"})" +
                                   "\n" + R"({"type":"line","text":"Hello."})" + "\n");
    // PATH names a directory that does not exist, so no helper program can be found through it and
    // the result does not depend on the machine.
    RunResult r = run_vornex(dir.path(), {"--build", name + ".jsonl", "--output", name + ".PKT"},
                             {"PATH=/nonexistent-vornex-dir", "SOURCE_DATE_EPOCH=1766300000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Read back from the packet file, so the variant is the one its header shows, not the one the
    // input named.
    RunResult json = run_vornex(dir.path(), {"--json", name + ".PKT"});
    EXPECT_NE(json.out.find(std::string("\"variant\":\"") + variants[i] + "\""), std::string::npos) << json.out;
  }
  // One check over the directory covers all five packets. A finding in any of them would show in
  // the output or the status.
  RunResult check = run_vornex(dir.path(), {"--check", "."});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "");
}

// The corpus, the examples and the seeded damaged packets, each through --json and back.
class RoundTrip : public testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. The program is asked which schema it writes,
  // so these tests turn themselves on once it is no longer 1.
  void SetUp() override {
    RunResult r = run_vornex(dir_.path(), {"--json", "-"});
    if (r.out.find("\"schema\":1") != std::string::npos) GTEST_SKIP() << "--json writes schema 1, which does not hold every byte";
  }
  // Every file of `source` (a directory) built back from one --json run; the names that differ.
  std::vector<std::string> differing(const std::string& source, const std::vector<std::string>& names) {
    // The rebuilt files get a directory of their own, since --build refuses to overwrite and the
    // names are the same as in source.
    TempDir out;
    // Made empty beforehand: the next run sends its standard output into this file.
    dir_.write("all.jsonl", "");
    RunResult json = run_vornex(dir_.path(), {"--json", "--raw", source}, {"PATH=/nonexistent-vornex-dir"},
                                dir_ / "all.jsonl");
    EXPECT_EQ(json.status, 0) << json.err;
    RunResult built = run_vornex(dir_.path(), {"--build", "all.jsonl", "--output-dir", out.path()});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    // Read whole by the full parser, the same JSON gives the same bytes.
    const std::string input = read_file(dir_ / "all.jsonl");
    // The same JSON is built again in this process, once as written and once respelled, so every
    // file that makes the round trip also tests the quick path against the full parser.
    Built fast = build(input), full = build(respelled(input));
    EXPECT_EQ(fast.error, "");
    EXPECT_EQ(fast.error, full.error);
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print whole packets on a failure.
    EXPECT_TRUE(fast.files == full.files);
    std::vector<std::string> differ;
    for (const std::string& name : names) {
      // Names, not contents, are collected, so a failed test lists the files that differ. It
      // checks just the names given, so the caller's list must be complete.
      if (read_file(out / name) != read_file(source + "/" + name)) differ.push_back(name);
    }
    return differ;
  }
  TempDir dir_;
};

TEST_F(RoundTrip, SeededDamagedPacketsComeBackByteForByte) {
  TempDir packets;
  std::vector<std::string> names;
  for (const NamedPacket& p : damaged_packets()) {
    packets.write(p.name + ".PKT", p.bytes);
    names.push_back(p.name + ".PKT");
  }
  // The names double as output names in a single directory, so each damaged packet needs its own.
  EXPECT_EQ(differing(packets.path(), names), std::vector<std::string>{});
}

TEST_F(RoundTrip, ExamplesComeBackByteForByte) {
  std::vector<std::string> names;
  for (const std::string& name : file_names(VORNEX_SOURCE_DIR "/examples")) {
    // The .LST file is left out here, and so out of the copy below too. The copy is needed because
    // --json is given a whole directory and would read that file with the others.
    if (name != "FTSCPROD.LST") names.push_back(name);
  }
  TempDir copy;
  for (const std::string& name : names) copy.write(name, read_file(VORNEX_SOURCE_DIR "/examples/" + name));
  EXPECT_EQ(differing(copy.path(), names), std::vector<std::string>{});
}

TEST_F(RoundTrip, RealPacketsComeBackByteForByte) {
  std::string corpus = corpus_dir();
  // Without the corpus the test counts as skipped, not as passed.
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  EXPECT_EQ(differing(corpus + "/real", file_names(corpus + "/real")), std::vector<std::string>{});
}

// A packet object and the records of --json=messages build the packet again, byte for byte, when
// every record says it is lossless; one that says it is not is an error.
TEST_F(RoundTrip, APacketObjectAndLosslessRecordsComeBackByteForByte) {
  const std::string example = VORNEX_SOURCE_DIR "/examples/FSC0039.PKT";
  RunResult json = run_vornex(dir_.path(), {"--json", example});
  RunResult records = run_vornex(dir_.path(), {"--json=messages", example});
  ASSERT_EQ(records.status, 0) << records.err;
  // The packet object is searched for because other objects may stand before it. The line is taken
  // with its LF, so that the records can follow directly.
  const size_t packet_at = json.out.find("{\"type\":\"packet\"");
  ASSERT_NE(packet_at, std::string::npos);
  const std::string packet_line = json.out.substr(packet_at, json.out.find('\n', packet_at) + 1 - packet_at);
  Built b = build(packet_line + records.out);
  ASSERT_EQ(b.error, "");
  EXPECT_EQ(b.files[0], read_file(example));
  std::string lossy = records.out;
  lossy.replace(lossy.find("\"lossless\":true"), 15, "\"lossless\":false");
  EXPECT_EQ(build(packet_line + lossy).error,
            "2: lossless: the record's text is not its bytes' exact image; --json writes them");
}

TEST(BuildOutputs, NewFilesOnlyOneNameOnceAndNothingPartial) {
  TempDir dir;
  const std::string packet = PACKET_LINE + "\n" + R"({"type":"message","subject":"x"})" + "\n";
  // The output name is the last part of the path: IN.SU0:A.PKT gives A.PKT and sub/B.PKT gives
  // B.PKT.
  dir.write("two.jsonl", R"({"type":"file","path":"IN.SU0:A.PKT","kind":"packet"})" "\n" + packet +
                             R"({"type":"file","path":"sub/B.PKT","kind":"packet"})" "\n" + packet);
  dir.write("same.jsonl", R"({"type":"file","path":"a/X.PKT"})" "\n" + packet + R"({"type":"file","path":"b/X.PKT"})" "\n" + packet);
  dir.write("bad.jsonl", packet + R"({"type":"message","subject":7})" "\n");
  dir.mkdir("out");
  dir.mkdir("same");
  const std::vector<std::string> env = {"PATH=/nonexistent-vornex-dir", "SOURCE_DATE_EPOCH=1766300000"};
  RunResult r = run_vornex(dir.path(), {"--build", "two.jsonl", "--output-dir", "out"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_names(dir / "out"), (std::vector<std::string>{"A.PKT", "B.PKT"}));
  // The same command again: now A.PKT is there, and the run stops at the first file object.
  r = run_vornex(dir.path(), {"--build", "two.jsonl", "--output-dir", "out"}, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vornex: two.jsonl:1: path: out/A.PKT exists; --build writes only new files\n");
  r = run_vornex(dir.path(), {"--build", "same.jsonl", "--output-dir", "same"}, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vornex: same.jsonl:4: path: two inputs are named X.PKT: one would overwrite the other\n");
  r = run_vornex(dir.path(), {"--build", "two.jsonl"}, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vornex: two.jsonl:4: path: the input holds more than one file: give --output-dir DIR\n");
  r = run_vornex(dir.path(), {"--build", "bad.jsonl", "--output", "BAD.PKT"}, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vornex: bad.jsonl:3: subject: a string or an object belongs here, not a number\n");
  r = run_vornex(dir.path(), {"--build", "bad.jsonl"}, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // An input that cannot be had is said as the views say it.
  for (const char* name : {"out", "missing.jsonl"}) {
    // Status 5 is for input that cannot be read, apart from the 2 for input that is wrong. out is
    // the directory made above, and its first letter picks the message.
    r = run_vornex(dir.path(), {"--build", name}, env);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vornex: ") + name + ": " + (name[0] == 'o' ? "Is a directory" : "No such file or directory") + "\n");
  }
  // BAD.PKT is not in the list: the failed --output run left nothing behind under that name.
  EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"bad.jsonl", "same.jsonl", "two.jsonl"}));
  // The first X.PKT was finished before the clash was found, so it stays.
  EXPECT_EQ(file_names(dir / "same"), std::vector<std::string>{"X.PKT"});
}

TEST(BuildOutputs, PastTheMemoryBoundALaterErrorSaysThePacketIsPartial) {
  TempDir dir;
  std::string input = PACKET_LINE + "\n" + R"({"type":"message","subject":"big"})" + "\n";
  const std::string line = R"({"type":"line","text":")" + std::string(8000, 'x') + "\"}\n";
  for (int i = 0; i < 700; ++i) input += line;  // 5.6 MB of text, past the 1 MiB held back
  dir.write("big.jsonl", input + R"({"type":"line","text":1})" "\n");
  dir.write("OUT", "");
  RunResult r = run_vornex(dir.path(), {"--build", "big.jsonl"}, {"SOURCE_DATE_EPOCH=1766300000"}, dir / "OUT");
  // Status 6, not the usual 2: bytes that have gone to standard output cannot be taken back, so
  // the caller must be able to tell that a partial packet is out there.
  EXPECT_EQ(r.status, 6);
  const size_t written = read_file(dir / "OUT").size();
  EXPECT_GE(written, size_t{4} << 20);
  // The message has to give the exact size of what arrived, so the count is read from the file and
  // not fixed here.
  EXPECT_EQ(r.err, "vornex: big.jsonl:703: text: a string belongs here, not a number; the first " + std::to_string(written) +
                       " bytes of a packet went to standard output already\n");
  // The same input to a named file is an ordinary error with status 2, and the listing at the end
  // shows that no NEW.PKT remains.
  r = run_vornex(dir.path(), {"--build", "big.jsonl", "--output", "NEW.PKT"}, {"SOURCE_DATE_EPOCH=1766300000"});
  EXPECT_EQ(r.status, 2);
  // Standard output that cannot take what streams past the bound is a write error, said so.
  dir.write("sound.jsonl", input);
  // Every write to /dev/full fails for lack of space. The input has no fault this time, so the
  // write is the only thing that can go wrong.
  r = run_vornex(dir.path(), {"--build", "sound.jsonl"}, {"SOURCE_DATE_EPOCH=1766300000"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vornex: error writing standard output: No space left on device\n");
  ::unlink((dir / "sound.jsonl").c_str());
  EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"OUT", "big.jsonl"}));
}

}  // namespace

namespace {

// The hand-written examples of doc/build.md build into packets that check clean.
TEST(BuildManual, TheExamplesBuildIntoSoundPackets) {
  const std::string doc = read_file(VORNEX_SOURCE_DIR "/doc/build.md");
  TempDir dir;
  size_t count = 0;
  // The opening fence with its LF is 8 characters long, so the example starts at at + 8 and runs
  // to the next fence.
  for (size_t at = doc.find("```json\n"); at != std::string::npos; at = doc.find("```json\n", at + 1)) {
    size_t begin = at + 8;
    std::string example = doc.substr(begin, doc.find("```", begin) - begin);
    const std::string name = "EX" + std::to_string(count++);
    dir.write(name + ".jsonl", example);
    RunResult r = run_vornex(dir.path(), {"--build", name + ".jsonl", "--output", name + ".PKT"},
                             {"PATH=/nonexistent-vornex-dir", "SOURCE_DATE_EPOCH=1766300000"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // Without a fixed count the test would pass on a manual in which no example was found. Adding an
  // example means raising this number.
  EXPECT_EQ(count, 2u);
  RunResult check = run_vornex(dir.path(), {"--check", "."});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "");
  RunResult json = run_vornex(dir.path(), {"--json", "EX1.PKT"});
  // EX1 is the second example. Its à must come back as the same character, which covers the way
  // into the packet's charset and out again.
  EXPECT_NE(json.out.find("\"text\":\"Today: soupe à l'oignon.\""), std::string::npos) << json.out;
}

}  // namespace

}  // namespace vornex
