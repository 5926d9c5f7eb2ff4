// End-to-end tests of the run against a closed pipe, a full device, empty input and directories that cannot be listed.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "expected_text.h"
#include "packet_builder.h"

namespace vornex {

namespace {

const std::string EXAMPLES = VORNEX_SOURCE_DIR "/examples";
const std::string EXAMPLES_SUMMARY = "Found 11 packets w/ 13 msgs\n";

ChildRun vornex_in(const std::string& cwd) {
  ChildRun run;
  run.argv = {VORNEX_BINARY};
  run.cwd = cwd;
  run.path_env = EXAMPLES;
  return run;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A directory with one packet far larger than the output buffer, so that writing fails in the
// middle of the run and not only at its end.
std::string directory_with_a_big_packet() {
  std::string dir = make_temp_dir();
  Message m;
  m.text = std::string(200000, 'x');
  std::ofstream(dir + "/A.PKT", std::ios::binary) << PacketBuilder().message(m).end().bytes();
  return dir;
}

// Where standard output cannot take the report: a pipe nobody reads ends the program by
// SIGPIPE without a word, as `vornex | head` should; a full device is a write error, status 1
// and one line.
TEST(StandardStreams, OutputThatCannotBeWrittenEndsTheRunAsDocumented) {
  struct Place {
    const char* what;
    std::string cwd;
  };
  const Place places[] = {{"nothing found", make_temp_dir()},
                          {"the examples", EXAMPLES},
                          {"a packet larger than the buffer", directory_with_a_big_packet()}};
  for (const Place& place : places) {
    ChildRun pipe = vornex_in(place.cwd);
    pipe.stdout_closed_pipe = true;
    ChildResult r = run_child(pipe);
    EXPECT_EQ(r.signal, SIGPIPE) << place.what;
    EXPECT_EQ(r.err, DEFAULT_STARTUP) << place.what;

    ChildRun full = vornex_in(place.cwd);
    full.stdout_path = "/dev/full";
    r = run_child(full);
    EXPECT_EQ(r.signal, 0) << place.what;
    EXPECT_EQ(r.exit_status, 1) << place.what;
    EXPECT_EQ(r.err, DEFAULT_STARTUP + WRITE_ERROR_PREFIX + "No space left on device\n") << place.what;
  }
}

TEST(StandardStreams, StandardInputAtEndOfFile) {
  ChildResult empty = run_child(vornex_in(make_temp_dir()));
  EXPECT_EQ(empty.exit_status, 0);
  EXPECT_EQ(empty.out, NOTHING_FOUND);
  EXPECT_EQ(empty.err, DEFAULT_STARTUP);

  ChildResult examples = run_child(vornex_in(EXAMPLES));
  EXPECT_EQ(examples.exit_status, 0);
  EXPECT_TRUE(ends_with(examples.out, EXAMPLES_SUMMARY)) << examples.out;
  EXPECT_EQ(examples.err, DEFAULT_STARTUP);
}

// The three default patterns list one directory: its failure is said once.
TEST(StandardStreams, AnUnreadableDirectoryIsSaidOnceAndTheReportStaysTheSame) {
  std::string dir = make_temp_dir();
  std::ofstream(dir + "/HIDDEN.PKT", std::ios::binary) << std::string(58, '\0');
  ASSERT_EQ(::chmod(dir.c_str(), 0311), 0);
  ChildRun run = vornex_in(dir);
  // Root lists any directory, so the program runs as an ordinary user, from a copy that user
  // can reach wherever the build lies.
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is needed to drop root";
    std::string bin_dir = make_temp_dir();
    std::string copy = bin_dir + "/vornex";
    std::ofstream(copy, std::ios::binary) << read_file(VORNEX_BINARY);
    ASSERT_EQ(::chmod(bin_dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    run.argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", copy};
  }
  ChildResult r = run_child(run);
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, NOTHING_FOUND);
  EXPECT_EQ(r.err, DEFAULT_STARTUP + "vornex: cannot list .: Permission denied\n");
}

// Any failure but a directory that is not there is said, once for each directory in a run;
// the report on standard output stays as it was.
TEST(StandardStreams, EveryOtherListingFailureIsSaidOncePerDirectory) {
  std::string dir = make_temp_dir();
  std::filesystem::create_directory_symlink("loop", dir + "/loop");
  std::string too_long(5000, 'd');
  ChildRun run = vornex_in(dir);
  run.argv = {VORNEX_BINARY, "loop/*.PKT", "loop/*.OUT", too_long + "/*.PKT", "nowhere/*.PKT"};
  ChildResult r = run_child(run);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "\r\n Using command line filespec loop/*.OUT\r\n Using command line filespec " +
                       too_long + "/*.PKT\r\n Using command line filespec nowhere/*.PKT" + NOTHING_FOUND);
  EXPECT_EQ(r.err, pattern_startup("loop/*.PKT") +
                       "vornex: cannot list loop/: Too many levels of symbolic links\n"
                       "vornex: cannot list " + too_long + "/: File name too long\n");
}

}  // namespace

}  // namespace vornex
