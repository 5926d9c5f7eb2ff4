// Hostile input: cut, flipped, random and oversized packets, and files that are not packets at all.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "console/console_state.h"
#include "console/redirected_output.h"
#include "packet/packet_decoder.h"
#include "platform/fd_source.h"
#include "platform/regular_file.h"
#include "product/product_lookup.h"
#include "report/classic_report.h"
#include "report/renderers.h"
#include "packet_builder.h"
#include "platform/console_device.h"
#include "report_harness.h"

namespace vornex {

namespace fs = std::filesystem;

namespace {

const char* const UNEXPECTED_END = "\r\nUnexpected end of packet\r\n";
const char* const INCOMPLETE = "\r\nIncomplete msg header\r\n";
const char* const NO_TEXT = "\r\nNo msg text\r\n";
const char* const PREMATURE = "\r\nPremature end of message";

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/vornex-hostile-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    path_ = name;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& bytes) const {
    fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  fs::path path_;
};

size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string end_of_packet(unsigned count) {
  return "\r\nEnd of packet: " + std::to_string(count) + " msg" + (count == 1 ? "" : "s");
}

struct Walk {
  std::string report;
  uint64_t msgs_in_packet = 0;
  uint64_t msgs_counted = 0;  // what the run's total grew by
};

// The report with a hook run once the header was read, before anything is shown.
class HookedReport : public ClassicReport {
 public:
  HookedReport(ProductList& products, std::function<void()> hook) : ClassicReport(products), hook_(std::move(hook)) {}
  vornex::Verdict on_header(const vornex::HeaderEvent& e) override {
    hook_();
    return ClassicReport::on_header(e);
  }

 private:
  std::function<void()> hook_;
};

// What the driver does with an accepted packet, redirected into memory; `before_walk` may
// change the file between the header read and the walk. The reader's buffer is the smallest
// the decoder takes, so a change reaches the walk soon.
Walk walk_file(const fs::path& path, std::function<void()> before_walk) {
  ConsoleState& cs = console_state;
  cs = ConsoleState{};
  cs.print = plain_print;
  cs.putch = plain_putch;
  cs.redirected = 1;
  platform::set_active_console(nullptr);

  char* text = nullptr;
  size_t text_size = 0;
  FILE* report = open_memstream(&text, &text_size);
  set_report_stream(report);
  ProductList products;
  HookedReport r(products, std::move(before_walk));
  {
    platform::RegularFile file(path.c_str());
    EXPECT_TRUE(file.is_open());
    platform::FdSource source(file.fd());
    vornex::ByteReader reader(source, vornex::DECODER_MIN_CAPACITY);
    r.on_input_begin({"HOSTILE.PKT", "HOSTILE.PKT", std::nullopt, vornex::InputKind::packet, 2, false});
    EXPECT_NE(vornex::decode_packet(reader, r), vornex::Ending::short_file);
  }
  set_report_stream(nullptr);
  std::fclose(report);
  Walk w{std::string(text, text_size), r.messages_in_packet(), r.messages_total()};
  std::free(text);
  return w;
}

Walk walk_bytes(const std::string& bytes) {
  TempDir dir;
  return walk_file(dir.write("HOSTILE.PKT", bytes), [] {});
}

// Every way a walk may end when output is redirected.
bool ends_in_defined_exit(const Walk& w) {
  for (const char* tail : {UNEXPECTED_END, INCOMPLETE, NO_TEXT, PREMATURE}) {
    if (ends_with(w.report, tail)) return true;
  }
  return ends_with(w.report, end_of_packet(w.msgs_in_packet));
}

void expect_consistent(const Walk& w, const std::string& what) {
  EXPECT_TRUE(ends_in_defined_exit(w)) << what << "\nreport ends: "
                                       << w.report.substr(w.report.size() > 120 ? w.report.size() - 120 : 0);
  EXPECT_EQ(w.msgs_in_packet, w.msgs_counted) << what;
  EXPECT_EQ(count_of(w.report, "\r\n\r\nMsg #"), w.msgs_in_packet) << what;
}

// Three messages with every kind of part: attributes, control bytes, an empty text.
std::vector<Message> sample_messages() {
  Message first;
  first.attribute = 0x0101;
  first.text = "First line\r\nSecond\x01 line\r";
  Message empty_text;
  empty_text.to = "";
  empty_text.text = "";
  Message last;
  last.subject = "Re: everything";
  last.text = "Bye.";
  return {first, empty_text, last};
}

std::string sample_packet() {
  PacketBuilder b;
  for (const Message& m : sample_messages()) b.message(m);
  return b.end().bytes();
}

struct Expected {
  std::string tail;
  unsigned count;
};

// Where a packet cut after `size` bytes must end, from the layout of sample_packet().
Expected expected_for_cut(size_t size) {
  size_t at = vornex::PACKET_HEADER_SIZE;
  unsigned number = 0;
  for (const Message& m : sample_messages()) {
    ++number;
    if (size < at + 2) return {UNEXPECTED_END, number - 1};
    if (size < at + 14) return {INCOMPLETE, number - 1};
    size_t text = at + 14 + m.date.size() + 1 + m.to.size() + 1 + m.from.size() + 1 + m.subject.size() + 1;
    size_t subject = text - m.subject.size() - 1;
    // A string cut short sends the next read past the end: the subject's is the text's read.
    if (size <= subject) return {INCOMPLETE, number};
    if (size <= text) return {NO_TEXT, number};
    // A text cut before its NUL is shown as far as it goes; the next type word then is missing.
    if (size <= text + m.text.size()) return {UNEXPECTED_END, number};
    at = text + m.text.size() + 1;
  }
  if (size < at + 2) return {UNEXPECTED_END, number};
  return {end_of_packet(number), number};
}

TEST(HostileCut, EveryByteOffsetEndsInTheExitOfItsPart) {
  const std::string packet = sample_packet();
  ASSERT_EQ(expected_for_cut(packet.size()).tail, end_of_packet(3));
  for (size_t size = vornex::PACKET_HEADER_SIZE; size <= packet.size(); ++size) {
    Walk w = walk_bytes(packet.substr(0, size));
    Expected e = expected_for_cut(size);
    std::string what = "cut at " + std::to_string(size) + " of " + std::to_string(packet.size());
    EXPECT_TRUE(ends_with(w.report, e.tail)) << what << "\n" << w.report;
    EXPECT_EQ(w.msgs_in_packet, e.count) << what;
    expect_consistent(w, what);
  }
}

TEST(HostileFlip, EveryByteFlippedInTurnStillEndsCleanly) {
  const std::string packet = sample_packet();
  for (size_t at = 0; at < packet.size(); ++at) {
    std::string bytes = packet;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
    // The driver turns away a packet type other than 2 before any of this runs.
    if (at == 18 || at == 19) continue;
    expect_consistent(walk_bytes(bytes), "byte " + std::to_string(at) + " flipped");
  }
}

TEST(HostileGarbage, OnlyFfAfterTheHeaderResyncsAtEveryPositionThenEnds) {
  const size_t count = 1000;
  Walk w = walk_bytes(PacketBuilder().raw(std::string(count, '\xFF')).bytes());
  // Every position but the last reads two bytes 0xFF; the last one reads a single byte.
  EXPECT_EQ(count_of(w.report, "Grunged packet: attempting resync"), count - 1);
  EXPECT_TRUE(ends_with(w.report, UNEXPECTED_END));
  EXPECT_EQ(w.msgs_in_packet, 0u);
}

TEST(HostileGarbage, RandomBytesAfterTheHeaderEndCleanly) {
  std::mt19937 random(20240611);
  for (size_t size : {1u, 2u, 3u, 14u, 57u, 100u, 1000u, 5000u, 20000u}) {
    for (int round = 0; round < 8; ++round) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
      expect_consistent(walk_bytes(PacketBuilder().raw(bytes).bytes()),
                        std::to_string(size) + " random bytes, round " + std::to_string(round));
    }
  }
}

TEST(HostileGarbage, RandomBytesAfterValidMessagesEndCleanly) {
  std::mt19937 random(7);
  std::string valid = sample_packet();
  valid.resize(valid.size() - 2);
  for (int round = 0; round < 40; ++round) {
    std::string bytes(static_cast<size_t>(random() % 3000), '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    Walk w = walk_bytes(valid + bytes);
    expect_consistent(w, "round " + std::to_string(round));
    EXPECT_GE(w.msgs_in_packet, 3u);
  }
}

// A text that runs to the end of the file, with no NUL and no end of packet after it.
struct OpenText {
  size_t length;
  const char* tail;
};

class HostileOpenText : public testing::TestWithParam<OpenText> {};

TEST_P(HostileOpenText, IsShownInChunksThenEndsAsItsLengthSays) {
  const OpenText& c = GetParam();
  Message m;
  std::string text(c.length, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  m.text = "";
  std::string bytes = PacketBuilder().message(m).bytes();
  bytes.pop_back();  // no NUL: the text below is open to the end of the file
  bytes += text;
  Walk w = walk_bytes(bytes);
  std::string shown;
  for (size_t at = 0; at < text.size(); at += 8192) shown += "\r\n" + text.substr(at, 8192);
  EXPECT_TRUE(ends_with(w.report, shown + c.tail)) << "length " << c.length;
  EXPECT_EQ(w.msgs_in_packet, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    AroundChunkSizes, HostileOpenText,
    testing::Values(OpenText{8191, UNEXPECTED_END}, OpenText{8192, PREMATURE},
                    OpenText{8193, UNEXPECTED_END}, OpenText{16383, UNEXPECTED_END},
                    OpenText{16384, PREMATURE}, OpenText{16385, UNEXPECTED_END},
                    OpenText{24575, UNEXPECTED_END}, OpenText{24576, PREMATURE},
                    OpenText{24577, UNEXPECTED_END}),
    [](const auto& test) { return "Text" + std::to_string(test.param.length) + "Bytes"; });

TEST(HostileResync, ThousandsOfBadBytesResyncOneAtATimeToTheNextMessage) {
  const size_t count = 5000;
  Walk w = walk_bytes(PacketBuilder().raw(std::string(count, '\x01')).message(Message{}).end().bytes());
  // The last bad position reads 01 02; the one after it reads 02 00 and starts the message.
  EXPECT_EQ(count_of(w.report, "Grunged packet: attempting resync"), count);
  EXPECT_TRUE(ends_with(w.report, end_of_packet(1)));
}

TEST(HostileResync, ARunOfBadBytesEndsAtTheFirstZeroWord) {
  Walk w = walk_bytes(PacketBuilder().raw(std::string(3000, '\x07')).raw(std::string(2, '\0')).bytes());
  EXPECT_EQ(count_of(w.report, "Grunged packet: attempting resync"), 3000u);
  EXPECT_TRUE(ends_with(w.report, end_of_packet(0)));
}

// The file shrinks after its header was read: the walk sees less than the search found.
class HostileShrink : public testing::TestWithParam<size_t> {};

TEST_P(HostileShrink, APacketCutAfterItsHeaderWasReadEndsCleanly) {
  Message m;
  m.text = std::string(20000, 't') + "\r";
  std::string packet = PacketBuilder().message(m).message(m).message(m).end().bytes();
  TempDir dir;
  fs::path path = dir.write("SHRINK.PKT", packet);
  size_t keep = GetParam();
  Walk w = walk_file(path, [&] { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(keep)), 0); });
  expect_consistent(w, "shrunk to " + std::to_string(keep));
  // What the search saw of the end is gone.
  EXPECT_EQ(w.report.find("End of packet"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HostileShrink,
                         testing::Values(0, 30, 58, 59, 70, 100, 5000, 8300, 20100, 40000, 60000),
                         [](const auto& test) { return "To" + std::to_string(test.param) + "Bytes"; });

// The real binary, run in `dir` with a time limit, so that a run that blocks fails the test.
struct BinaryRun {
  int status = -1;
  std::string out;
};

BinaryRun run_binary(const fs::path& dir, const std::string& args, const std::string& prefix = "") {
  // Beside the directory, not in it: its name could match a file specification.
  fs::path out = dir.string() + ".report";
  std::string command = "cd '" + dir.string() + "' && " + prefix + " timeout -k 2 30 '" +
                        VORNEX_BINARY + "' " + args + " >'" + out.string() + "' 2>/dev/null";
  BinaryRun r;
  int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(out, std::ios::binary);
  r.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove(out);
  return r;
}

TEST(HostileDriver, NamesOfDirectoriesFifosSocketsAndBrokenLinksAreSkippedWithoutBlocking) {
  TempDir dir;
  dir.write("GOOD.PKT", PacketBuilder().message(Message{}).end().bytes());
  fs::create_directory(dir.path() / "ADIR.PKT");
  ASSERT_EQ(::mkfifo((dir.path() / "FIFO.PKT").c_str(), 0644), 0);
  fs::create_symlink("FIFO.PKT", dir.path() / "LINKFIFO.PKT");
  fs::create_symlink("nowhere", dir.path() / "BROKEN.PKT");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (dir.path() / "SOCK.PKT").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  BinaryRun r = run_binary(dir.path(), "'*.PKT'");
  ::close(sock);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ends_with(r.out, "\r\nEnd of packet: 1 msg\r\nFound 1 packet w/ 1 msg\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "packet:  \""), 1u) << r.out;
  EXPECT_NE(r.out.find("\"GOOD.PKT\""), std::string::npos);
}

TEST(HostileDriver, AnUnreadableFileIsReportedAndCounted) {
  TempDir dir;
  fs::path path = dir.write("LOCKED.PKT", PacketBuilder().end().bytes());
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Root reads anything: run as nobody, when the privileges can be dropped.
  std::string prefix;
  if (::geteuid() == 0) {
    prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
    if (std::system((prefix + " test -x '" + VORNEX_BINARY + "' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "cannot run the binary as nobody";
    }
  }
  BinaryRun r = run_binary(dir.path(), "LOCKED.PKT", prefix);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\nCouldn't open packet \"LOCKED.PKT\"\r\n\r\nFound 1 packet w/ 0 msgs\n");
}

}  // namespace

namespace {

// The plain pair writes a text chunk in one go; a pair that merely wraps it takes the path byte
// by byte. Both must give the same bytes and the same result, also when the stream fails.
int16_t wrapped_putch(int c) { return plain_putch(c); }

struct Rendered {
  std::string bytes;
  int16_t result;
  bool write_failed;  // the stream's error flag after the chunk
};

// Into memory, or into /dev/full after `before` bytes, with a stream buffer of `buffer` bytes.
Rendered render_text(const std::string& text, bool whole_chunk, bool full, size_t before, size_t buffer) {
  ConsoleState& cs = console_state;
  cs = ConsoleState{};
  cs.print = plain_print;
  cs.putch = whole_chunk ? plain_putch : wrapped_putch;
  cs.redirected = 1;
  char* memory = nullptr;
  size_t memory_size = 0;
  FILE* stream = full ? std::fopen("/dev/full", "wb") : open_memstream(&memory, &memory_size);
  std::vector<char> stream_buffer(buffer);
  if (full) std::setvbuf(stream, stream_buffer.data(), _IOFBF, buffer);
  for (size_t i = 0; i < before; ++i) putc_unlocked('x', stream);
  set_report_stream(stream);
  std::vector<char> chunk(8193, '\0');
  text.copy(chunk.data(), std::min<size_t>(text.size(), 8192));
  Rendered r{"", print_text(chunk.data()), false};
  r.write_failed = std::ferror(stream) != 0;
  std::fclose(stream);
  set_report_stream(nullptr);
  if (memory != nullptr) r.bytes.assign(memory + before, memory_size - before);
  std::free(memory);
  return r;
}

std::string long_text() {
  std::string s;
  while (s.size() < 9000) s += "A line of text\r\nwith LF\nand CR\r\x01\x7f\xe9 ";
  return s;
}

const std::string texts[] = {"", "abc", "a\rb", "a\r\nb\n", "\n\n\r\r", "\x01\x7f\xe9\x0d", long_text()};

TEST(RedirectedText, OneWritePerChunkGivesTheBytesAndResultOfTheCallsByteByByte) {
  for (const std::string& text : texts) {
    Rendered fast = render_text(text, true, false, 0, 4096);
    Rendered slow = render_text(text, false, false, 0, 4096);
    EXPECT_EQ(fast.bytes, slow.bytes) << text.size() << " bytes";
    EXPECT_EQ(fast.result, slow.result) << text.size() << " bytes";
  }
}

// A failing stream: the write that overflows its buffer fails in the same chunk on both paths,
// so the walker skips the rest of the same message.
TEST(RedirectedText, AFailedWriteSkipsTheSameChunks) {
  int failed_writes = 0;
  for (const std::string& text : texts) {
    int16_t length = static_cast<int16_t>(std::min<size_t>(text.size(), 8192));
    size_t converted = line_ends_byte_by_byte(text.substr(0, static_cast<size_t>(length))).size();
    // Buffers of the size a report stream has; the C library writes straight through tiny ones.
    for (size_t buffer : {128u, 4096u, 65536u}) {
      for (size_t before : {0u, 1u, 100u, 4000u, 60000u}) {
        if (before >= buffer) continue;
        std::string what = std::to_string(text.size()) + " bytes, buffer " + std::to_string(buffer) + ", " +
                           std::to_string(before) + " before";
        Rendered fast = render_text(text, true, true, before, buffer);
        Rendered slow = render_text(text, false, true, before, buffer);
        // Only what overflows the buffer reaches /dev/full within the chunk.
        if (before + converted > buffer) {
          EXPECT_TRUE(fast.write_failed) << what;
          EXPECT_TRUE(slow.write_failed) << what;
          EXPECT_LT(fast.result, length) << what;
          ++failed_writes;
        } else if (before + converted < buffer) {
          EXPECT_FALSE(fast.write_failed) << what;
          EXPECT_FALSE(slow.write_failed) << what;
        }
        EXPECT_EQ(fast.result < length, slow.result < length) << what;
      }
    }
  }
  EXPECT_GT(failed_writes, 0);
}

}  // namespace

namespace {

struct EdgeText {
  std::string name;
  std::string text;
};

std::vector<EdgeText> edge_texts() {
  std::vector<EdgeText> cases;
  // A line end at every offset of the first words, and two eight bytes apart.
  for (size_t at = 0; at <= 16; ++at) {
    for (char end : {'\r', '\n'}) {
      std::string t(40, 'a');
      t[at] = end;
      cases.push_back({std::string(end == '\r' ? "CR" : "LF") + " at " + std::to_string(at), t});
      t[at + 8] = end == '\r' ? '\n' : '\r';
      cases.push_back({std::string(end == '\r' ? "CR" : "LF") + " at " + std::to_string(at) + " and 8 on", t});
    }
    cases.push_back({"text of " + std::to_string(at) + " bytes ending in CR", std::string(at, 'b') + "\r"});
  }
  cases.push_back({"run of CR", std::string(33, '\r')});
  cases.push_back({"run of LF", std::string(33, '\n')});
  std::string pairs;
  for (int k = 0; k < 20; ++k) pairs += "\r\n";
  cases.push_back({"CR LF pairs", pairs});
  cases.push_back({"LF CR pairs", "\n\r\n\r\n\rabc\n\r"});
  cases.push_back({"LF at chunk start", "\nabcdefghijklmnop\r"});
  std::string full(8192, 'z');
  full[8191] = '\r';
  cases.push_back({"8192 bytes, CR at 8191", full});
  cases.push_back({"8192 CRs", std::string(8192, '\r')});
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
  cases.push_back({"high bytes", high});
  cases.push_back({"high bytes and line ends", high + "\r" + high + "\n" + high});
  cases.push_back({"0x8D and 0x8A beside line ends", std::string("\x8d\x8a\x8d\r\x8d\n\x8a\x8d\x8d\x8d\x8d\x8d\x8d\x8d\x8d\r")});
  cases.push_back({"other control bytes", std::string("\x01\x09\x0b\x0c\x0e\x1f\x7f\r\x0d\x8d")});
  return cases;
}

TEST(RedirectedText, EdgeTextsConvertLikeTheReference) {
  for (const EdgeText& c : edge_texts()) {
    Rendered r = render_text(c.text, true, false, 0, 4096);
    EXPECT_EQ(r.bytes, line_ends_byte_by_byte(c.text)) << c.name;
    EXPECT_EQ(r.result, static_cast<int16_t>(c.text.size())) << c.name;
  }
}

}  // namespace

}  // namespace vornex
