// End-to-end tests of the run against a closed pipe, a full device, empty input and an unlistable directory.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "expected_text.h"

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

TEST(StandardStreams, ClosedPipeEndsQuietly) {
  for (const std::string& cwd : {make_temp_dir(), EXAMPLES}) {
    ChildRun run = vornex_in(cwd);
    run.stdout_closed_pipe = true;
    ChildResult r = run_child(run);
    if (r.signal != 0) {
      EXPECT_EQ(r.signal, SIGPIPE) << cwd;
      EXPECT_EQ(r.err, DEFAULT_STARTUP) << cwd;
    } else {
      EXPECT_EQ(r.exit_status, 1) << cwd;
      EXPECT_EQ(r.err, DEFAULT_STARTUP + WRITE_ERROR_PREFIX + "Broken pipe\n") << cwd;
    }
  }
}

TEST(StandardStreams, FullDeviceGivesStatusOneAndOneLine) {
  for (const std::string& cwd : {make_temp_dir(), EXAMPLES}) {
    ChildRun run = vornex_in(cwd);
    run.stdout_path = "/dev/full";
    ChildResult r = run_child(run);
    EXPECT_EQ(r.exit_status, 1) << cwd;
    EXPECT_EQ(r.err, DEFAULT_STARTUP + WRITE_ERROR_PREFIX + "No space left on device\n") << cwd;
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

TEST(StandardStreams, UnlistableDirectoryFindsNothing) {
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
  EXPECT_EQ(r.err, DEFAULT_STARTUP);
}

}  // namespace
