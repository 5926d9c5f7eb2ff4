// End-to-end tests of the example files: their generator and scripts/run-examples.
#include <dirent.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"

namespace vornex {

namespace {

// Keeps the example files in the source tree in step with the generator that makes them and with
// the script that displays them. The first test runs the generator into a temporary directory and
// compares names, then contents; the second runs the script on the built program and looks for
// chosen lines. Both start child processes through run_child.
const std::string EXAMPLES = VORNEX_SOURCE_DIR "/examples";

// Skips names that start with a dot, "." and ".." among them. A directory that cannot be opened
// gives an empty set.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  DIR* listing = ::opendir(dir.c_str());
  while (dirent* entry = listing != nullptr ? ::readdir(listing) : nullptr) {
    if (entry->d_name[0] != '.') names.insert(entry->d_name);
  }
  if (listing != nullptr) ::closedir(listing);
  return names;
}

TEST(Examples, CommittedFilesAreWhatTheGeneratorWrites) {
  std::string dir = make_temp_dir();
  ChildRun run;
  run.argv = {MAKE_EXAMPLES, dir};
  ASSERT_EQ(run_child(run).exit_status, 0);
  std::set<std::string> generated = names_in(dir);
  // Comparing the sets catches a file missing on either side; the loop by itself would not notice
  // an extra one among the examples.
  EXPECT_EQ(generated, names_in(EXAMPLES));
  for (const std::string& name : generated) {
    EXPECT_EQ(read_file(dir + "/" + name), read_file(EXAMPLES + "/" + name)) << name;
  }
}

TEST(Examples, RunExamplesShowsEveryHeaderVariant) {
  ChildRun run;
  run.argv = {"/bin/bash", VORNEX_SOURCE_DIR "/scripts/run-examples"};
  // Tells the script which program to run, so that the one from this build is tested.
  run.extra_env = {{"VORNEX", VORNEX_BINARY}};
  ChildResult r = run_child(run);
  EXPECT_EQ(r.exit_status, 0);
  // Each text is searched for separately, so their order is not checked. The line breaks at both
  // ends make most of them match whole lines, not parts of longer ones.
  for (const char* line : {
           "\r\nStoneage (AKA version 2) packet:  \"STONEAGE.PKT\"\r\n",
           "\r\nFSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"FSC0039.PKT\"\r\n",
           "\r\nFSC-0048 (AKA version 2.N) packet:  \"FSC0048.PKT\"\r\nFrom 2:280/1.5@???????? to 2:280/1.0@????????\r\n",
           "\r\nFSC-0045 (AKA version 2.2) packet:  \"FSC0045.PKT\"\r\nFrom 1:100/10.7@fidonet to 9:200/20.0@othernet\r\n",
           "\r\nFSC-0048 (AKA version 2.N) packet:  \"0118000A.OUT\"\r\n",
           "\r\nStoneage (AKA version 2) packet:  \"01190007.CUT\"\r\n",
           "\r\nFSC-0039 (AKA version 2.+) [or FSC-0048, AKA version 2.N?) packet:  \"P.2.280.1.5.0\"\r\n",
           "\r\nLantern Point Kit rev 12802\r\n",
           "\r\nGrunged packet: attempting resync, expect some garbage\r\n",
           "\r\nGrunged to: \"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ\"\r\n",
           "\r\nMSGPRIVATE MSGLOCAL \r\n",
           "\r\n\"NOTAPKT.PKT\" not version 2.x; may not be a packet\r\n",
           "\r\nPacket SHORT.PKT short:  20 bytes\r\n",
           "\r\nFound 11 packets w/ 13 msgs\n",
       }) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

}  // namespace

}  // namespace vornex
