// The JSON Lines writer's shortcuts: the scan for bytes that need base64 or escapes, and a line
// object written whole, against the writer's calls one by one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "json/json_lines.h"
#include "platform/output_sink.h"

namespace vornex {

namespace {

TEST(JsonLinesScan, AByteThatNeedsBase64IsFoundAtEveryPlace) {
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (unsigned char c : {0x00, 0x0D, 0x1F, 0x7F, 0x80, 0x8D, 0xFF}) {
        std::string s(length, 'a');
        s[at] = static_cast<char>(c);
        EXPECT_TRUE(vornex::needs_base64(s)) << length << " bytes, " << int(c) << " at " << at;
      }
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
  char name[] = "/tmp/vornex-json-lines-XXXXXX";
  int fd = ::mkstemp(name);
  ::unlink(name);
  {
    platform::OutputSink sink(fd);
    vornex::CharsetTables tables;
    vornex::JsonLines out(sink, tables);
    body(out);
    sink.flush();
  }
  std::string bytes;
  char block[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

TEST(JsonLinesPlainLine, WritesWhatTheCallsOneByOneWriteOrLeavesItToThem) {
  struct Case {
    const char* what;
    std::string path, text;
    bool shortcut;
  };
  const Case cases[] = {
      {"an empty line", "A.PKT", "", true},
      {"a line of mail", "in/0000FFFF.PKT", "The quick brown fox jumps over the lazy dog", true},
      {"a line of a whole chunk", "A.PKT", std::string(8192, 'x'), true},
      {"a quote to escape", "A.PKT", "say \"hi\"", false},
      {"a backslash to escape", "A.PKT", "C:\\FIDO", false},
      {"a byte from 0x80", "A.PKT", "caf\x82", false},
      {"a control byte", "A.PKT", "tab\there", false},
      {"a path that needs base64", "\x8e\x8f.PKT", "text", false},
  };
  for (const Case& c : cases) {
    std::string one_by_one = written([&](vornex::JsonLines& out) {
      out.set_path(c.path);
      out.begin("line");
      out.path_string("path");
      out.number("message_index", 12);
      out.number("offset", 1234567890123ull);
      out.number("line_no", 0);
      out.text("charset", "CP437");
      out.packet_string("text", c.text);
      out.end();
    });
    bool taken = false;
    std::string whole = written([&](vornex::JsonLines& out) {
      out.set_path(c.path);
      taken = out.plain_line("line", 12, 1234567890123ull, 0, "CP437", c.text);
    });
    EXPECT_EQ(taken, c.shortcut) << c.what;
    if (taken) {
      EXPECT_EQ(whole, one_by_one) << c.what;
    } else {
      EXPECT_EQ(whole, "") << c.what;
    }
  }
}

// The part before the offset is made once a message: a new message or a new path makes it again.
TEST(JsonLinesPlainLine, ANewMessageOrPathIsSaidInTheNextLine) {
  struct Line {
    const char* path;  // null: the same file
    uint64_t index, offset, number;
  };
  const Line lines[] = {{"A.PKT", 1, 100, 0}, {nullptr, 1, 191, 1}, {nullptr, 2, 400, 0}, {"B.PKT", 2, 58, 0}};
  std::string one_by_one = written([&](vornex::JsonLines& out) {
    for (const Line& l : lines) {
      if (l.path != nullptr) out.set_path(l.path);
      out.begin("line");
      out.path_string("path");
      out.number("message_index", l.index);
      out.number("offset", l.offset);
      out.number("line_no", l.number);
      out.text("charset", "CP866");
      out.packet_string("text", "text");
      out.end();
    }
  });
  std::string whole = written([&](vornex::JsonLines& out) {
    for (const Line& l : lines) {
      if (l.path != nullptr) out.set_path(l.path);
      EXPECT_TRUE(out.plain_line("line", l.index, l.offset, l.number, "CP866", "text"));
    }
  });
  EXPECT_EQ(whole, one_by_one);
}

}  // namespace

}  // namespace vornex
