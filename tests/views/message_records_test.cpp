// --json=messages: one record per message, read with a JSON parser and loaded into sqlite3.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

// Runs vornex with --json=messages on packets built in memory and checks the records it prints,
// one JSON object per line. Packets start from a common zone 2 header, are written to a temporary
// directory and come back through records_of() as parsed documents. The tests cover the fields of
// whole messages, messages cut short, and the import of the records into sqlite3, which reads the
// output file itself instead of going through records_of().
PacketBuilder zone_two_header() {
  PacketBuilder b;
  b.two_plus().origZone(2).destZone(2).origNet(100).origNode(1).destNet(200).destNode(2);
  return b;
}

Message with_text(const std::string& text) {
  Message m;
  m.text = text;
  return m;
}

// A UTF-8 text whose "é" the decoder's first chunk of 8192 bytes cuts in two.
std::string split_utf8_text() {
  std::string text = "\x01""CHRS: UTF-8 4\r";
  // The CHRS line takes 15 bytes, so 8176 x's fill the text up to offset 8191. The first byte of
  // the "é" is then the last of the 8192-byte chunk and its second byte opens the next one.
  text += std::string(8191 - text.size(), 'x');
  return text + "\xC3\xA9\r";
}

// The records of `packet`, parsed.
std::vector<rapidjson::Document> records_of(const std::string& packet) {
  TempDir dir;
  dir.write("R.PKT", packet);
  RunResult r = run_vornex(dir.path(), {"--json=messages", "R.PKT"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<rapidjson::Document> records;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    records.emplace_back();
    // Parse copies the strings into the document, so a record stays valid after `line` is
    // overwritten. The validating flag makes badly encoded UTF-8 in the output a parse error.
    records.back().Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str());
    EXPECT_FALSE(records.back().HasParseError()) << line;
  }
  return records;
}

// Puts the address and the source of its zone and point into one string, so a single comparison
// checks all six: "2:100/1.5 intl,fmpt" is point 5 with the zone from INTL and the point from
// FMPT.
std::string address_of(const rapidjson::Value& a) {
  return std::to_string(a["zone"].GetUint()) + ":" + std::to_string(a["net"].GetUint()) + "/" +
         std::to_string(a["node"].GetUint()) + "." + std::to_string(a["point"].GetUint()) + " " +
         a["zone_from"].GetString() + "," + a["point_from"].GetString();
}

TEST(MessageRecords, OneObjectPerMessageWithWhatItsTextSays) {
  // "\x01" is split from "FMPT" because F is a hex digit and would extend the escape; the I, T and
  // M of the other kludges are not.
  Message netmail = with_text("\x01INTL 3:300/3 2:100/1\r\x01""FMPT 5\r\x01TOPT 7\r\x01MSGID: 2:100/1.5 0badcafe\rHi.");
  netmail.destNet = 300;
  netmail.destNode = 3;
  Message echo = with_text("AREA:TEST\r\x01MSGID: 2:100/1 12345678\r\x01REPLY: 2:100/9 abcdef01\rone\rtwo\r");
  const std::string packet =
      zone_two_header().message(netmail).message(echo).message(with_text(split_utf8_text()))
          .message(with_text("\x01""CHRS: UTF-8 4\rbroken \xC3\r")).end().bytes();
  std::vector<rapidjson::Document> r = records_of(packet);
  // ASSERT, because the checks below index records 0 to 3.
  ASSERT_EQ(r.size(), 4u);
  // Keys in their order, for the first record.
  std::vector<std::string> keys;
  // RapidJSON keeps members in the order they were parsed, so this list shows the order in the
  // output.
  for (const auto& m : std::as_const(r[0]).GetObject()) keys.emplace_back(m.name.GetString());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "schema", "path", "index", "offset", "attribute", "attributes",
                                            "cost", "date", "to", "from", "subject", "charset", "text", "area",
                                            "msgid", "reply", "orig", "dest", "end_offset", "length", "problems",
                                            "lossless"}));
  EXPECT_STREQ(r[0]["type"].GetString(), "record");
  // The zones from INTL, the points from FMPT and TOPT; else the packet's.
  EXPECT_EQ(address_of(r[0]["orig"]), "2:100/1.5 intl,fmpt");
  // The header's destination is 2:200/2, but this message carries its own net 300 and node 3, and
  // INTL moves the zone to 3.
  EXPECT_EQ(address_of(r[0]["dest"]), "3:300/3.7 intl,topt");
  EXPECT_EQ(address_of(r[1]["orig"]), "2:100/1.0 packet,packet");
  EXPECT_EQ(address_of(r[1]["dest"]), "2:200/2.0 packet,packet");
  EXPECT_TRUE(r[0]["area"].IsNull());
  EXPECT_STREQ(r[0]["msgid"].GetString(), "2:100/1.5 0badcafe");
  EXPECT_STREQ(r[1]["area"].GetString(), "TEST");
  EXPECT_STREQ(r[1]["reply"].GetString(), "2:100/9 abcdef01");
  // The text whole, kludges kept, each CR as \r, the last one too.
  EXPECT_STREQ(r[0]["text"].GetString(), "\x01INTL 3:300/3 2:100/1\r\x01""FMPT 5\r\x01TOPT 7\r\x01MSGID: 2:100/1.5 0badcafe\rHi.");
  EXPECT_STREQ(r[1]["text"].GetString(), "AREA:TEST\r\x01MSGID: 2:100/1 12345678\r\x01REPLY: 2:100/9 abcdef01\rone\rtwo\r");
  // A character the chunks cut is one character; a broken one is not the bytes' image.
  EXPECT_EQ(std::string(r[2]["text"].GetString()).substr(8191), "\xC3\xA9\r");
  // Lossless although the character straddled two chunks, since its two bytes are still found in
  // the text. In the next record a lone C3 becomes U+FFFD, from which the original byte cannot be
  // told, so the flag must be false.
  EXPECT_TRUE(r[2]["lossless"].GetBool());
  EXPECT_STREQ(r[3]["text"].GetString(), "\x01""CHRS: UTF-8 4\rbroken \xEF\xBF\xBD\r");
  EXPECT_FALSE(r[3]["lossless"].GetBool());
  // Each record ends where the next message starts.
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    // The loop stops one short of the end because the last record has no successor to compare
    // with.
    EXPECT_EQ(r[i]["end_offset"].GetUint64(), r[i + 1]["offset"].GetUint64());
    EXPECT_EQ(r[i]["length"].GetUint64(), r[i]["end_offset"].GetUint64() - r[i]["offset"].GetUint64());
  }
}

TEST(MessageRecords, AMessageCutShortHasItsRecordAndItsProblems) {
  // Without end() the text's NUL is the last byte of the packet, which is why removing one byte
  // cuts exactly there.
  std::string packet = zone_two_header().message(with_text("cut")).bytes();
  packet.pop_back();  // the text's NUL
  std::vector<rapidjson::Document> r = records_of(packet);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_STREQ(r[0]["text"].GetString(), "cut");
  // With no terminator to stop at, the record runs to the end of the file.
  EXPECT_EQ(r[0]["end_offset"].GetUint64(), packet.size());
  ASSERT_EQ(r[0]["problems"].Size(), 1u);
  EXPECT_STREQ(r[0]["problems"][0].GetString(), "premature-end");
  // Cut in its fixed part: no text, no numbers.
  r = records_of(zone_two_header().raw(std::string("\x02\x00\x01\x00", 4)).bytes());
  ASSERT_EQ(r.size(), 1u);
  // Only the type word and one more field are present, so the values must be null and not zero or
  // an empty string.
  EXPECT_TRUE(r[0]["text"].IsNull() && r[0]["attribute"].IsNull() && r[0]["orig"].IsNull());
}

// The recipe of doc/json.md: the records into one sqlite3 table, questions as SQL.
TEST(MessageRecords, Sqlite3AnswersQuestionsOverTheRecords) {
  if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "sqlite3 is not installed (scripts/install-deps)";
  TempDir dir;
  Message big = with_text("AREA:BIG\r" + std::string(5000, 'b') + "\r");
  dir.write("A.PKT", zone_two_header().message(with_text("AREA:TEST\rone\r")).message(big).end().bytes());
  dir.write("B.PKT", zone_two_header().message(with_text("AREA:TEST\rtwo\r")).message(with_text("netmail\r")).end().bytes());
  dir.write("records.jsonl", "");
  // The output goes straight to the file that the script below imports.
  RunResult r = run_vornex(dir.path(), {"--json=messages", "A.PKT", "B.PKT"}, {"PATH=/nonexistent-vornex-dir"},
                           dir / "records.jsonl");
  ASSERT_EQ(r.status, 0) << r.err;
  // The ascii mode with a unit separator between columns and a newline between rows loads each
  // line whole into the single column j. JSON escapes control characters inside strings, so
  // neither separator can occur within a record. The doubled backslashes leave \037 and \n for
  // sqlite3 to interpret.
  dir.write("questions.sql",
            "CREATE TABLE records(j TEXT);\n"
            ".mode ascii\n"
            ".separator \"\\037\" \"\\n\"\n"
            ".import records.jsonl records\n"
            ".mode list\n"
            "SELECT j->>'path', j->>'index', j->>'length' FROM records ORDER BY j->>'length' DESC LIMIT 1;\n"
            "SELECT coalesce(j->>'area', '(netmail)'), count(*) FROM records GROUP BY 1 ORDER BY 2 DESC, 1;\n"
            "SELECT count(*) FROM records WHERE j->>'text' LIKE '%two%';\n");
  ChildRun run;
  // The database lives in memory, and sqlite3 takes its commands from standard input. Its working
  // directory is the temporary one, so the relative name in .import resolves.
  run.argv = {"/usr/bin/sqlite3", ":memory:"};
  run.cwd = dir.path();
  run.stdin_path = dir / "questions.sql";
  ChildResult c = run_child(run);
  // Checked apart from the answers, so that an error message from sqlite3 fails the test by
  // itself.
  EXPECT_EQ(c.err, "");
  // The longest record is the second message of A.PKT, so indexes count from 1. Its text takes 9 +
  // 5000 + 1 bytes and a NUL, 5011 in all, and the fields before it the other 55. The areas with
  // one message each are ordered by name, and "(" sorts before "B". The last 1 counts the only
  // text containing "two".
  EXPECT_EQ(c.out,
            "A.PKT|2|5066\n"
            "TEST|2\n"
            "(netmail)|1\n"
            "BIG|1\n"
            "1\n");
}

}  // namespace

}  // namespace vornex
