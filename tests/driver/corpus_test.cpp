// The real packets and non-packets of the shared corpus, run through the program.
#include <gtest/gtest.h>

#include <string>

#include "report_harness.h"

namespace vornex {

namespace {

// Feeds two directories of stored files to the program and checks the report as a whole: real
// packets must show no damage wording and one end line per file, non-packets one rejection line
// each. Both tests get the directory from corpus_dir() and skip when it is empty. This helper
// counts occurrences, restarting one byte past each hit, so overlapping ones count too.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Corpus, RealPacketsWalkToTheirEndWithoutDamage) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  std::string real = corpus + "/real";
  size_t files = file_names(real).size();
  ASSERT_GT(files, 0u);
  RunResult r = run_vornex(real, {});
  EXPECT_EQ(r.status, 0);
  for (const char* damage : {"Grunged", "Unexpected", "Incomplete", "Premature", "No msg text",
                             "not version 2", "short:", "Couldn't open packet"}) {
    EXPECT_EQ(count(r.out, damage), 0u) << damage;
  }
  EXPECT_EQ(count(r.out, "\r\nEnd of packet: "), files);
  size_t messages = count(r.out, "\r\n\r\nMsg #");
  // The plural wording is fixed, so the corpus needs two or more packets and a message total other
  // than one.
  std::string summary = "\r\nFound " + std::to_string(files) + " packets w/ " + std::to_string(messages) +
                        " msgs\n";
  EXPECT_TRUE(r.out.ends_with(summary)) << r.out.substr(r.out.size() - 100);
}

TEST(Corpus, NonPacketsAreRejectedAsNotVersionTwo) {
  std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no ../shared/corpus in this clone";
  RunResult r = run_vornex(corpus + "/nonpackets", {"*"});
  std::string expected;
  // The comparison is exact, so file_names must list the names in the order the program reports
  // them.
  for (const std::string& name : file_names(corpus + "/nonpackets")) {
    expected += "\r\n\"" + name + "\" not version 2.x; may not be a packet";
  }
  EXPECT_EQ(r.out, expected + "\r\nNo packets were found.\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace

}  // namespace vornex
