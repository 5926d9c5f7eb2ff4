// The JSON Lines writer's shortcuts: the scan for bytes that need base64 or escapes, the objects of
// a line, a message and a text's end written whole against the writer's calls one by one, numbers'
// digits, and a streamed text through a charset's table.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "json/json_lines.h"
#include "packet/charset.h"
#include "packet/attribute_names.h"
#include "platform/output_sink.h"

namespace vornex {

namespace {

// Holds the JSON Lines writer's fast paths to its plain ones. Most tests write the same values
// twice, once call by call and once through a call that makes the whole object, each through
// written() into a temporary file of its own, and compare the bytes. A fast path may decline by
// returning false; it must then have put out nothing, because its caller writes the object with
// the plain calls instead. The writer's charset and path are set before the objects that depend on
// them. The remaining tests compare digits with the standard library's, or parse the output with
// RapidJSON and compare it with the charset's table.
TEST(JsonLinesScan, AByteThatNeedsBase64IsFoundAtEveryPlace) {
  // Lengths up to 40 put the byte in a first block of 16, in a second, and in a tail of up to 8
  // bytes, as well as in strings shorter than one block.
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      // The edges of the plain range from outside: 0x1F is the last control before the space and
      // 0x7F comes right after '~'. 0x8D is 0x0D with its top bit set, so a scan that dropped that
      // bit would take the one for the other.
      for (unsigned char c : {0x00, 0x0D, 0x1F, 0x7F, 0x80, 0x8D, 0xFF}) {
        std::string s(length, 'a');
        s[at] = static_cast<char>(c);
        EXPECT_TRUE(vornex::needs_base64(s)) << length << " bytes, " << int(c) << " at " << at;
      }
      // Space and '~' are the first and last plain bytes, 0x20 and 0x7E. A quote and a backslash
      // need an escape in JSON, but no base64.
      for (char c : {' ', '~', '"', '\\'}) {
        std::string s(length, 'a');
        s[at] = c;
        EXPECT_FALSE(vornex::needs_base64(s)) << length << " bytes, " << c << " at " << at;
      }
    }
  }
}

// What a writer puts out, read back from a temporary file.
template <typename Body>
std::string written(Body body) {
  // An array and not a pointer to a literal, because mkstemp() writes the name it chose over the
  // X's.
  char name[] = "/tmp/vornex-json-lines-XXXXXX";
  // The name is removed as soon as the file is open; the file itself lives until its descriptor is
  // closed, so nothing stays in /tmp even when a body fails.
  int fd = ::mkstemp(name);
  ::unlink(name);
  {
    // The writer is built on the sink and the tables, so it is declared last and destroyed first.
    // The scope ends all three before the file is read back.
    platform::OutputSink sink(fd);
    vornex::CharsetTables tables;
    vornex::JsonLines out(sink, tables);
    body(out);
    // Without the flush, bytes still in the sink's buffer would be missing from what is read
    // below.
    sink.flush();
  }
  std::string bytes;
  char block[4096];
  ::lseek(fd, 0, SEEK_SET);
  // Writing left the descriptor's position at the end, hence the seek to the start. The count is
  // signed, so that an error's -1 ends the loop just as the 0 at the end of the file does.
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

// Every byte value once, for the cases that run a string through a charset's whole table.
std::string every_byte() {
  std::string bytes;
  // The counter is an int: an unsigned char would wrap to 0 after 255 and the loop would not end.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Each case runs with raw off and on. A shortcut that is taken must give the very bytes of the
// single calls; one that declines must give none.
TEST(JsonLinesLineObject, WritesWhatTheCallsOneByOneWriteOrLeavesItToThem) {
  using Field = vornex::JsonLines::LineField;
  using vornex::Charset;
  // A line to write and, in shortcut, whether line_object() is expected to take it. The keys and
  // bytes of the fields go out in the order given here.
  struct Case {
    const char* what;
    std::string path;
    Charset charset;
    std::vector<Field> fields;
    uint32_t part;
    bool more;
    bool shortcut;
  };
  const std::string all = every_byte();
  // 8192 bytes in both strings, but 0xE0 is a Cyrillic letter in CP866 and takes two bytes in
  // UTF-8, so the second one's text comes out as 16384 bytes.
  const std::string long_line(8192, 'x');
  const std::string long_cyrillic(8192, '\xE0');
  // Fields that are some of the whole line's bytes, as the body's lines give them.
  const std::string msgid = "MSGID: 2:5020/2140.86 4e5feb6b", seen_by = "SEEN-BY: 5020/400 545 715 758 828 830 845";
  // The value starts at 7, after "REPLY: ", and at 9 after "SEEN-BY: ". The high bytes grow in
  // UTF-8 and the quotes gain a backslash, so a field's place in the written text is not its place
  // in the line's bytes.
  const std::string cyrillic = "REPLY: \x8f\xe0\xa8\xa2\xa5\xe2 1", quoted = "SEEN-BY: 1/2 \"3\"";
  // The tab at index 4 is in neither the name (0 to 2) nor the value (from 5 on), so only the text
  // holds an escape, and it stands before the value's bytes.
  const std::string tab_before = "PID:\tGED 1.1", long_value = "PATH: " + std::string(200, '7');
  // Cuts a view and not a string, so that a field shares the line's own storage;
  // std::string::substr would make a temporary and leave the view dangling. The strings cut must
  // outlive the cases. A start equal to the size gives an empty view, as the empty value needs.
  auto sub = [](const std::string& s, size_t at, size_t n = std::string::npos) { return std::string_view(s).substr(at, n); };
  // Three cases are to be declined: two whose UTF-8 goes beyond ASCII and one whose path needs
  // base64. UTF-8 that is ASCII alone is still taken.
  const std::vector<Case> cases = {
      {"an empty line", "A.PKT", Charset::cp437, {{"text", ""}}, 0, false, true},
      {"a kludge whose fields are the line's bytes", "A.PKT", Charset::cp866,
       {{"name", sub(msgid, 0, 5)}, {"value", sub(msgid, 7)}, {"text", msgid}}, 0, false, true},
      {"a SEEN-BY whose value is the line's bytes", "A.PKT", Charset::cp866,
       {{"value", sub(seen_by, 9)}, {"text", seen_by}}, 0, false, true},
      {"a value of the line's bytes in Cyrillic", "A.PKT", Charset::cp866,
       {{"name", sub(cyrillic, 0, 5)}, {"value", sub(cyrillic, 7)}, {"text", cyrillic}}, 0, false, true},
      {"a value of the line's bytes with quotes", "A.PKT", Charset::cp437,
       {{"value", sub(quoted, 9)}, {"text", quoted}}, 0, false, true},
      {"a line whose control is before its fields", "A.PKT", Charset::cp437,
       {{"name", sub(tab_before, 0, 3)}, {"value", sub(tab_before, 5)}, {"text", tab_before}}, 0, false, true},
      {"a long value of the line's bytes", "A.PKT", Charset::latin1,
       {{"value", sub(long_value, 6)}, {"text", long_value}}, 0, false, true},
      {"an empty value of the line's bytes", "A.PKT", Charset::cp437,
       {{"value", sub(seen_by, seen_by.size())}, {"text", seen_by}}, 0, false, true},
      {"a value of the line's bytes in UTF-8", "A.PKT", Charset::utf8,
       {{"name", sub(cyrillic, 0, 5)}, {"value", sub(cyrillic, 7)}, {"text", cyrillic}}, 0, false, false},
      {"a line of mail", "in/0000FFFF.PKT", Charset::cp437, {{"text", "The quick brown fox jumps over the lazy dog"}},
       0, false, true},
      {"a line of a whole chunk", "A.PKT", Charset::cp437, {{"text", long_line}}, 0, false, true},
      {"a whole chunk of Cyrillic", "A.PKT", Charset::cp866, {{"text", long_cyrillic}}, 0, false, true},
      {"a quote and a backslash", "A.PKT", Charset::cp437, {{"text", "say \"hi\" to C:\\FIDO\\"}}, 0, false, true},
      {"Cyrillic and ASCII, blocks of 16 cut anywhere", "A.PKT", Charset::cp866,
       {{"text", "\x8f\xe0\xa8\xa2\xa5\xe2, All! Just \"quoted\" \x8d and \xad tab\there\x1b[0m DEL\x7f"}}, 0, false,
       true},
      {"steps of two blocks, the first plain and the second not, and the other way", "A.PKT", Charset::cp866,
       {{"text", "The quick brown fox jumps over \x8f\xe0\xa8 the lazy dog, and \"32\" more bytes of plain text, "
                 "which then stay plain to the end of the step and beyond it, into the tail."}},
       0, false, true},
      {"every byte in CP437", "A.PKT", Charset::cp437, {{"text", all}}, 0, false, true},
      {"every byte in CP866", "A.PKT", Charset::cp866, {{"text", all}}, 0, false, true},
      {"every byte in LATIN-1, its C1 controls", "A.PKT", Charset::latin1, {{"text", all}}, 0, false, true},
      {"every byte in CP10000, whose codecs disagree", "A.PKT", Charset::cp10000, {{"text", all}}, 0, false, true},
      {"every byte in ASCII, half of them no character", "A.PKT", Charset::ascii, {{"text", all}}, 0, false, true},
      {"UTF-8 that is ASCII", "A.PKT", Charset::utf8, {{"text", "plain \"words\"\r"}}, 0, false, true},
      {"UTF-8 beyond ASCII", "A.PKT", Charset::utf8, {{"text", "caf\xc3\xa9"}}, 0, false, false},
      {"a kludge", "A.PKT", Charset::cp866,
       {{"name", "MSGID"}, {"value", "2:5020/2140.86 4e5feb6b"}, {"text", "MSGID: 2:5020/2140.86 4e5feb6b"}}, 0, false,
       true},
      {"a kludge with high bytes in each field", "A.PKT", Charset::cp866,
       {{"name", "\x8f\xa8"}, {"value", "\xe0\x01"}, {"text", "\x8f\xa8: \xe0\x01"}}, 0, false, true},
      {"a first part", "A.PKT", Charset::cp437, {{"text", long_line}}, 0, true, true},
      {"a last part", "A.PKT", Charset::cp866, {{"value", "2:5020/1 2"}, {"text", "2:5020/1 2"}}, 3, false, true},
      {"a path that needs base64", "\x8e\x8f.PKT", Charset::cp437, {{"text", "text"}}, 0, false, false},
  };
  // Raw mode changes when a string gets base64 beside its text: by its bytes, as needs_base64()
  // judges them, and not by whether the text loses something.
  for (bool raw : {false, true}) {
    for (const Case& c : cases) {
      // The reference. The order of the calls is the order of the members, so the shortcut has to
      // keep it.
      std::string one_by_one = written([&](vornex::JsonLines& out) {
        out.set_raw(raw);
        out.set_charset(c.charset);
        out.set_path(c.path);
        out.begin("kludge");
        out.path_string("path");
        out.number("message_index", 12);
        // More than 32 bits hold, so a narrowed offset would show.
        out.number("offset", 1234567890123ull);
        out.number("line_no", 0);
        out.text("charset", vornex::charset_name(c.charset));
        for (const Field& f : c.fields) out.packet_string(f.key, f.bytes);
        // A line given whole has neither member. A first part has part 0 with more true, and a
        // last part has, for example, part 3 with more false, so either value alone is enough to
        // write both.
        if (c.part != 0 || c.more) {
          out.number("part", c.part);
          out.boolean("more", c.more);
        }
        out.end();
      });
      bool taken = false;
      std::string whole = written([&](vornex::JsonLines& out) {
        out.set_raw(raw);
        out.set_charset(c.charset);
        out.set_path(c.path);
        taken = out.line_object("kludge", 12, 1234567890123ull, 0, vornex::charset_name(c.charset), c.fields, c.part,
                                c.more);
      });
      EXPECT_EQ(taken, c.shortcut) << c.what << (raw ? ", raw" : "");
      if (taken) {
        EXPECT_EQ(whole, one_by_one) << c.what << (raw ? ", raw" : "");
      } else {
        // Anything put out before declining would stay in the output, in front of the object its
        // caller then writes.
        EXPECT_EQ(whole, "") << c.what << (raw ? ", raw" : "");
      }
    }
  }
}

// Each byte of an 8-bit charset as a string of its own, inside the quotes, and whether its
// text loses it: a string of one byte goes through the table byte by byte.
struct LoneGlyphs {
  // Indexed by byte value, and kept as written: escaped, in UTF-8, without the quotes.
  std::vector<std::string> insides;
  std::vector<bool> lost;
};
LoneGlyphs lone_glyphs(vornex::Charset charset) {
  LoneGlyphs lone;
  // One object for each byte, in byte order, so that the n-th value found in the output belongs to
  // byte n.
  const std::string json = written([&](vornex::JsonLines& out) {
    out.set_charset(charset);
    for (int b = 0; b < 256; ++b) {
      out.begin("x");
      out.key("t");
      // The string is built from a count and a character, so that byte 0 is held as a byte and
      // does not end it.
      lone.lost.push_back(out.packet_string_value(std::string(1, static_cast<char>(b))));
      out.end();
    }
  });
  // Skips the five characters of "t":" and takes all up to the quote, brace and line end that
  // close the object. The byte '"' is written as \" and then closed by a quote: the search passes
  // over the escaped one, since no brace follows it, and gives back \" whole.
  for (size_t at = 0; (at = json.find("\"t\":\"", at)) != std::string::npos;) {
    at += 5;
    const size_t end = json.find("\"}\n", at);
    lone.insides.push_back(json.substr(at, end - at));
    at = end;
  }
  return lone;
}

// Lines of every 8-bit charset whose blocks of 16 hold its characters of two UTF-8 bytes and
// plain ASCII (what goes through vectors), each byte value put at each place of a whole block and
// of a last short one: a line object and a streamed text come out as the bytes one by one.
TEST(JsonLinesLineObject, EveryByteAmongTwoByteCharactersComesOutAsItDoesAlone) {
  const vornex::CharsetTables tables;
  for (size_t c = 0; c < vornex::CHARSET_COUNT; ++c) {
    const auto charset = static_cast<vornex::Charset>(c);
    // In UTF-8 a high byte is no character by itself, so there is nothing to be written alone and
    // joined again.
    if (charset == vornex::Charset::utf8) continue;
    const std::string_view name = vornex::charset_name(charset);
    const vornex::CharsetTables::Table& table = tables.table(charset);
    const LoneGlyphs lone = lone_glyphs(charset);
    // Asserted and not only expected, since the glyphs are indexed below by any byte value.
    ASSERT_EQ(lone.insides.size(), 256u) << name;
    // The charset's characters of two UTF-8 bytes (past the C1 controls), a letter among them.
    std::string filler;
    // Code points from 0xA0 to 0x7FF take two bytes in UTF-8 and are no C1 controls.
    for (int b = 0x80; b < 256; ++b) {
      if (table[b].kind == vornex::UnitKind::code_point && table[b].code_point >= 0xA0 && table[b].code_point < 0x800) {
        filler.push_back(static_cast<char>(b));
        // The fourth character brings the size to 4, so a 'k' follows and makes it 5; the next
        // comes at 9. Every fifth byte of the filler is thus ASCII.
        if (filler.size() % 5 == 4) filler.push_back('k');
      }
    }
    // ASCII has no such characters. The filler must not be empty in any case, as its size is the
    // divisor below.
    if (filler.empty()) filler = "plain";
    std::vector<std::string> lines;
    for (int b = 0; b < 256; ++b) {
      for (size_t length : {16, 25, 40}) {
        // For 16 bytes, every place. For 25, places 15 to 24: the last of the first block and the
        // 9 left over. For 40, places 30 to 39: the last two of the second block and the 8 left
        // over. That makes 36 lines for each byte value, 9216 for a charset.
        for (size_t at = length == 16 ? 0 : length - 10; at < length; ++at) {
          std::string s;
          // The filler starts at another character for each byte value, so the neighbours of the
          // tested byte vary too.
          for (size_t i = 0; i < length; ++i) s.push_back(filler[(i + static_cast<size_t>(b)) % filler.size()]);
          s[at] = static_cast<char>(b);
          lines.push_back(s);
        }
      }
    }
    for (bool raw : {false, true}) {
      std::string one_by_one = written([&](vornex::JsonLines& out) {
        out.set_raw(raw);
        out.set_charset(charset);
        out.set_path("A.PKT");
        for (size_t i = 0; i < lines.size(); ++i) {
          const std::string& s = lines[i];
          // The text expected is the glyphs of the single bytes joined, and it loses something if
          // any one of them does. This holds only because the charset gives each byte a meaning
          // that does not depend on its neighbours.
          std::string inside;
          bool lost = false;
          for (char byte : s) {
            inside += lone.insides[static_cast<unsigned char>(byte)];
            lost = lost || lone.lost[static_cast<unsigned char>(byte)];
          }
          out.begin("line");
          out.path_string("path");
          out.number("message_index", 1);
          out.number("offset", 100 + i);
          out.number("line_no", i);
          out.text("charset", name);
          out.key("text");
          out.key(inside);
          // Base64 comes right after the text: in raw mode for the bytes' sake, otherwise only
          // when the text cannot give them back.
          if (raw ? vornex::needs_base64(s) : lost) out.base64("text", s);
          // Odd lines are written as parts, with part 1 and more true, so that both endings of the
          // object alternate within one output.
          if (i % 2 == 1) {
            out.number("part", 1);
            out.boolean("more", true);
          }
          out.end();
        }
      });
      std::string whole = written([&](vornex::JsonLines& out) {
        out.set_raw(raw);
        out.set_charset(charset);
        out.set_path("A.PKT");
        for (size_t i = 0; i < lines.size(); ++i) {
          const vornex::JsonLines::LineField fields[] = {{"text", lines[i]}};
          // A failed assertion leaves only this lambda. The output is then short, and the
          // comparison of sizes below stops the test.
          ASSERT_TRUE(out.line_object("line", 1, 100 + i, i, name, fields, i % 2, i % 2 == 1));
        }
      });
      // Must come before std::mismatch, which is given no end for the second string and would read
      // past it if that were the shorter one.
      ASSERT_EQ(whole.size(), one_by_one.size()) << name << (raw ? ", raw" : "");
      // Compared as a bool, so that a failure names the first place that differs instead of
      // printing thousands of lines.
      EXPECT_TRUE(whole == one_by_one) << name << (raw ? ", raw" : "") << ": first differs at "
                                       << std::mismatch(whole.begin(), whole.end(), one_by_one.begin()).first - whole.begin();
    }
    // A record's text, whole and byte by byte.
    auto text_of = [&](bool bytewise) {
      // What finish_text() reports is returned with the JSON, so the comparison covers the loss as
      // well as the bytes.
      bool lossy = false;
      std::string json = written([&](vornex::JsonLines& out) {
        out.set_charset(charset);
        out.begin("record");
        out.begin_text("text");
        for (const std::string& s : lines) {
          // All the lines form one text. They are fed either a line at a time or a byte at a time,
          // and where the pieces are cut must not show in the output.
          if (!bytewise) out.text_piece(s);
          for (size_t i = 0; bytewise && i < s.size(); ++i) out.text_piece(std::string_view(s).substr(i, 1));
        }
        lossy = out.finish_text();
        out.end();
      });
      return std::make_pair(json, lossy);
    };
    EXPECT_TRUE(text_of(false) == text_of(true)) << name;
  }
}

// A line's offset is made from the last line's by the step between them: steps carried across
// digits, into a digit more, past 10^8, backwards, too long to step, and from a new file.
TEST(JsonLinesLineObject, EachOffsetIsWrittenAsItsNumber) {
  struct Line {
    const char* path;  // null: the same file
    uint64_t offset;
  };
  // Some of the steps: 99 to 100 and 9999990 to 10000005 gain a digit; 199 to 298 adds 99 and
  // carries twice; 1198 comes twice, a step of zero, and then goes back to 1197; 1396 to 9999990
  // is a long leap; 100000099 to 99999998 goes back and loses a digit.
  const Line lines[] = {{"A.PKT", 58},       {nullptr, 99},       {nullptr, 100},      {nullptr, 101},
                        {nullptr, 109},      {nullptr, 110},      {nullptr, 199},      {nullptr, 298},
                        {nullptr, 999},      {nullptr, 1000},     {nullptr, 1099},     {nullptr, 1198},
                        {nullptr, 1198},     {nullptr, 1197},     {nullptr, 1296},     {nullptr, 1396},
                        {nullptr, 9999990},  {nullptr, 10000005}, {nullptr, 19999999}, {nullptr, 20000000},
                        {nullptr, 99999950}, {nullptr, 99999999}, {nullptr, 100000000}, {nullptr, 100000001},
                        {nullptr, 100000099}, {nullptr, 99999998}, {nullptr, 99999999}, {"B.PKT", 100},
                        {nullptr, 150},      {"C.PKT", 170}};
  std::string one_by_one = written([&](vornex::JsonLines& out) {
    for (const Line& l : lines) {
      if (l.path != nullptr) out.set_path(l.path);
      out.begin("line");
      out.path_string("path");
      out.number("message_index", 1);
      out.number("offset", l.offset);
      out.number("line_no", 0);
      out.text("charset", "CP866");
      out.packet_string("text", "text");
      out.end();
    }
  });
  // One writer takes all the lines, since what is tested is what it carries from one line to the
  // next. A path is set only where the file changes.
  std::string whole = written([&](vornex::JsonLines& out) {
    for (const Line& l : lines) {
      if (l.path != nullptr) out.set_path(l.path);
      const vornex::JsonLines::LineField text[] = {{"text", "text"}};
      EXPECT_TRUE(out.line_object("line", 1, l.offset, 0, "CP866", text, 0, false));
    }
  });
  EXPECT_EQ(whole, one_by_one);
}

// The head before the offset is made once a message and type: a new message, type or path makes
// it again.
TEST(JsonLinesLineObject, ANewMessageTypeOrPathIsSaidInTheNextLine) {
  struct Line {
    const char* path;  // null: the same file
    const char* type;
    uint64_t index, offset, number;
    vornex::Charset charset;
  };
  using vornex::Charset;
  // The changes come one at a time where they can: type alone from the first line to the second,
  // message alone from the third to the fourth, path alone (with the offset) at B.PKT. The charset
  // changes only together with the message index.
  const Line lines[] = {{"A.PKT", "line", 1, 100, 0, Charset::cp866}, {nullptr, "kludge", 1, 150, 1, Charset::cp866},
                        {nullptr, "line", 1, 191, 2, Charset::cp866}, {nullptr, "line", 2, 400, 0, Charset::latin1},
                        {nullptr, "seen_by", 2, 450, 1, Charset::latin1}, {nullptr, "path_line", 2, 460, 2, Charset::latin1},
                        {nullptr, "area", 2, 470, 3, Charset::latin1}, {nullptr, "kludge", 2, 480, 4, Charset::latin1},
                        {nullptr, "line", 2, 490, 5, Charset::latin1}, {"B.PKT", "line", 2, 58, 0, Charset::latin1},
                        // Heads of 64 and 96 bytes, one more, and longer.
                        {"in/01234.PKT", "line", 2, 60, 1, Charset::latin1},
                        {"in/012345.PKT", "line", 2, 70, 2, Charset::latin1},
                        {"/var/spool/fido/inbound/secure/012345.PKT", "seen_by", 3, 80, 0, Charset::cp866},
                        {"/var/spool/fido/inbound/secure/0123456.PKT", "seen_by", 3, 90, 1, Charset::cp866},
                        {"/var/spool/fido/inbound/secure/00112233445566778899/one/two/three.PKT", "line", 3, 95, 2,
                         Charset::cp866}};
  std::string one_by_one = written([&](vornex::JsonLines& out) {
    for (const Line& l : lines) {
      if (l.path != nullptr) out.set_path(l.path);
      out.begin(l.type);
      out.path_string("path");
      out.number("message_index", l.index);
      out.number("offset", l.offset);
      out.number("line_no", l.number);
      // Only the name of the charset varies here. The text is plain ASCII, so no set_charset() is
      // needed.
      out.text("charset", vornex::charset_name(l.charset));
      out.packet_string("text", "text");
      out.end();
    }
  });
  std::string whole = written([&](vornex::JsonLines& out) {
    for (const Line& l : lines) {
      if (l.path != nullptr) out.set_path(l.path);
      const vornex::JsonLines::LineField text[] = {{"text", "text"}};
      EXPECT_TRUE(out.line_object(l.type, l.index, l.offset, l.number, vornex::charset_name(l.charset), text, 0, false));
    }
  });
  EXPECT_EQ(whole, one_by_one);
}

// A text line's object by its kind: the fields of each kind, as line_object() writes them.
TEST(JsonLinesLineObject, EachKindOfLineHasItsFields) {
  using vornex::BodyLineKind;
  using Field = vornex::JsonLines::LineField;
  // A split line as the parser gives it, with the type and the fields that must be made from it.
  struct Case {
    vornex::BodyLine line;
    const char* type;
    std::vector<Field> fields;
  };
  // The places cut below count the leading 0x01: in the MSGID line the name is at 1 to 5 and the
  // value starts at 8, and in the PATH line the value starts at 7.
  const std::string text = "Hello, \x8f\xe0\xa8\xa2\xa5\xe2!", msgid = "\x01MSGID: 2:5020/1 4e5feb6b";
  const std::string area = "AREA:RU.FILM", seen_by = "SEEN-BY: 5020/400 545", path = "\x01PATH: 5020/2140 1042";
  const std::string part = "4e5feb6b more", tail = std::string(100, '4');
  auto sub = [](const std::string& s, size_t at, size_t n = std::string::npos) { return std::string_view(s).substr(at, n); };
  // A kludge's or path's text is given without its leading 0x01. A later part has no such byte and
  // is given whole; its name comes from the line it continues, since its own bytes do not hold it.
  // A path's name is not among its fields.
  const std::vector<Case> cases = {
      {{BodyLineKind::text, 300, 6, text, {}, {}, 0, false}, "line", {{"text", text}}},
      {{BodyLineKind::kludge, 127, 1, msgid, sub(msgid, 1, 5), sub(msgid, 8), 0, false},
       "kludge",
       {{"name", sub(msgid, 1, 5)}, {"value", sub(msgid, 8)}, {"text", sub(msgid, 1)}}},
      {{BodyLineKind::kludge, 9000, 2, part, "MSGID", part, 1, true},
       "kludge",
       {{"name", "MSGID"}, {"value", part}, {"text", part}}},
      {{BodyLineKind::area, 114, 0, area, {}, sub(area, 5), 0, false}, "area", {{"tag", sub(area, 5)}, {"text", area}}},
      {{BodyLineKind::seen_by, 728, 23, seen_by, {}, sub(seen_by, 9), 0, false},
       "seen_by",
       {{"value", sub(seen_by, 9)}, {"text", seen_by}}},
      {{BodyLineKind::path, 1249, 30, path, "PATH", sub(path, 7), 0, false},
       "path_line",
       {{"value", sub(path, 7)}, {"text", sub(path, 1)}}},
      {{BodyLineKind::seen_by, 20000, 31, tail, {}, tail, 2, false}, "seen_by", {{"value", tail}, {"text", tail}}},
  };
  for (const Case& c : cases) {
    // Three is the most a kind fills, a kludge's name, value and text. The function returns how
    // many it set, and those after them are not to be read.
    vornex::JsonLines::LineField fields[3];
    size_t count = vornex::JsonLines::body_line_fields(c.line, fields);
    ASSERT_EQ(count, c.fields.size()) << c.type;
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(fields[i].key, c.fields[i].key) << c.type;
      EXPECT_EQ(fields[i].bytes, c.fields[i].bytes) << c.type;
    }
    EXPECT_EQ(vornex::JsonLines::body_line_type(c.line.kind), c.type);
    // The same high bytes go two ways: 0x8F is a letter in CP866 but a C1 control, which is
    // escaped, in LATIN-1.
    for (vornex::Charset charset : {vornex::Charset::cp866, vornex::Charset::latin1}) {
      const std::string_view name = vornex::charset_name(charset);
      // The reference here is line_object() with the fields listed by hand, itself held to the
      // single calls by the tests above.
      std::string expected = written([&](vornex::JsonLines& out) {
        out.set_charset(charset);
        out.set_path("A.PKT");
        EXPECT_TRUE(out.line_object(c.type, 7, c.line.offset, c.line.number, name, c.fields, c.line.part, c.line.more));
      });
      std::string whole = written([&](vornex::JsonLines& out) {
        out.set_charset(charset);
        out.set_path("A.PKT");
        EXPECT_TRUE(out.body_line_object(c.line, 7, name));
      });
      EXPECT_EQ(whole, expected) << c.type << " in " << name;
    }
  }
}

// A message's object made in place against the calls one by one, as the view makes it with them.
TEST(JsonLinesMessageObject, WritesWhatTheCallsOneByOneWriteOrLeavesItToThem) {
  using vornex::Charset;
  using Message = vornex::JsonLines::MessageObject;
  // A message's values and whether message_object() is expected to take them.
  struct Case {
    const char* what;
    std::string path;
    Charset charset;
    Message message;
    bool shortcut;
  };
  const std::string all = every_byte();
  // Slices of the byte values: 0x80 to 0xC7, 0x00 to 0x23 with every control below the space and
  // the quote, and 0x40 to 0x63 with the backslash.
  const std::string high = all.substr(0x80, 72), low = all.substr(0, 36), middle = all.substr(0x40, 36);
  const std::string_view cp866 = vornex::charset_name(Charset::cp866);
  // The strings are date, to, from and subject, with offsets as in a packet, where each ends in a
  // NUL: the date's 19 characters at 72 put the next at 92, "All" puts the next at 96, and 12
  // characters more put the last at 109.
  const Message plain{1, 58, 467, 70, 467, 70, 0, 0, cp866, "chrs",
                      {{{72, "02 Sep 11  00:25:52"}, {92, "All"}, {96, "Denis Smelov"}, {109, "Salt"}}}};
  // All 16 bits, the lowest cost a signed 16-bit number holds, and the largest offset of eight
  // digits.
  Message every_attribute = plain;
  every_attribute.attribute = 0xFFFF;
  every_attribute.cost = -32768;
  every_attribute.index = 123456789012ull;
  every_attribute.offset = 99999999;
  // 0x8101 sets bits 0, 8 and 15: the first and last names, with gaps between them.
  Message some_attributes = plain;
  some_attributes.attribute = 0x8101;
  some_attributes.cost = 32767;
  some_attributes.orig_net = 65535;
  // An empty string with an offset of nine digits, then strings full of bytes that need escapes or
  // more than one byte of UTF-8.
  Message odd_strings = plain;
  odd_strings.strings = {{{100000000, ""}, {0, low}, {7, middle}, {9, high}}};
  odd_strings.charset_source = "fallback";
  // The charset member stays CP866 even where the writer's charset is another: the name is only
  // put out, while the strings are read by the charset set on the writer. Unlike line_object(),
  // this shortcut declines UTF-8 even for strings that are all ASCII.
  const std::vector<Case> cases = {
      {"a message of real mail", "in/f4j_BFE3702F.PKT", Charset::cp866, plain, true},
      {"every attribute, the lowest cost, long numbers", "A.PKT", Charset::cp866, every_attribute, true},
      {"some attributes, the highest cost", "A.PKT", Charset::cp437, some_attributes, true},
      {"controls and high bytes in CP866", "A.PKT", Charset::cp866, odd_strings, true},
      {"controls and high bytes in LATIN-1", "A.PKT", Charset::latin1, odd_strings, true},
      {"controls and high bytes in CP10000", "A.PKT", Charset::cp10000, odd_strings, true},
      {"controls and high bytes in ASCII", "A.PKT", Charset::ascii, odd_strings, true},
      {"a path that needs an escape", "a \"b\"\\c.PKT", Charset::cp866, plain, true},
      {"a path that needs base64", "\x8e\x8f.PKT", Charset::cp866, plain, false},
      {"strings in UTF-8", "A.PKT", Charset::utf8, plain, false},
  };
  // In the order of the message's strings, which are matched to the keys by index.
  constexpr const char* KEYS[] = {"date", "to", "from", "subject"};
  for (bool raw : {false, true}) {
    for (const Case& c : cases) {
      const Message& m = c.message;
      std::string one_by_one = written([&](vornex::JsonLines& out) {
        out.set_raw(raw);
        out.set_path(c.path);
        out.set_charset(c.charset);
        out.begin("message");
        out.path_string("path");
        out.number("index", m.index);
        out.number("offset", m.offset);
        out.begin_object("orig");
        out.number("net", m.orig_net);
        out.number("node", m.orig_node);
        out.end_object();
        out.begin_object("dest");
        out.number("net", m.dest_net);
        out.number("node", m.dest_node);
        out.end_object();
        out.number("attribute", m.attribute);
        out.begin_array("attributes");
        // Names go out from the lowest bit up, so 0x8101 gives those at 0, 8 and 15, and an
        // attribute of 0 gives an empty array.
        for (unsigned bit = 0; bit < 16; ++bit) {
          if (m.attribute & (1u << bit)) out.plain_value(vornex::ATTRIBUTE_NAMES[bit]);
        }
        out.end_array();
        out.signed_number("cost", m.cost);
        out.text("charset", m.charset);
        out.text("charset_source", m.charset_source);
        for (size_t i = 0; i < 4; ++i) {
          out.begin_object(KEYS[i]);
          out.number("offset", m.strings[i].offset);
          out.packet_string("text", m.strings[i].bytes);
          out.boolean("accepted", true);
          out.end_object();
        }
        out.end();
      });
      bool taken = false;
      std::string whole = written([&](vornex::JsonLines& out) {
        out.set_raw(raw);
        out.set_path(c.path);
        out.set_charset(c.charset);
        taken = out.message_object(m);
      });
      EXPECT_EQ(taken, c.shortcut) << c.what << (raw ? ", raw" : "");
      EXPECT_EQ(whole, taken ? one_by_one : "") << c.what << (raw ? ", raw" : "");
    }
  }
}

// A text's end made in place against the calls one by one.
TEST(JsonLinesTextEnd, WritesWhatTheCallsOneByOneWriteOrLeavesItToThem) {
  struct Case {
    std::string path;
    uint64_t index, offset, length;
    bool terminated, shortcut;
  };
  // An ordinary end, then one of an empty, unterminated text with an offset past 32 bits, then a
  // path whose high byte needs base64 and so makes the shortcut decline.
  const Case cases[] = {{"A.PKT", 1, 1293, 1179, true, true},
                        {"in/B.PKT", 123456789, 99999999999ull, 0, false, true},
                        {"\x8e.PKT", 1, 100, 10, true, false}};
  for (const Case& c : cases) {
    std::string one_by_one = written([&](vornex::JsonLines& out) {
      out.set_path(c.path);
      out.begin("text_end");
      out.path_string("path");
      out.number("message_index", c.index);
      out.number("offset", c.offset);
      out.number("length", c.length);
      out.boolean("terminated", c.terminated);
      out.end();
    });
    bool taken = false;
    std::string whole = written([&](vornex::JsonLines& out) {
      out.set_path(c.path);
      taken = out.text_end_object(c.index, c.offset, c.length, c.terminated);
    });
    EXPECT_EQ(taken, c.shortcut) << c.path;
    EXPECT_EQ(whole, taken ? one_by_one : "") << c.path;
  }
}

// Every length of number at the edges of its length, and some between, in decimal.
TEST(JsonLinesNumber, EveryLengthOfNumberIsItsDigits) {
  // Zero still has one digit. The other two have 20, a length the loops below do not reach.
  std::vector<uint64_t> numbers = {0, 18446744073709551615ull, 1000000000000000000ull * 18 + 1};
  // The last step makes 10^19, which still fits in 64 bits, so the loop ends by its condition and
  // not by wrapping.
  for (uint64_t power = 1; power <= 1000000000000000000ull; power *= 10) {
    // For 1000 these are 999, 1000, 1001, 1999, 5003 and 9009: both sides of a change of length,
    // and zeros that must be kept inside a number.
    for (uint64_t n : {power - 1, power, power + 1, 2 * power - 1, 5 * power + 3, 9 * power + 9}) numbers.push_back(n);
  }
  // Grows about sevenfold a step from 8 digits until it reaches 10^16, with no regular pattern of
  // digits.
  for (uint64_t n = 99999999; n < 100000000ull * 100000000ull; n = n * 7 + 13) numbers.push_back(n);
  for (uint64_t n = 0; n < 100000; n += 7) numbers.push_back(n * 1009);
  for (uint64_t n : numbers) {
    char digits[32];
    // put_number() returns the end of what it wrote, and the string is cut there. An end set too
    // far would bring in a '#'.
    std::memset(digits, '#', sizeof digits);
    char* end = vornex::put_number(n, digits);
    EXPECT_EQ(std::string(digits, end), std::to_string(n));
  }
}

// A value longer than the output buffer is written whole, as text and as base64.
TEST(JsonLinesMember, AValueLongerThanTheOutputBufferIsWrittenWhole) {
  // 204800 bytes each. In base64 that is 68266 groups of three and two bytes over, 273068
  // characters with one '=' at the end.
  const std::string long_text(200 << 10, 'a');
  std::string bytes(200 << 10, '\0');
  // 7 is odd, so each run of 256 bytes holds every byte value once.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::string json = written([&](vornex::JsonLines& out) {
    out.begin("record");
    out.text("note", long_text);
    // Goes out under the key raw_base64, which is how it is read back below.
    out.base64("raw", bytes);
    out.end();
  });
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  ASSERT_FALSE(doc.HasParseError());
  EXPECT_EQ(std::string(doc["note"].GetString(), doc["note"].GetStringLength()), long_text);
  std::string expected;
  vornex::append_base64(bytes, expected);
  EXPECT_EQ(std::string(doc["raw_base64"].GetString(), doc["raw_base64"].GetStringLength()), expected);
}

// A streamed text gives back every character of its charset, read by a JSON parser, with every
// control escaped in small letters; a character that is no byte's own makes it lossy.
TEST(JsonLinesText, EveryByteOfAnEightBitCharsetComesBackAsItsCharacter) {
  using vornex::Charset;
  const std::string all = every_byte();
  for (Charset charset : {Charset::cp437, Charset::cp866, Charset::latin1, Charset::cp10000, Charset::ascii}) {
    bool lossy = false;
    std::string json = written([&](vornex::JsonLines& out) {
      out.set_charset(charset);
      out.begin("record");
      // Pieces of 1 to 16 bytes take 136 of the 256, and 1 to 15 again take the other 120.
      out.begin_text("text");
      // Pieces of every length up to 16 bytes, cut anywhere.
      for (size_t at = 0, n = 1; at < all.size(); at += n, n = n % 16 + 1) out.text_piece(all.substr(at, n));
      lossy = out.finish_text();
      out.end();
    });
    std::string_view name = vornex::charset_name(charset);
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    ASSERT_FALSE(doc.HasParseError()) << name;
    const vornex::CharsetTables tables;
    const vornex::CharsetTables::Table& table = tables.table(charset);
    std::string expected;
    bool lost = false;
    for (int b = 0; b < 256; ++b) {
      bool invalid = table[b].kind == vornex::UnitKind::invalid;
      lost |= invalid;
      // A byte with no character is expected as U+FFFD, the replacement character, and makes the
      // text lossy.
      vornex::append_utf8(expected, invalid ? 0xFFFD : table[b].code_point);
    }
    const rapidjson::Value& text = doc["text"];
    EXPECT_EQ(std::string(text.GetString(), text.GetStringLength()), expected) << name;
    // CP10000 is expected to be lossy whether or not its table has a byte with no character.
    EXPECT_EQ(lossy, lost || charset == Charset::cp10000) << name;
    // JSON itself demands an escape for 0x1B but not for 0x7F; the writer escapes both. After
    // parsing they would look the same either way, so the written bytes are searched.
    EXPECT_NE(json.find("\\u001b"), std::string::npos) << name;
    EXPECT_NE(json.find("\\u007f"), std::string::npos) << name;
    EXPECT_EQ(json.find("\\u001B"), std::string::npos) << name;
    // Byte 0x85 is the control U+0085 in LATIN-1, so C1 controls are seen to be escaped too.
    if (charset == Charset::latin1) {
      EXPECT_NE(json.find("\\u0085"), std::string::npos);
    }
  }
}

}  // namespace

}  // namespace vornex
