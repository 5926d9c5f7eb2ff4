// End-to-end tests of the installed layout and of the manual page's rendering.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "child_process.h"

namespace {

const std::string MANUAL = VORNEX_SOURCE_DIR "/doc/vornex.1";

TEST(Install, PutsTheBinaryAndTheManualPageUnderThePrefix) {
  std::string prefix = make_temp_dir();
  ChildRun run;
  run.argv = {VORNEX_CMAKE, "--install", VORNEX_BUILD_DIR, "--prefix", prefix};
  ChildResult r = run_child(run);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;

  struct stat st;
  ASSERT_EQ(::stat((prefix + "/bin/vornex").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0);
  EXPECT_EQ(read_file(prefix + "/bin/vornex"), read_file(VORNEX_BINARY));
  EXPECT_EQ(read_file(prefix + "/share/man/man1/vornex.1"), read_file(MANUAL));
}

TEST(Install, ManualPageRendersWithoutWarnings) {
  ChildRun run;
  run.argv = {"/bin/sh", "-c", "man --warnings -l \"$0\"", MANUAL};
  run.extra_env = {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}};
  ChildResult r = run_child(run);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "COLOURS", "FILES", "ENVIRONMENT",
                              "EXIT STATUS", "EXAMPLES", "BUGS"}) {
    EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

}  // namespace
