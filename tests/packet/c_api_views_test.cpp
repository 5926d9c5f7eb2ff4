// The C interface beyond the events: the text's lines typed, the checks' problems, the charsets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <vornex/vornex.h>

#include "child_process.h"
#include "damaged_packets.h"
#include "packet_builder.h"

namespace vornex {

namespace {

// Copies by length, so the view needs no NUL at its end and the result does not depend on the view
// afterwards.
std::string str(vornex_bytes b) { return {b.data, b.size}; }

// Every line and problem of a packet, one per entry, as the callbacks hand them over.
struct Seen {
  // Filled by seeing(): "#message.number@offset kind name [value]", with " part n" and " more"
  // added for a line handed over in pieces.
  std::vector<std::string> lines;
  // Written as "offset: severity: text [code]", then the probable cause if there is one.
  std::vector<std::string> problems;
};

// The lambdas capture nothing, so they convert to plain C function pointers, and all they collect
// goes through the context, which must point to a Seen. The braces zero the struct, so the
// callbacks not set here stay null.
vornex_callbacks seeing() {
  vornex_callbacks c{};
  c.on_line = [](void* context, const vornex_line_event* e) {
    // Indexed by the event's kind, so the order here must follow the values of the C enum, with
    // text as 0.
    static const char* const kinds[] = {"text", "kludge", "area", "seen-by", "path"};
    std::string line = "#" + std::to_string(e->message) + "." + std::to_string(e->number) + "@" +
                       std::to_string(e->offset) + " " + kinds[e->kind];
    if (e->name.size != 0) line += " " + str(e->name);
    line += " [" + str(e->value) + "]";
    // A line that comes whole has part 0 and no more to follow, and gets no suffix. The first
    // piece of a long line is also part 0, but is told apart by " more".
    if (e->part != 0 || e->more) line += " part " + std::to_string(e->part) + (e->more ? " more" : "");
    static_cast<Seen*>(context)->lines.push_back(line);
  };
  c.on_problem = [](void* context, const vornex_problem_event* e) {
    // The wording must stay what `--check` prints after the file name, since the comparison with
    // the check view is made string for string.
    std::string line = std::to_string(e->offset) + ": " + (e->severity == VORNEX_SEVERITY_ERROR ? "error" : "warning") +
                       ": " + e->text + " [" + e->code + "]";
    // An empty cause means that none is known. The first character is read without a null check,
    // so the event must give a string here even then.
    if (e->cause[0] != 0) line += std::string(" (probable cause: ") + e->cause + ")";
    static_cast<Seen*>(context)->problems.push_back(line);
  };
  return c;
}

// Decodes one packet from memory with a Seen of its own as the context, so the callbacks passed
// must be those of seeing() or others that expect a Seen. The end code is dropped, as the callers
// compare just what was collected.
Seen decode_seeing(const std::string& packet, const vornex_callbacks& callbacks) {
  Seen seen;
  vornex_reader* reader = vornex_reader_from_memory(packet.data(), packet.size(), 0);
  vornex_decode_packet(reader, &callbacks, &seen, VORNEX_SCAN_TRAILER);
  vornex_reader_free(reader);
  return seen;
}

TEST(CApiLines, EachLineOfTheTextComesTypedWithItsMessage) {
  Message echo;
  // The offsets expected below are sums of these line lengths with their CRs: 15 for AREA, 25 for
  // MSGID, 6 for Hello, 1 for the empty line, 11 for the tearline and 15 for SEEN-BY, which puts
  // PATH at 73. PATH has no CR and is ended by the text's NUL.
  echo.text = "AREA:FIDO.TEST\r\x01MSGID: 2:280/1 12345678\rHello\r\r--- tosser\rSEEN-BY: 280/1\r\x01PATH: 280/1";
  Message net;
  // The INTL line takes 18 bytes. The 9000 characters after it are more than one piece of 8192
  // holds, so the line comes as parts 0 and 1 under the same line number, with 808 characters in
  // the second.
  net.text = "\x01INTL 1:2/3 4:5/6\r" + std::string(9000, 'x') + "\r";
  std::string packet = PacketBuilder().message(echo).message(net).end().bytes();
  vornex_callbacks callbacks = seeing();
  callbacks.on_problem = nullptr;
  // The packet header takes 58 bytes, the message's fixed part 14 and the date 20. The 6, 9 and 6
  // are the builder's default to, from and subject with their NULs, so the sum of 113 changes with
  // those defaults.
  const size_t first = 58 + 14 + 20 + 6 + 9 + 6;   // the first text, after the strings
  // After the 85 bytes of the first text come its NUL and the second message's fixed part and
  // strings: 113 + 85 + 1 + 55 = 254.
  const size_t second = first + echo.text.size() + 1 + 14 + 20 + 6 + 9 + 6;
  EXPECT_EQ(decode_seeing(packet, callbacks).lines,
            (std::vector<std::string>{
                "#1.0@" + std::to_string(first) + " area [FIDO.TEST]",
                "#1.1@" + std::to_string(first + 15) + " kludge MSGID [2:280/1 12345678]",
                "#1.2@" + std::to_string(first + 40) + " text []",
                "#1.3@" + std::to_string(first + 46) + " text []",
                "#1.4@" + std::to_string(first + 47) + " text []",
                "#1.5@" + std::to_string(first + 58) + " seen-by [280/1]",
                "#1.6@" + std::to_string(first + 73) + " path PATH [280/1]",
                "#2.0@" + std::to_string(second) + " kludge INTL [1:2/3 4:5/6]",
                "#2.1@" + std::to_string(second + 18) + " text [] part 0 more",
                "#2.1@" + std::to_string(second + 18 + 8192) + " text [" + std::string(808, 'x') + "] part 1",
            }));
}

// The checks through C find what `vornex --check` reports, problem for problem, on every
// generated packet, sound and damaged.
TEST(CApiProblems, AreWhatTheCheckViewReportsOnEveryGeneratedPacket) {
  std::string dir = make_temp_dir();
  std::vector<NamedPacket> packets = damaged_packets();
  std::map<std::string, std::vector<std::string>> through_c;
  for (size_t i = 0; i < packets.size(); ++i) {
    // Counting from 10000 gives names of one width, and each name is the key under which the two
    // maps are compared.
    std::string name = std::to_string(10000 + i) + ".PKT";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the child process reads it.
    std::ofstream(dir + "/" + name, std::ios::binary) << packets[i].bytes;
    through_c[name] = decode_seeing(packets[i].bytes, seeing()).problems;
  }
  ChildRun run;
  run.argv = {VORNEX_BINARY, "--check", dir};
  ChildResult r = run_child(run);
  std::map<std::string, std::vector<std::string>> through_check;
  size_t at = 0, lines = 0;
  // Walks the output line by line. What follows the last newline is not looked at.
  for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = r.out.substr(at, end - at);
    if (line.compare(0, dir.size() + 1, dir + "/") != 0) continue;  // the summary
    line.erase(0, dir.size() + 1);
    // A line has the form "10003.PKT:62: warning: ...". Cutting at the first colon gives the name
    // and "62: warning: ...", the form that seeing() writes.
    size_t colon = line.find(':');
    through_check[line.substr(0, colon)].push_back(line.substr(colon + 1));
    ++lines;
  }
  // Keeps the comparison from passing on next to nothing, and shows the child's output if it
  // failed to run.
  ASSERT_GT(lines, 100u) << r.out << r.err;
  // The index operator gives an empty list for a packet the check printed nothing about, so a
  // sound packet compares empty with empty.
  for (auto& [name, problems] : through_c) {
    EXPECT_EQ(problems, through_check[name]) << name;
  }
}

// A packet after another is checked where it lies: its offsets count from the source's start.
TEST(CApiProblems, OfALaterPacketLieWhereItDoes) {
  // This packet has a day in its header and gives no problem. The second leaves the day at 0 and
  // sets a capability word without its copy, so the first two problems expected are both its own.
  std::string first = PacketBuilder().header16(8, 1).message({}).end().bytes();
  std::string second = PacketBuilder().capWord(1).message({}).end().bytes();
  std::string all = first + second + "tail";
  std::vector<std::string> problems;
  vornex_reader* reader = vornex_reader_from_memory(all.data(), all.size(), 0);
  vornex_callbacks c = seeing();
  c.on_line = nullptr;
  // One reader serves all three calls, and each goes on where the one before stopped: the first
  // packet, the second, then the four bytes of "tail", too few for a header.
  for (int i = 0; i < 3; ++i) {
    Seen seen;
    vornex_decode_packet(reader, &c, &seen, 0);
    problems.insert(problems.end(), seen.problems.begin(), seen.problems.end());
  }
  vornex_reader_free(reader);
  // The second packet's start. Its problems lie at 4 and 40 within it, and must be reported with
  // this added.
  const size_t at = first.size();
  EXPECT_EQ(problems, (std::vector<std::string>{
                          std::to_string(at + 4) + ": warning: impossible packet creation date: day 0 [packet-date]",
                          std::to_string(at + 40) + ": warning: capability word 0x0001 has the validity copy 0x0000, "
                                                    "not the word byte-swapped [capability-copy]",
                          std::to_string(all.size() - 4) + ": error: only 4 bytes, fewer than a packet header's 58 [short-file]",
                      }));
}

TEST(CApiProblems, ComeBeforeTheCallbackOfWhatRevealsThemAndAllBeforeTheEnd) {
  Message bad;
  bad.text = "\x01MSGID: not one\r";
  // The three raw bytes stand where a message or the terminator should begin, so the decoder has
  // to resynchronise. It still reaches the terminator, as the end code shows.
  std::string packet = PacketBuilder().message(bad).raw("\x07\x01\x05").end().bytes();
  // All the callbacks append to this one list, so it records how problems and events interleave.
  struct Order {
    std::vector<std::string> seen;
  } order;
  vornex_callbacks c{};
  c.on_problem = [](void* context, const vornex_problem_event* e) { static_cast<Order*>(context)->seen.push_back(e->code); };
  c.on_header = [](void* context, const vornex_header_event*) {
    static_cast<Order*>(context)->seen.push_back("header");
    // The header and text callbacks steer the decoding by what they return, and this value lets it
    // continue. Those for problems, lines and the end return nothing.
    return VORNEX_GO_ON;
  };
  c.on_text = [](void* context, const vornex_text_event*) {
    static_cast<Order*>(context)->seen.push_back("text");
    return VORNEX_GO_ON;
  };
  c.on_line = [](void* context, const vornex_line_event* e) {
    static_cast<Order*>(context)->seen.push_back("line " + str(e->name));
  };
  c.on_end = [](void* context, const vornex_end_event*) { static_cast<Order*>(context)->seen.push_back("end"); };
  vornex_reader* reader = vornex_reader_from_memory(packet.data(), packet.size(), 0);
  EXPECT_EQ(vornex_decode_packet(reader, &c, &order, 0), VORNEX_END_TERMINATOR);
  vornex_reader_free(reader);
  // The malformed MSGID is reported after the text event but before its line event, and the resync
  // before the end.
  EXPECT_EQ(order.seen, (std::vector<std::string>{"packet-date", "header", "text", "msgid-malformed", "line MSGID", "resync", "end"}));
}

TEST(CApiCharsets, NamesAndIdentifiersAsTheKludgesWriteThem) {
  struct {
    const char* identifier;
    int known;
    vornex_charset charset;
  } const cases[] = {
      {"cp866", 1, VORNEX_CP866}, {"+7_FIDO", 1, VORNEX_CP866}, {"IBMPC", 1, VORNEX_CP437},
      {"Latin-1", 1, VORNEX_LATIN1}, {"SWEDISH", 1, VORNEX_ASCII}, {"UTF-8", 1, VORNEX_UTF8},
      {"CP999", 0, VORNEX_CP437}, {"", 0, VORNEX_CP437},
  };
  for (const auto& c : cases) {
    // Rows with known 0 expect this starting value back, as a failed lookup finds nothing to put
    // there.
    vornex_charset found = VORNEX_CP437;
    EXPECT_EQ(vornex_find_charset(c.identifier, std::strlen(c.identifier), &found), c.known) << c.identifier;
    EXPECT_EQ(found, c.charset) << c.identifier;
  }
  EXPECT_STREQ(vornex_charset_name(VORNEX_KOI8R), "KOI8-R");
  EXPECT_STREQ(vornex_charset_name(VORNEX_ASCII), "ASCII");
  // ASCII is the last value of the enum, so one past it names no charset. A charset added after
  // ASCII would break this line.
  EXPECT_EQ(vornex_charset_name(static_cast<vornex_charset>(VORNEX_ASCII + 1)), nullptr);
}

TEST(CApiCharsets, AMessagesCharsetIsDecidedFromItsHeaderEvent) {
  struct Decided {
    std::vector<vornex_charset_decision> decisions;
    // Copies of the unknown identifiers, made inside the callback. The decisions hold them as
    // views, which are not read again after the decoding.
    std::vector<std::string> unknown;
  } decided;
  Message chrs, codepage, unknown, none;
  // The literal is split after \x01 because C is a hex digit and would otherwise be read as part
  // of the escape.
  chrs.text = "\x01" "CHRS: CP866 2\rHi\r";
  codepage.text = "\x01" "CHRS: IBMPC 2\r\x01" "CODEPAGE: 850\rHi\r";
  unknown.text = "\x01" "CHRS: EBCDIC 2\rHi\r";
  std::string packet = PacketBuilder().message(chrs).message(codepage).message(unknown).message(none).end().bytes();
  vornex_callbacks c{};
  c.on_message_header = [](void* context, const vornex_message_header_event* e) {
    Decided& d = *static_cast<Decided*>(context);
    // LATIN-1 as the fallback differs from every charset named in these messages, so a decision
    // that fell back shows in its charset too.
    d.decisions.push_back(vornex_message_charset(e, VORNEX_LATIN1));
    d.unknown.push_back(str(d.decisions.back().unknown));
    return VORNEX_GO_ON;
  };
  vornex_reader* reader = vornex_reader_from_memory(packet.data(), packet.size(), 0);
  vornex_decode_packet(reader, &c, &decided, 0);
  vornex_reader_free(reader);
  ASSERT_EQ(decided.decisions.size(), 4u);
  EXPECT_EQ(decided.decisions[0].charset, VORNEX_CP866);
  EXPECT_EQ(decided.decisions[0].source, VORNEX_CHARSET_FROM_CHRS);
  // IBMPC does not settle the code page, so the CODEPAGE kludge refines it to CP850 and is given
  // as the source.
  EXPECT_EQ(decided.decisions[1].charset, VORNEX_CP850);
  EXPECT_EQ(decided.decisions[1].source, VORNEX_CHARSET_FROM_CODEPAGE);
  EXPECT_EQ(decided.decisions[2].charset, VORNEX_LATIN1);
  EXPECT_EQ(decided.decisions[2].source, VORNEX_CHARSET_FALLBACK);
  // The identifier is reported although the fallback was used, so a caller can say what was not
  // understood.
  EXPECT_EQ(decided.unknown[2], "EBCDIC");
  EXPECT_EQ(decided.decisions[3].source, VORNEX_CHARSET_FALLBACK);
  EXPECT_EQ(decided.unknown[3], "");
}

// Every unit of a text fed in the chunks given, as kind and code point.
std::vector<std::pair<int, uint32_t>> units_of(vornex_text_decoder* d, const std::vector<std::string>& chunks) {
  std::vector<std::pair<int, uint32_t>> units;
  vornex_unit unit;
  for (const std::string& chunk : chunks) {
    vornex_text_decoder_feed(d, chunk.data(), chunk.size());
    while (vornex_text_decoder_next(d, &unit) != 0) units.emplace_back(unit.kind, unit.code_point);
  }
  vornex_text_decoder_end(d);
  while (vornex_text_decoder_next(d, &unit) != 0) units.emplace_back(unit.kind, unit.code_point);
  return units;
}

TEST(CApiTextDecoder, DecodesEachTextInItsCharsetAcrossChunks) {
  vornex_text_decoder* d = vornex_text_decoder_new(VORNEX_CP866);
  ASSERT_NE(d, nullptr);
  using Units = std::vector<std::pair<int, uint32_t>>;
  EXPECT_EQ(units_of(d, {"\x8f\xe0", "\r"}), (Units{{VORNEX_UNIT_CHARACTER, 0x41F}, {VORNEX_UNIT_CHARACTER, 0x440},
                                                    {VORNEX_UNIT_CONTROL, 0x0D}}));
  // A UTF-8 sequence cut between chunks is completed; one the text's end cuts is invalid.
  vornex_text_decoder_restart(d, VORNEX_UTF8);
  // The bytes D0 and 9F come in different chunks and give one unit, U+041F. E2 82 lacks its third
  // byte when the text ends, so each byte comes out as an invalid unit with the byte as its code
  // point.
  EXPECT_EQ(units_of(d, {"a\xd0", "\x9f", "\xe2\x82"}), (Units{{VORNEX_UNIT_CHARACTER, 'a'}, {VORNEX_UNIT_CHARACTER, 0x41F},
                                                              {VORNEX_UNIT_INVALID, 0xE2}, {VORNEX_UNIT_INVALID, 0x82}}));
  vornex_text_decoder_restart(d, VORNEX_ASCII);
  EXPECT_EQ(units_of(d, {"\xe9"}), (Units{{VORNEX_UNIT_INVALID, 0xE9}}));
  vornex_text_decoder_free(d);

  // Four bytes hold the longest UTF-8 sequence. The length is returned, and the strings below are
  // built from it, not from a NUL.
  char out[4];
  EXPECT_EQ(vornex_utf8(0x41F, out), 2u);
  EXPECT_EQ(std::string(out, 2), "\xd0\x9f");
  // A surrogate is no character and is replaced by U+FFFD, which takes three bytes.
  EXPECT_EQ(vornex_utf8(0xD800, out), 3u);
  EXPECT_EQ(std::string(out, 3), "\xef\xbf\xbd");
}

}  // namespace

}  // namespace vornex
