// The C interface's handles: NULL refused, a reader freed inside its own callbacks, calls from
// inside them, and the loop over packets one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <vornex/vornex.h>

#include "packet_builder.h"

namespace vornex {

namespace {

// Holds the C interface to its limits: null handles, a reader freed or called again by its own
// callbacks, and a loop that decodes until the source runs out. For the freeing tests,
// run_freeing_at passes one FreeingRun as context to both the read callback and NOTING, so each
// call lands in FreeingRun::call, which counts it and frees the reader at the chosen one. The
// re-entry test instead makes its calls from a single string callback and checks what they
// returned after the decode. The loop tests share loop_over, whose list of offsets and endings
// shows where each decode began and how it ended.
TEST(CApiNull, EveryCallRefusesANullHandleWithoutTouchingIt) {
  errno = 0;
  EXPECT_EQ(vornex_reader_from_callback(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vornex_reader_from_memory(nullptr, 5, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // The counter shows that a refused decode gives no end event either: the ending comes back as
  // the return value alone, and errno carries the reason.
  int calls = 0;
  vornex_callbacks counting{};
  counting.on_end = [](void* context, const vornex_end_event*) { ++*static_cast<int*>(context); };
  errno = 0;
  EXPECT_EQ(vornex_decode_packet(nullptr, &counting, &calls, 0), VORNEX_END_REFUSED);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(calls, 0);
  EXPECT_STREQ(vornex_ending_name(VORNEX_END_REFUSED), "refused");

  // A null reader counts as at its end, so a loop on vornex_reader_at_end stops at once instead of
  // spinning on refusals.
  EXPECT_EQ(vornex_reader_offset(nullptr), 0u);
  EXPECT_EQ(vornex_reader_at_end(nullptr), 1);
  EXPECT_EQ(vornex_reader_skip(nullptr, 10), 0u);
  EXPECT_EQ(vornex_reader_error(nullptr), EINVAL);
  vornex_reader_free(nullptr);

  vornex_unit unit;
  vornex_text_decoder_restart(nullptr, VORNEX_CP866);
  vornex_text_decoder_feed(nullptr, "abc", 3);
  vornex_text_decoder_end(nullptr);
  EXPECT_EQ(vornex_text_decoder_next(nullptr, &unit), 0);
  vornex_text_decoder_free(nullptr);
  // Preset to a known value, so the check after the call shows that a failed search leaves the
  // output as it was.
  vornex_charset found = VORNEX_UTF8;
  EXPECT_EQ(vornex_find_charset(nullptr, 4, &found), 0);
  EXPECT_EQ(found, VORNEX_UTF8);
  vornex_charset_decision d = vornex_message_charset(nullptr, VORNEX_CP1251);
  EXPECT_EQ(d.charset, VORNEX_CP1251);
  EXPECT_EQ(d.source, VORNEX_CHARSET_FALLBACK);
}

TEST(CApiNull, AnEmptyMemoryBlockMayBeNull) {
  // Size decides whether null is refused: null with 5 bytes gives EINVAL above, null with 0 bytes
  // gives a working reader. Its decode therefore ends as a short file, not as refused.
  vornex_reader* reader = vornex_reader_from_memory(nullptr, 0, 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(vornex_reader_at_end(reader), 1);
  EXPECT_EQ(vornex_decode_packet(reader, nullptr, nullptr, 0), VORNEX_END_SHORT_FILE);
  vornex_reader_free(reader);
}

// A packet that calls every callback: a header, messages, strings, text lines with kludges, a
// grunged string and a resync (problems), a trailer, the end.
std::string every_event_packet() {
  Message m;
  m.text = "\x01MSGID: bad\rHello\r";
  Message grunged;
  grunged.date = "short";
  return PacketBuilder().message(m).raw("\x07\x01").message(grunged).end().raw("junk").bytes();
}

// Frees the reader at the `free_at`th call of any callback, the read callback included, and
// notes every call; the reader reads its packet three bytes at a time.
struct FreeingRun {
  std::string packet;
  // Counted from 1. With 0 the reader is not freed by a callback, since call() compares after
  // adding its entry and the size is then at least 1.
  size_t free_at;
  vornex_reader* reader = nullptr;
  size_t at = 0;
  std::vector<std::string> calls;

  // The name is added before the comparison, so the freeing call is itself in the list and a run
  // freed at call n should hold exactly n names. The size only grows, so the equality holds once
  // and the reader is not freed twice.
  void call(const char* name) {
    calls.push_back(name);
    if (calls.size() == free_at) vornex_reader_free(reader);
  }
  static FreeingRun& of(void* context) { return *static_cast<FreeingRun*>(context); }
  // When call() frees the reader here, the copy below still writes to `into`, so the buffer has to
  // outlast a free made during a read. Once the packet is used up n is 0, which tells the reader
  // that the source has ended.
  static long read(void* context, unsigned char* into, size_t size) {
    FreeingRun& r = of(context);
    r.call("read");
    size_t n = std::min({size, size_t{3}, r.packet.size() - r.at});
    std::copy_n(r.packet.data() + r.at, n, into);
    r.at += n;
    return static_cast<long>(n);
  }
};

// For the callbacks that return a verdict. The answer is to go on even after a free, so it is the
// free alone that must stop the walk. The type's name serves as the label, which lets one template
// tell the events apart.
template <typename Event>
vornex_verdict note(void* context, const Event*) {
  FreeingRun::of(context).call(typeid(Event).name());
  return VORNEX_GO_ON;
}
template <typename Event>
void note_only(void* context, const Event*) {
  FreeingRun::of(context).call(typeid(Event).name());
}

// Filled by position, so the entries must follow the order of the members of vornex_callbacks.
const vornex_callbacks NOTING = {note<vornex_header_event>,         note<vornex_message_start_event>,
                                 note<vornex_message_header_event>, note<vornex_string_event>,
                                 note<vornex_text_event>,           note<vornex_resync_event>,
                                 note_only<vornex_trailer_event>,   note_only<vornex_end_event>,
                                 note_only<vornex_line_event>,      note_only<vornex_problem_event>};

// The context is the address of the local `run`, which is good for the decode made here. In the
// returned run `reader` is no longer valid on either path, so callers may use `calls` but not the
// handle.
FreeingRun run_freeing_at(size_t free_at) {
  FreeingRun run{every_event_packet(), free_at, nullptr, 0, {}};
  run.reader = vornex_reader_from_callback(FreeingRun::read, &run, 0);
  vornex_ending how = vornex_decode_packet(run.reader, &NOTING, &run, VORNEX_SCAN_TRAILER);
  // Only a run without a free in a callback still owns its reader here; freeing it again in the
  // other runs would be a double free.
  if (free_at == 0) {
    vornex_reader_free(run.reader);
  } else {
    EXPECT_EQ(how, VORNEX_END_ENDED_RUN) << "freed at call " << free_at;
  }
  return run;
}

// Run under the sanitizers, any use of the freed reader is an error there.
TEST(CApiLifetime, AReaderFreedInAnyOfItsCallbacksStopsTheWalkThere) {
  // The undisturbed run is the yardstick: the input is the same each time, so call n of a freed
  // run is whole[n - 1] here.
  const std::vector<std::string> whole = run_freeing_at(0).calls;
  ASSERT_GT(whole.size(), 50u);
  std::set<std::string> kinds(whole.begin(), whole.end());
  // Ten event types from NOTING and "read" make eleven.
  EXPECT_EQ(kinds.size(), 11u) << "every callback is called";
  // Tries each position up to the last call, where the decode must still report an ended run
  // although nothing was left to call.
  for (size_t n = 1; n <= whole.size(); ++n) {
    FreeingRun run = run_freeing_at(n);
    ASSERT_EQ(run.calls.size(), n) << "nothing is called after the free, at call " << n << " (" << whole[n - 1] << ")";
  }
}

TEST(CApiLifetime, InsideItsCallbacksTheReaderTakesOnlyHarmlessCalls) {
  std::string packet = PacketBuilder().message({}).end().bytes();
  vornex_reader* reader = vornex_reader_from_memory(packet.data(), packet.size(), 0);
  // The starting values are the opposite of what the test expects (skipped 1, at_end 1, nested a
  // normal ending), so a callback that did not run would fail the checks.
  struct Inside {
    vornex_reader* reader;
    vornex_ending nested;
    int nested_errno;
    uint64_t skipped, offset;
    int at_end;
  } inside{reader, VORNEX_END_TERMINATOR, 0, 1, 0, 1};
  vornex_callbacks callbacks{};
  callbacks.on_string = [](void* context, const vornex_string_event* e) {
    Inside& in = *static_cast<Inside*>(context);
    // One message has one subject, so the calls below are made once, in the middle of a message.
    if (e->field != VORNEX_FIELD_SUBJECT) return VORNEX_GO_ON;
    errno = 0;
    in.nested = vornex_decode_packet(in.reader, nullptr, nullptr, 0);
    in.nested_errno = errno;
    in.skipped = vornex_reader_skip(in.reader, 5);
    in.at_end = vornex_reader_at_end(in.reader);
    in.offset = vornex_reader_offset(in.reader);
    return VORNEX_GO_ON;
  };
  EXPECT_EQ(vornex_decode_packet(reader, &callbacks, &inside, 0), VORNEX_END_TERMINATOR);
  EXPECT_EQ(inside.nested, VORNEX_END_REFUSED);
  EXPECT_EQ(inside.nested_errno, EBUSY);
  EXPECT_EQ(inside.skipped, 0u);
  EXPECT_EQ(inside.at_end, 0);
  // The 58 bytes of the packet header are already behind the reader when a string arrives.
  EXPECT_GT(inside.offset, 58u);
  // The outer decode still ends exactly at the packet's end, so the refused skip of 5 moved
  // nothing.
  EXPECT_EQ(vornex_reader_offset(reader), packet.size());
  EXPECT_EQ(vornex_reader_at_end(reader), 1);
  vornex_reader_free(reader);
}

// Decodes with the documented loop and notes each packet's offset and ending.
std::vector<std::pair<uint64_t, vornex_ending>> loop_over(vornex_reader* reader, uint64_t skip) {
  std::vector<std::pair<uint64_t, vornex_ending>> endings;
  // The cap on endings turns a decoder that makes no progress into a failed comparison instead of
  // a hang.
  while (!vornex_reader_at_end(reader) && endings.size() < 1000) {
    uint64_t at = vornex_reader_offset(reader);
    vornex_ending how = vornex_decode_packet(reader, nullptr, nullptr, 0);
    endings.emplace_back(at, how);
    // This ending leaves the offset at the start of the bytes refused, so without a skip the next
    // decode would meet the same bytes again.
    if (how == VORNEX_END_NOT_A_PACKET) vornex_reader_skip(reader, skip);
  }
  return endings;
}

TEST(CApiLoop, PacketsOneAfterAnotherAreReadToTheEndPastWhatIsNoPacket) {
  std::string first = PacketBuilder().message({}).end().bytes();
  std::string junk = PacketBuilder().packetType(0x7878).bytes() + "xyz";
  std::string second = PacketBuilder().message({}).message({}).end().bytes();
  std::string all = first + junk + second + std::string(20, 'z');
  vornex_reader* reader = vornex_reader_from_memory(all.data(), all.size(), 0);

  std::vector<std::pair<uint64_t, vornex_ending>> endings = loop_over(reader, 1);
  std::vector<std::pair<uint64_t, vornex_ending>> expected = {{0, VORNEX_END_TERMINATOR}};
  // With a skip of 1, each byte of the junk gives an ending of its own. The 20 bytes at the tail
  // are fewer than a header's 58, so they give one short file that uses them up.
  for (uint64_t at = first.size(); at < first.size() + junk.size(); ++at) expected.emplace_back(at, VORNEX_END_NOT_A_PACKET);
  expected.emplace_back(first.size() + junk.size(), VORNEX_END_TERMINATOR);
  expected.emplace_back(all.size() - 20, VORNEX_END_SHORT_FILE);
  EXPECT_EQ(endings, expected);
  EXPECT_EQ(vornex_reader_offset(reader), all.size());
  vornex_reader_free(reader);

  // Skipping a header's bytes passes a header that is no packet's over in one step.
  all = first + junk.substr(0, 58) + second;
  reader = vornex_reader_from_memory(all.data(), all.size(), 0);
  expected = {{0, VORNEX_END_TERMINATOR}, {first.size(), VORNEX_END_NOT_A_PACKET}, {first.size() + 58, VORNEX_END_TERMINATOR}};
  EXPECT_EQ(loop_over(reader, 58), expected);
  vornex_reader_free(reader);
}

TEST(CApiLoop, ASkipLongerThanTheBufferGoesOnToTheEndOfTheSource) {
  std::string bytes(300000, 'x');
  vornex_reader* reader = vornex_reader_from_memory(bytes.data(), bytes.size(), 0);
  EXPECT_EQ(vornex_reader_skip(reader, 200000), 200000u);
  EXPECT_EQ(vornex_reader_offset(reader), 200000u);
  EXPECT_EQ(vornex_reader_at_end(reader), 0);
  // Asks for 1048576 bytes with 100000 left: the result is the number of bytes passed over, not
  // the number asked for.
  EXPECT_EQ(vornex_reader_skip(reader, 1u << 20), 100000u);
  EXPECT_EQ(vornex_reader_at_end(reader), 1);
  vornex_reader_free(reader);
}

TEST(CApiLoop, AFailingReadEndsTheLoop) {
  // Delivers everything in one read and fails on the next, so the bytes must fit the first
  // request; what did not fit would be lost.
  struct Failing {
    std::string bytes;
    bool sent = false;
  } source{PacketBuilder().message({}).end().bytes() + "abc"};
  vornex_reader* reader = vornex_reader_from_callback(
      [](void* context, unsigned char* into, size_t size) -> long {
        Failing& f = *static_cast<Failing*>(context);
        if (f.sent) return -EIO;
        f.sent = true;
        std::copy_n(f.bytes.data(), std::min(size, f.bytes.size()), into);
        return static_cast<long>(std::min(size, f.bytes.size()));
      },
      &source, 0);
  std::vector<std::pair<uint64_t, vornex_ending>> endings = loop_over(reader, 1);
  ASSERT_EQ(endings.size(), 2u);
  EXPECT_EQ(endings[0].second, VORNEX_END_TERMINATOR);
  // The three bytes "abc" end as a short file, just as at a normal end of the source;
  // vornex_reader_error is what tells the failure apart.
  EXPECT_EQ(endings[1].second, VORNEX_END_SHORT_FILE);
  EXPECT_EQ(vornex_reader_error(reader), EIO);
  vornex_reader_free(reader);
}

}  // namespace

}  // namespace vornex
