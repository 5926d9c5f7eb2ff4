// Reading bundles: members in order as streams, names as data, damage and limits as values.
#include "archive/bundle_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "packet/packet_decoder.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

using vornex::BundleLimits;
using vornex::BundleProblemKind;
using vornex::BundleReader;
using vornex::MemberProblem;

// Subjects are numbered from 0, so packet("last", 5) holds "last 0" to "last 4". Tests call it
// again with the same arguments to get the bytes they expect, so the result must depend on nothing
// but the arguments.
std::string packet(const std::string& subject, size_t messages = 2) {
  PacketBuilder p;
  for (size_t i = 0; i < messages; ++i) {
    Message m;
    m.subject = subject + " " + std::to_string(i);
    m.text = "Text of " + m.subject + ".\r";
    p.message(m);
  }
  return p.end().bytes();
}

// A copy of what the reader said about one entry, taken before next() moves on, so that it can be
// checked after the whole archive has been read.
struct ReadMember {
  std::string name;
  std::string data;
  MemberProblem problem;
  // Set by drain() when the data ended in an error and not at its proper end. An entry with no
  // data to hand out, such as a directory, counts as failed too.
  bool failed;
};

// Every entry as the reader hands it out, each member's data read in `step`-byte reads.
std::vector<ReadMember> read_all(BundleReader& reader, size_t step = 1000) {
  std::vector<ReadMember> out;
  while (reader.next()) {
    bool failed = false;
    // The data is drained before the problem is looked at: limits and damage met while unpacking
    // show in member().problem only once the bytes have been read. Taken before the drain, a
    // member cut at its limit would still look whole.
    std::string data = drain(reader.data(), &failed, step);
    out.push_back({reader.member().name, std::move(data), reader.member().problem, failed});
  }
  return out;
}

// Names a member may have: data in the output, never a place on disk.
const std::vector<ArchiveEntrySpec>& bundle_entries() {
  // The tests compare members with this list by index, so its order is the order expected of the
  // reader. It is static because callers get a reference to it.
  static const std::vector<ArchiveEntrySpec> entries = {
      {"0000FFFF.PKT", packet("first")},   {"readme.txt", "not a packet at all\n"},
      {"../../x", packet("climbs out")},   {"/etc/x", packet("absolute")},
      {"00010002.PKT", packet("last", 5)},
  };
  return entries;
}

// One format under test. The name becomes the end of the test's name, where GoogleTest takes only
// letters, digits and underscores, and it must be unique within its suite. The writer is a plain
// function pointer, so the fixture's writers and the wrappers below fit alike.
struct FormatCase {
  const char* name;
  std::string (*write)(const std::vector<ArchiveEntrySpec>&);
  bool through_pipe;
};

std::string zip(const std::vector<ArchiveEntrySpec>& entries) {
  return write_archive(WriteFormat::zip, entries);
}
// Stored, sizes after the data: a stream must find the member's end by the descriptor's signature.
std::string zip_stored_sizes_after(const std::vector<ArchiveEntrySpec>& entries) {
  std::vector<ArchiveEntrySpec> undeclared = entries;
  // Deflated data marks its own end, but stored data does not; with the size left out of the local
  // header as well, only the descriptor tells where a member stops.
  for (ArchiveEntrySpec& e : undeclared) e.declare_size = false;
  return write_archive(WriteFormat::zip, undeclared, "zip:compression=store");
}
std::string sevenzip(const std::vector<ArchiveEntrySpec>& entries) {
  return write_archive(WriteFormat::sevenzip, entries);
}

class BundleFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(BundleFormats, MembersComeInOrderWithTheirNamesAndBytes) {
  const std::string archive = GetParam().write(bundle_entries());
  // Both sources are made whichever one is used, and they are declared before the reader so that
  // they outlive it.
  StringSource file(archive);
  PipeSource pipe(archive);
  BundleReader reader =
      GetParam().through_pipe ? BundleReader(static_cast<vornex::ByteSource&>(pipe)) : BundleReader(file);
  // Thirteen bytes a read spreads a member over several calls: the 20 bytes of readme.txt come as
  // 13 and then 7, so what the reader keeps between reads is tested too.
  const std::vector<ReadMember> members = read_all(reader, 13);
  // The loop below indexes bundle_entries() by the members read, so a differing count has to end
  // the test here.
  ASSERT_EQ(members.size(), bundle_entries().size()) << reader.problem().detail;
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].name, bundle_entries()[i].name);
    EXPECT_EQ(members[i].data, bundle_entries()[i].data) << members[i].name;
    EXPECT_EQ(members[i].problem, MemberProblem::none);
    EXPECT_FALSE(members[i].failed);
  }
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::none);
  // Asking again after the end must give false again, not start the archive over or hand out the
  // last member twice.
  EXPECT_FALSE(reader.next());
  // The path is relative to the working directory, so a file named x left there by something else
  // fails this check too.
  EXPECT_FALSE(std::filesystem::exists("x")) << "a member name was taken for a path";
}

// 7z is listed from a file only: through a pipe it is refused with needs_seek, as
// WhatCannotBeReadIsSaidAtOnce checks.
INSTANTIATE_TEST_SUITE_P(
    Formats, BundleFormats,
    testing::Values(FormatCase{"zip_from_a_file", zip, false}, FormatCase{"zip_from_a_pipe", zip, true},
                    FormatCase{"zip_stored_with_sizes_after_from_a_pipe", zip_stored_sizes_after, true},
                    FormatCase{"sevenzip_from_a_file", sevenzip, false},
                    FormatCase{"lha_from_a_pipe", write_lha_stored, true},
                    FormatCase{"rar_from_a_pipe", write_rar4_stored, true},
                    FormatCase{"rar5_from_a_pipe", write_rar5_stored, true}),
    [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// The same bytes whatever the process's locale: the console code switches LC_CTYPE.
TEST(BundleReader, MemberNamesKeepTheirBytesInAnyLocale) {
  const std::string cp866("\x8F\xA8\xE1\xEC\xAC\xAE.PKT");  // not UTF-8
  const std::string utf8("\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE.PKT");
  const std::vector<ArchiveEntrySpec> entries = {
      {cp866, "a"}, {utf8, "b"}, {"a:b.pkt", "c"}, {"\x01\x7F\xFF", "d"}};
  // The archives are written once, before the locale is touched, so both rounds read the same
  // bytes and only the reading can differ.
  const std::string archives[] = {zip(entries), write_lha_stored(entries), write_rar4_stored(entries)};
  // A null locale only asks for the current one. The answer is copied into a string because a
  // later setlocale call may overwrite the buffer it points to.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_TRUE(std::setlocale(LC_CTYPE, locale)) << locale;
    for (const std::string& archive : archives) {
      StringSource file(archive);
      BundleReader reader(file);
      const std::vector<ReadMember> members = read_all(reader);
      const char* format = archive_format_info(*reader.format()).name.data();
      ASSERT_EQ(members.size(), entries.size())
          << format << " in " << locale << ": " << reader.problem().detail;
      for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(members[i].name, entries[i].name) << format << " in " << locale;
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(BundleReader, AnEmptyZipHasNoMembersAndNoProblem) {
  PipeSource pipe(write_archive(WriteFormat::zip, {}));
  BundleReader reader(pipe);
  EXPECT_FALSE(reader.next());
  // A ZIP with no members has no local file header and starts with its end record, so the format
  // must be known from that signature as well.
  EXPECT_EQ(reader.format(), vornex::ArchiveFormat::zip);
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::none);
}

TEST(BundleReader, ADirectoryEntryIsPassedOverAndReported) {
  // The flags after the data say that the size is declared and that the entry is a directory.
  const std::string archive =
      write_archive(WriteFormat::zip, {{"in/", "", true, true}, {"in/A.PKT", packet("a")}});
  StringSource file(archive);
  BundleReader reader(file);
  const std::vector<ReadMember> members = read_all(reader);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].problem, MemberProblem::not_a_file);
  // Reading a directory's data is an error and not an empty result, so a consumer cannot take it
  // for an empty file.
  EXPECT_TRUE(members[0].failed);
  EXPECT_EQ(members[1].data, packet("a"));
}

// Ciphertext is never handed out as a member's bytes. Skipping an encrypted member read as a stream
// needs its key, so libarchive ends the archive there.
TEST(BundleReader, AnEncryptedMemberIsPassedOverAndReported) {
  const std::string archive =
      write_archive(WriteFormat::zip, {{"SECRET.PKT", packet("s")}, {"A.PKT", packet("a")}},
                    "zip:encryption=zipcrypt", "secret");
  StringSource file(archive);
  BundleReader reader(file);
  const std::vector<ReadMember> members = read_all(reader);
  // The count is left open because the archive ends at the encrypted member; only the first entry
  // is sure to be there, and the checks below need it.
  ASSERT_FALSE(members.empty());
  EXPECT_EQ(members[0].problem, MemberProblem::encrypted);
  EXPECT_TRUE(members[0].data.empty());
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::damaged);
}

struct Decoded {
  vornex::Ending how;
  uint64_t messages;
  int error;
};

// Decodes the current member straight from the reader's stream, so it has to run between one
// next() and the following one. The decoder reports through on_end, whose event is kept in the
// local consumer; without such a call the fields would stay at their initial values.
Decoded decode_member(BundleReader& reader) {
  struct Ends : vornex::PacketConsumer {
    vornex::PacketEndEvent end{};
    void on_end(const vornex::PacketEndEvent& e) override { end = e; }
  } ends;
  vornex::ByteReader bytes(reader.data());
  vornex::decode_packet(bytes, ends);
  return {ends.end.how, ends.end.messages, ends.end.error};
}

// The decoder reads members as they stream: packets to their terminator, the text as not a
// packet, and a member cut at the size limit as a read error that says EFBIG.
TEST(BundleReader, MembersDecodeAsPacketsThroughTheForwardOnlyReader) {
  std::vector<ArchiveEntrySpec> entries = bundle_entries();
  // The size is left undeclared on purpose: a declared one over the limit would be refused as
  // declared_too_large before the decoder saw a byte.
  entries.push_back({"HUGE.PKT", packet("huge", 400), false});
  const std::string archive = write_archive(WriteFormat::zip, entries);
  BundleLimits limits;
  // Both packets share their first 300 messages, so the cut comes just about where message 300
  // ends. The limit must also stay above the size of the other members, the largest of which has
  // five messages.
  limits.max_member_size = packet("huge", 300).size();
  PipeSource pipe(archive, 4096);
  BundleReader reader(pipe, limits);
  std::vector<Decoded> decoded;
  while (reader.next()) decoded.push_back(decode_member(reader));
  ASSERT_EQ(decoded.size(), 6u) << reader.problem().detail;
  using vornex::Ending;
  // The second entry is readme.txt: its 20 bytes are too few for a packet's header, hence
  // short_file with no messages and no error.
  const Decoded expected[] = {{Ending::terminator, 2, 0},
                              {Ending::short_file, 0, 0},
                              {Ending::terminator, 2, 0},
                              {Ending::terminator, 2, 0},
                              {Ending::terminator, 5, 0}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(decoded[i].how, expected[i].how) << entries[i].name;
    EXPECT_EQ(decoded[i].messages, expected[i].messages) << entries[i].name;
    EXPECT_EQ(decoded[i].error, expected[i].error) << entries[i].name;
  }
  EXPECT_NE(decoded[5].how, Ending::terminator);
  // 299 and not 300, since the decoder may not count the message that lies at the cut.
  EXPECT_GE(decoded[5].messages, 299u);
  EXPECT_EQ(decoded[5].error, EFBIG);
  // A limit on one member is that member's problem; the archive itself still ends cleanly.
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::none);
}

// The cut function gets the whole archive and returns how many of its bytes to keep.
struct TruncatedCase {
  const char* name;
  WriteFormat format;
  size_t (*cut)(const std::string& archive);
};

// A ZIP read as a stream ends at its central directory, so the cut goes into the last member.
size_t inside_last_zip_member(const std::string& archive) { return archive.rfind("PK\x03\x04") + 60; }
// A 7z archive keeps the header that lists its members at its end, so dropping the last third
// takes away at least part of it. The division rounds down: 1000 bytes leave 666.
size_t two_thirds(const std::string& archive) { return archive.size() * 2 / 3; }

class TruncatedArchive : public testing::TestWithParam<TruncatedCase> {};

// The members before the cut come out whole; then the archive ends as damaged, with libarchive's
// words, and the next archive reads as ever.
TEST_P(TruncatedArchive, IsDamageAndTheNextArchiveReads) {
  const std::string whole = write_archive(GetParam().format, bundle_entries());
  StringSource cut(whole.substr(0, GetParam().cut(whole)));
  BundleReader reader(cut);
  const std::vector<ReadMember> members = read_all(reader);
  // At least one entry must be missing altogether, so a cut has to come early enough that the last
  // one is not handed out at all, not merely with its data short.
  EXPECT_LT(members.size(), bundle_entries().size());
  for (size_t i = 0; i < members.size(); ++i) {
    // A member that the damage reached carries a problem and may be short, so only those reported
    // whole are compared.
    if (members[i].problem == MemberProblem::none) {
      EXPECT_EQ(members[i].data, bundle_entries()[i].data);
    }
  }
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::damaged);
  EXPECT_FALSE(reader.problem().detail.empty());

  StringSource next(whole);
  BundleReader again(next);
  EXPECT_EQ(read_all(again).size(), bundle_entries().size());
  EXPECT_EQ(again.problem().kind, BundleProblemKind::none);
}

INSTANTIATE_TEST_SUITE_P(Formats, TruncatedArchive,
                         testing::Values(TruncatedCase{"zip", WriteFormat::zip, inside_last_zip_member},
                                         TruncatedCase{"sevenzip", WriteFormat::sevenzip, two_thirds}),
                         [](const testing::TestParamInfo<TruncatedCase>& p) {
                           return std::string(p.param.name);
                         });

class DeclaredTooLarge : public testing::TestWithParam<FormatCase> {};

// ZIP steps over the member's packed bytes; 7z and RAR unpack it unseen, counted against their cap.
TEST_P(DeclaredTooLarge, IsPassedOverAndTheNextIsRead) {
  // 5000 bytes declared against a limit of 4096, while the packet after it stays well under.
  const std::string archive = GetParam().write({{"BIG.PKT", std::string(5000, 'B')}, {"A.PKT", packet("a")}});
  BundleLimits limits;
  limits.max_member_size = 4096;
  StringSource file(archive);
  BundleReader reader(file, limits);
  const std::vector<ReadMember> members = read_all(reader);
  ASSERT_EQ(members.size(), 2u) << reader.problem().detail;
  EXPECT_EQ(members[0].problem, MemberProblem::declared_too_large);
  // Refused on its declared size alone, the member gives no bytes, unlike one that is too_large,
  // which gives bytes up to the limit.
  EXPECT_TRUE(members[0].data.empty());
  EXPECT_EQ(members[1].data, packet("a"));
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::none);
}

// This test reads from a StringSource in each case, so through_pipe has no effect here.
INSTANTIATE_TEST_SUITE_P(Formats, DeclaredTooLarge,
                         testing::Values(FormatCase{"zip", zip, false}, FormatCase{"sevenzip", sevenzip, false},
                                         FormatCase{"rar", write_rar4_stored, false},
                                         FormatCase{"rar5", write_rar5_stored, false}),
                         [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// Without a declared size, the limit cuts the stream: the consumer gets exactly the allowed bytes,
// then a failure that says EFBIG.
TEST(BundleReader, AMemberStreamingTooMuchStopsAtTheLimitAndTheNextIsRead) {
  const std::string big(5000, 'B');
  const std::string archive = write_archive(
      WriteFormat::zip,
      {{"BIG.PKT", big, false}, {"EXACT.PKT", std::string(4096, 'E'), false}, {"A.PKT", packet("a"), false}});
  BundleLimits limits;
  limits.max_member_size = 4096;
  PipeSource pipe(archive);
  BundleReader reader(pipe, limits);
  ASSERT_TRUE(reader.next());
  // The size must be unknown at this point, or the member would be refused up front and the cut in
  // mid-stream would go untested.
  EXPECT_FALSE(reader.member().declared_size.has_value());
  bool failed = false;
  // Reads of 1000 bytes do not divide the limit evenly: four make 4000, and the 96 left before
  // 4096 force the reader to shorten a read instead of overshooting.
  EXPECT_EQ(drain(reader.data(), &failed, 1000), big.substr(0, 4096));
  EXPECT_TRUE(failed);
  EXPECT_EQ(reader.data().error(), EFBIG);
  EXPECT_EQ(reader.member().problem, MemberProblem::too_large);
  // The first next() in here has to get past the 904 bytes of BIG.PKT that were not handed out.
  const std::vector<ReadMember> rest = read_all(reader);
  ASSERT_EQ(rest.size(), 2u);
  // The limit is inclusive: reaching 4096 bytes is no failure, only a byte beyond them is.
  EXPECT_EQ(rest[0].problem, MemberProblem::none) << "a member of exactly the limit is whole";
  EXPECT_EQ(rest[0].data.size(), 4096u);
  EXPECT_EQ(rest[1].data, packet("a"));
}

// A bomb stops as a value once its ratio shows, long before its declared 64 MiB are out; the
// caller's caps on all unpacked bytes and on members stop an archive the same way.
TEST(BundleReader, ArchiveLimitsStopTheArchiveAsAProblem) {
  const std::string bomb =
      write_archive(WriteFormat::zip, {{"BOMB.PKT", std::string(64 << 20, '\0'), false}});
  // 64 MiB out of less than 128 KiB is a ratio of more than 512 to 1, which the default limits
  // must catch.
  ASSERT_LT(bomb.size(), 128u << 10);
  {
    StringSource file(bomb);
    BundleReader reader(file);
    const std::vector<ReadMember> members = read_all(reader);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].problem, MemberProblem::archive_stopped);
    // The reader cannot have taken in more packed bytes than the whole archive holds, so this
    // bounds what it may hand out before stopping.
    EXPECT_LE(members[0].data.size(), BundleLimits{}.max_ratio * bomb.size());
    EXPECT_EQ(reader.problem().kind, BundleProblemKind::ratio_limit);
  }
  const std::string five = write_archive(WriteFormat::zip, {{"1.PKT", packet("1")},
                                                            {"2.PKT", packet("2")},
                                                            {"3.PKT", packet("3")},
                                                            {"4.PKT", packet("4")},
                                                            {"5.PKT", packet("5")}});
  {
    BundleLimits limits;
    limits.max_members = 3;
    StringSource file(five);
    BundleReader reader(file, limits);
    // The fourth next() fails, so exactly three members come out although five are stored.
    EXPECT_EQ(read_all(reader).size(), 3u);
    EXPECT_EQ(reader.problem().kind, BundleProblemKind::too_many_members);
  }
  {
    BundleLimits limits;
    // The five packets are equally long, since their subjects differ in one digit. The first two
    // fit and leave 10 bytes, so the third is handed out by next() and stops while it is read;
    // that is why three members are expected and the last is archive_stopped.
    limits.max_unpacked = packet("1").size() * 2 + 10;
    StringSource file(five);
    BundleReader reader(file, limits);
    const std::vector<ReadMember> members = read_all(reader);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[2].problem, MemberProblem::archive_stopped);
    EXPECT_EQ(reader.problem().kind, BundleProblemKind::unpacked_limit);
  }
}

// 7z with LZMA2 at level 9 keeps a 64 MiB dictionary: what bounds its memory is the cap on
// unpacked bytes, which counts a member the consumer left unread too.
TEST(BundleReader, SevenZipStopsAtTheDictionaryLimitEvenForBytesLeftUnread) {
  std::string text;
  for (uint32_t i = 0; text.size() < (3u << 20); ++i)
    text += "line " + std::to_string(i * 2654435761u) + "\r";
  const std::string archive =
      write_archive(WriteFormat::sevenzip, {{"BIG.PKT", text}, {"A.PKT", packet("a")}},
                    "compression=lzma2,compression-level=9");
  StringSource file(archive);
  BundleReader reader(file);
  ASSERT_TRUE(reader.next());
  uint8_t head[100];
  EXPECT_EQ(reader.data().read(head, sizeof head), 100);
  // To reach A.PKT the reader must unpack the rest of BIG.PKT unseen. Those bytes count as well,
  // so the cap is met inside next() and A.PKT is not handed out.
  EXPECT_FALSE(reader.next());
  EXPECT_EQ(reader.problem().kind, BundleProblemKind::dictionary_limit);
  // Read on, the member fails at the cap as a limit does: EFBIG, not an I/O error.
  StringSource again(archive);
  BundleReader drained(again);
  ASSERT_TRUE(drained.next());
  bool failed = false;
  EXPECT_LE(drain(drained.data(), &failed).size(), BundleLimits{}.max_dictionary_unpacked);
  EXPECT_TRUE(failed);
  EXPECT_EQ(drained.data().error(), EFBIG);
  // The member says only that the archive stopped it; which limit did so is in the reader's own
  // problem.
  EXPECT_EQ(drained.member().problem, MemberProblem::archive_stopped);
  EXPECT_EQ(drained.problem().kind, BundleProblemKind::dictionary_limit);
}

TEST(BundleReader, WhatCannotBeReadIsSaidAtOnce) {
  struct Case {
    const char* what;
    std::string bytes;
    BundleProblemKind kind;
  };
  // Literals with a zero byte are given their length, or the string would end at that byte: the
  // ZIP one would keep 5 of its 6 bytes. The ARC name is a separate literal because a hex escape
  // goes on taking hex digits, and "\x08" would swallow the zeros after it.
  const Case cases[] = {
      {"a packet", packet("p"), BundleProblemKind::not_an_archive},
      {"an empty file", "", BundleProblemKind::not_an_archive},
      {"ARJ", arj_main_header(),
       BundleProblemKind::unsupported},
      {"ARC", std::string("\x1A\x08", 2) + "00010002.PKT" + std::string(40, '\0'),
       BundleProblemKind::unsupported},
      {"7z through a pipe", write_archive(WriteFormat::sevenzip, {{"A.PKT", "a"}}),
       BundleProblemKind::needs_seek},
      {"ZIP's signature and then garbage", std::string("PK\x03\x04\x14\x00", 6) + std::string(60, '\xFF'),
       BundleProblemKind::damaged},
  };
  for (const Case& c : cases) {
    PipeSource pipe(c.bytes);
    // The reader is built without a verdict being asked for; the first next() must return false,
    // and problem() is read after it.
    BundleReader reader(pipe);
    EXPECT_FALSE(reader.next()) << c.what;
    EXPECT_EQ(reader.problem().kind, c.kind) << c.what;
  }
}

TEST(BundleReader, ASourceThatFailsIsAReadErrorWithItsErrno) {
  const std::string archive = write_archive(WriteFormat::zip, bundle_entries());
  // Four bytes are just ZIP's signature, so the source fails while the format is still being
  // recognised; half the archive makes it fail among the members. Both must come out as a read
  // error and not as damage.
  for (size_t fail_after : {size_t{4}, archive.size() / 2}) {
    PipeSource pipe(archive, 7, fail_after);
    BundleReader reader(pipe);
    // The members do not matter here; the archive is read until next() gives false so that the
    // later failure is reached as well.
    read_all(reader);
    EXPECT_EQ(reader.problem().kind, BundleProblemKind::read_error) << fail_after;
    EXPECT_EQ(reader.problem().error, EIO) << fail_after;
  }
}

// A file that cannot be opened gives an empty string and no error, so callers check that it exists
// first.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The real bundles: every member a packet (type 2 at offset 18), and those the corpus also keeps
// as files byte for byte the same.
TEST(BundleReader, TheCorpusBundles) {
  const std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  struct Bundle {
    const char* file;
    const char* prefix;  // of the member's copy in real/
    size_t members;
  };
  for (const Bundle& b : {Bundle{"f4j_0000FF8F.FR0", "f4j_", 14}, Bundle{"wwiv_00000001.we0", "wwiv_", 1}}) {
    const std::string path = corpus + "/nonpackets/" + b.file;
    // GTEST_SKIP returns from the whole test, not just from this round of the loop.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not in this corpus";
    PipeSource pipe(file_bytes(path), 4096);
    BundleReader reader(pipe);
    const std::vector<ReadMember> members = read_all(reader);
    EXPECT_EQ(members.size(), b.members) << b.file;
    EXPECT_EQ(reader.problem().kind, BundleProblemKind::none) << reader.problem().detail;
    size_t compared = 0;
    for (const ReadMember& m : members) {
      // Guards the index below: 58 bytes is the length of a packet's header, and offset 18 lies
      // within it.
      ASSERT_GE(m.data.size(), 58u) << m.name;
      EXPECT_EQ(m.data[18], 2) << m.name;
      const std::string copy = corpus + "/real/" + b.prefix + m.name;
      // Not every member needs a copy; those found are counted, so the check after the loop fails
      // if nothing was compared.
      if (std::filesystem::exists(copy)) {
        EXPECT_EQ(m.data, file_bytes(copy)) << m.name;
        ++compared;
      }
    }
    EXPECT_GT(compared, 0u) << "no member of " << b.file << " has its copy in real/";
  }
}

}  // namespace

}  // namespace vornex
