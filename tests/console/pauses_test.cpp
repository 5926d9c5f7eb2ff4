// The console run: pauses before packets, messages and after each pattern; resync keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/attributes.h"
#include "console_fixture.h"
#include "driver/driver.h"
#include "packet_builder.h"

namespace vornex {

namespace {

namespace fs = std::filesystem;

// Each test gets its own directory as the current one, so a run without arguments finds only the
// packets that test wrote. Keys are queued before the run; the keys left and the beeps then tell
// which waits took place.
class ConsoleRunTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the path, which TearDown has emptied and removed.
    dir = fs::temp_directory_path() / ("vornex-pauses-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    old = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    // Leave the directory before deleting it, or the process would stand in a removed directory
    // and the next SetUp could not read its current path.
    fs::current_path(old);
    fs::remove_all(dir);
    ConsoleTest::TearDown();
  }
  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a run reads it.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "vornex");
    std::vector<char*> argv;
    // The pointers refer into the strings of args, hence the loop by reference and no change to
    // args after this.
    for (auto& a : args) argv.push_back(a.data());
    return run_report(std::get<CommandLine>(parse_command_line(static_cast<int>(argv.size()), argv.data())));
  }
  static std::string packet(int messages) {
    PacketBuilder b;
    for (int i = 0; i < messages; ++i) b.message(Message{});
    return b.end().bytes();
  }

  fs::path dir;
  fs::path old;
};

TEST_F(ConsoleRunTest, PausesBeforeEveryPacketButTheFirstAndAfterASpecification) {
  write("A.PKT", packet(1));
  write("B.PKT", packet(0));
  // start key; before B; after the *.PKT pattern (B had no messages, so none).
  screen->push_keys({' ', 'x', 'n'});
  EXPECT_EQ(run({}), 0);
  // The 'n' must stay unread: a pause after the pattern would take it and leave 0.
  EXPECT_EQ(screen->keys_left(), 1u);
  // Two keys are read but only one wait beeps, as the start key is taken silently.
  EXPECT_EQ(screen->beeps(), 1);
  EXPECT_NE(screen->screen_text().find("Stoneage (AKA version 2) packet:  \"B.PKT\""),
            std::string::npos);
  EXPECT_EQ(screen->screen_text().find("A.PKT"), std::string::npos);  // cleared before B
  EXPECT_NE(screen->screen_text().find("Found 2 packets w/ 1 msg"), std::string::npos);
}

TEST_F(ConsoleRunTest, ASpecificationWhoseLastFileHadMessagesWaitsOnceMore) {
  write("A.PKT", packet(1));
  screen->push_keys({' ', 's'});
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(screen->keys_left(), 0u);
  EXPECT_EQ(screen->beeps(), 1);
  // Not cleared at the end of a pattern.
  EXPECT_NE(screen->screen_text().find("End of packet: 1 msg"), std::string::npos);
}

TEST_F(ConsoleRunTest, EachMessageAfterTheFirstStartsOnAFreshScreen) {
  write("A.PKT", packet(3));
  // Start key, before message 2, before message 3, after the pattern. Here 'a' and 'S' merely
  // continue, since message 3 is still shown.
  screen->push_keys({' ', 'a', 'S', ' '});
  EXPECT_EQ(run({"A.PKT"}), 0);
  EXPECT_EQ(screen->keys_left(), 0u);
  EXPECT_EQ(screen->beeps(), 3);
  std::string text = screen->screen_text();
  EXPECT_EQ(text.find("Msg #2"), std::string::npos);
  EXPECT_NE(text.find("Msg #3"), std::string::npos);
}

TEST_F(ConsoleRunTest, NonstopNeverPauses) {
  write("A.PKT", packet(3));
  write("B.PKT", packet(2));
  screen->push_keys({' '});
  EXPECT_EQ(run({"-n"}), 0);
  // The start key is read even with -n.
  EXPECT_EQ(screen->keys_left(), 0u);
  EXPECT_EQ(screen->beeps(), 0);
  EXPECT_NE(screen->screen_text().find("Found 2 packets w/ 5 msgs"), std::string::npos);
}

TEST_F(ConsoleRunTest, NoPauseAfterARejectedFirstFile) {
  write("A.PKT", PacketBuilder().packetType(1).end().bytes());
  write("B.PKT", packet(0));
  screen->push_keys({' '});
  EXPECT_EQ(run({}), 0);
  std::string text = screen->screen_text();
  // This line is still on screen after B is shown; a pause before B would have cleared it.
  EXPECT_NE(text.find("\"A.PKT\" not version 2.x; may not be a packet"), std::string::npos);
  EXPECT_NE(text.find("\"B.PKT\""), std::string::npos);
  EXPECT_EQ(screen->beeps(), 0);
}

TEST_F(ConsoleRunTest, NothingFoundOnTheConsole) {
  screen->push_keys({' '});
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(screen->row_text(1), "No packets were found.");
  EXPECT_EQ(screen->attr_at(1, 0), ATTR_SUMMARY);
}

TEST_F(ConsoleRunTest, AKeyWaitingAtAResyncStepAbortsThePacketOnlyWhenItIsA) {
  write("A.PKT", PacketBuilder().raw("\x05\x05\x05\x05").message(Message{}).end().bytes());
  // Only the start key is queued, so the resync finds no key waiting and goes on to the message.
  screen->push_keys({' '});
  EXPECT_EQ(run({"-N", "A.PKT"}), 0);
  std::string text = screen->screen_text();
  EXPECT_NE(text.find("Grunged packet: attempting resync, expect some garbage"), std::string::npos);
  EXPECT_NE(text.find("End of packet: 1 msg"), std::string::npos);

  // A new screen keeps the first run's text out of the checks below.
  use_screen(25, 80);
  // Keys waiting during the walk: 'q' is consumed by the first resync step, 'a' aborts.
  screen->push_keys({' ', 'q', 'a'});
  EXPECT_EQ(run({"-N", "A.PKT"}), 0);
  text = screen->screen_text();
  EXPECT_NE(text.find("Keyboard abort"), std::string::npos);
  EXPECT_EQ(text.find("Msg #1"), std::string::npos);
  EXPECT_EQ(screen->keys_left(), 0u);
}

}  // namespace

}  // namespace vornex
