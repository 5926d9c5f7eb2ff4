// The input walker: its events in order for each style, one listing per directory in a run, each file once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../archive/archive_fixture.h"
#include "inputs/input_walker.h"
#include "inputs/seen_files.h"
#include "packet_builder.h"
#include "report_harness.h"

namespace vornex {

namespace {

std::string sound_packet() { return PacketBuilder().message(Message{}).end().bytes(); }

// Every event above the packet as a word and its path, the packet's end as "end".
class EventLog final : public vornex::PacketConsumer {
 public:
  void on_run_begin() override { log.push_back("run"); }
  void on_search_begin(const vornex::SearchEvent& e) override {
    log.push_back(std::string("search ") + std::string(e.pattern) + (e.first ? " first" : "") + (e.named ? " named" : ""));
  }
  void on_search_end(const vornex::SearchEvent& e) override {
    log.push_back("searched " + std::to_string(e.matches));
  }
  void on_input_begin(const vornex::InputBeginEvent& e) override {
    log.push_back("input " + shown(e.path) + (e.member ? " member" : ""));
    if (after_input) after_input();
  }
  void on_archive_begin(const vornex::ArchiveBeginEvent& e) override {
    log.push_back("archive " + shown(e.path) + " " + std::string(e.format));
  }
  void on_archive_end(const vornex::ArchiveEndEvent& e) override {
    log.push_back("archive end " + std::to_string(e.members));
  }
  void on_input_problem(const vornex::InputProblemEvent& e) override {
    log.push_back("problem " + shown(e.path) + " " + std::to_string(static_cast<int>(e.kind)));
  }
  void on_run_end() override { log.push_back("run end"); }
  void on_end(const vornex::PacketEndEvent& e) override { log.push_back(std::string("end ") + vornex::ending_name(e.how)); }

  std::string shown(std::string_view path) const {
    std::string p(path);
    return p.starts_with(root) ? p.substr(root.size()) : p;
  }
  std::string root;
  std::function<void()> after_input;
  std::vector<std::string> log;
};

std::vector<std::string> walk(vornex::WalkerInputs::Style style, const std::vector<std::string>& operands,
                              bool bundles, EventLog& log) {
  std::vector<const char*> argv;
  for (const std::string& operand : operands) argv.push_back(operand.c_str());
  vornex::WalkerInputs inputs;
  inputs.style = style;
  inputs.operands = argv;
  inputs.bundles = bundles;
  vornex::walk_inputs(inputs, log);
  return log.log;
}

using Style = vornex::WalkerInputs::Style;

TEST(InputWalker, PathsGiveEachInputArchiveAndProblemInOrder) {
  TempDir dir;
  dir.write("in/A.PKT", sound_packet());
  dir.write("in/B.SU0", write_archive(WriteFormat::zip, {{"M.PKT", sound_packet()}, {"N.PKT", "short"}}));
  dir.write("in/C.TXT", "not searched");
  dir.write("in/E.ZIP", write_archive(WriteFormat::zip, {{"M.PKT", sound_packet()}}));
  EventLog log;
  log.root = dir.path() + "/";
  std::vector<std::string> got = walk(
      Style::paths, {dir / "in", dir / "in/A.PKT", dir / "none*.PKT", dir / "in/B.SU0:m.*", dir / "in/E.ZIP:m.*"}, true,
      log);
  std::vector<std::string> want = {
      "run",
      "input in/A.PKT", "end terminator",
      "archive in/B.SU0 ZIP", "input in/B.SU0:M.PKT member", "end terminator",
      "input in/B.SU0:N.PKT member", "end short_file", "archive end 2",
      // Named again, and read once; a pattern that matches nothing; a member read with its bundle
      // not again; a member as a file name matches.
      "problem none*.PKT " + std::to_string(static_cast<int>(vornex::InputProblemKind::no_match)),
      "archive in/E.ZIP ZIP", "input in/E.ZIP:M.PKT member", "end terminator", "archive end 1",
      "run end"};
  EXPECT_EQ(got, want);
}

// The classic order: a pattern equal to a default one chains to the next defaults.
TEST(InputWalker, ClassicPatternsChainAsTheReportAlwaysHas) {
  TempDir dir;
  dir.write("A.PKT", sound_packet());
  dir.write("B.OUT", sound_packet());
  char* here = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EventLog log;
  std::vector<std::string> got = walk(Style::classic, {"*.pkt", "B.*"}, false, log);
  ASSERT_EQ(chdir(here), 0);
  free(here);
  std::vector<std::string> want = {
      "run",
      "search *.pkt first named", "input A.PKT", "end terminator", "searched 1",
      "search *.?U?", "input B.OUT", "end terminator", "searched 1",
      "search P.*.*.*.*.*", "searched 0",
      // The file two patterns find is read twice, as the report always did without --bundles.
      "search B.* named", "input B.OUT", "end terminator", "searched 1",
      "run end"};
  EXPECT_EQ(got, want);
}

// A directory is listed at its first use in a run: a file made after that is not found by a
// later name in it, though it is in a directory listed for the first time after it was made.
TEST(InputWalker, EachDirectoryIsListedOncePerRun) {
  TempDir dir;
  dir.write("d/A.PKT", sound_packet());
  dir.mkdir("e");
  EventLog log;
  log.root = dir.path() + "/";
  log.after_input = [&] {
    dir.write("d/B.PKT", sound_packet());
    dir.write("e/B.PKT", sound_packet());
  };
  std::vector<std::string> got = walk(Style::classic, {dir / "d/A.PKT", dir / "d/B.PKT", dir / "e/B.PKT"}, false, log);
  std::vector<std::string> inputs;
  for (const std::string& line : got) {
    if (line.starts_with("input")) inputs.push_back(line);
  }
  EXPECT_EQ(inputs, (std::vector<std::string>{"input d/A.PKT", "input e/B.PKT"})) << testing::PrintToString(got);
}

// A name without wildcards is looked up in the listing's names in one case; what it finds, and
// in what order, is what the same name matched letter by letter as a pattern finds.
TEST(InputWalker, ANameWithoutWildcardsFindsWhatItsPatternFinds) {
  TempDir dir;
  for (const char* name : {"A.PKT", "a.pkt", "A.PKTX", "B.PKT", "a.pk", "A.pKt", "[.PKT", "{.PKT"}) {
    dir.write(std::string("d/") + name, sound_packet());
  }
  auto inputs = [&](const std::vector<std::string>& operands) {
    EventLog log;
    log.root = dir.path() + "/";
    std::vector<std::string> found;
    for (const std::string& line : walk(Style::classic, operands, false, log)) {
      if (line.starts_with("input")) found.push_back(line);
    }
    return found;
  };
  for (const char* name : {"a.PKT", "A.PKTx", "b.pkt", "A.PK", "[.pkt", "{.pkt", "NONE"}) {
    std::string literal = dir / (std::string("d/") + name);
    // With a * after it the name is a pattern, matched name by name; what it finds of the same
    // length is what equals the name but for case.
    std::string pattern = literal + "*";
    std::vector<std::string> by_pattern;
    for (const std::string& line : inputs({pattern})) {
      if (line.size() == std::string("input d/").size() + std::strlen(name)) by_pattern.push_back(line);
    }
    EXPECT_EQ(inputs({literal}), by_pattern) << name;
  }
  EXPECT_EQ(inputs({dir / "d/a.pkt"}), (std::vector<std::string>{"input d/A.PKT", "input d/A.pKt", "input d/a.pkt"}));
}

// A file reached twice, by two names of one operand (a hard link) or by two operands, is read once.
TEST(InputWalker, AFileIsReadOnceHoweverItIsFound) {
  TempDir dir;
  dir.write("d/A.PKT", sound_packet());
  ASSERT_EQ(link((dir / "d/A.PKT").c_str(), (dir / "d/B.PKT").c_str()), 0);
  EventLog one;
  one.root = dir.path() + "/";
  std::vector<std::string> got = walk(Style::paths, {dir / "d"}, true, one);
  EXPECT_EQ(std::count(got.begin(), got.end(), "input d/A.PKT"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "input d/B.PKT"), 0);
  EventLog two;
  two.root = dir.path() + "/";
  got = walk(Style::paths, {dir / "d/B.PKT", dir / "d", dir / "d/*.PKT"}, true, two);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.starts_with("input"); }), 1)
      << testing::PrintToString(got);
}

TEST(SeenFiles, KeepsEachDeviceAndInodeOnceThroughGrowth) {
  vornex::SeenFiles seen;
  for (ino_t inode = 0; inode < 5000; ++inode) {
    EXPECT_TRUE(seen.insert(1, inode * 4096));
  }
  EXPECT_TRUE(seen.insert(2, 0));
  for (ino_t inode = 0; inode < 5000; ++inode) {
    EXPECT_FALSE(seen.insert(1, inode * 4096));
    EXPECT_TRUE(seen.contains(1, inode * 4096));
    EXPECT_FALSE(seen.contains(2, inode * 4096 + 1));
  }
  EXPECT_FALSE(seen.insert(2, 0));
  EXPECT_FALSE(seen.contains(3, 0));
  // An inode past 32 bits widens the device's table and keeps what it held.
  EXPECT_TRUE(seen.insert(1, (ino_t{1} << 40) + 4096));
  EXPECT_FALSE(seen.insert(1, 4096));
  EXPECT_TRUE(seen.contains(1, (ino_t{1} << 40) + 4096));
  EXPECT_FALSE(seen.contains(1, ino_t{1} << 40));
}

}  // namespace

}  // namespace vornex
