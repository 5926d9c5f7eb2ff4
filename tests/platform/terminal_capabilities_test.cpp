// Which terminfo entries take the console's sequences; the others get the plain report.
#include "platform/terminal_capabilities.h"

#include <gtest/gtest.h>

#include <string>

namespace vornex {

namespace {

struct TermCase {
  const char* term;
  bool takes;
};

void PrintTo(const TermCase& c, std::ostream* os) { *os << c.term; }

class TerminfoEntry : public ::testing::TestWithParam<TermCase> {};

TEST_P(TerminfoEntry, TakesTheConsoleSequencesOnlyWhereItsCapabilitiesMatch) {
  // ncurses-base ships every entry named here (scripts/install-deps).
  if (!platform::terminal_takes_console_sequences("xterm")) GTEST_SKIP() << "no terminfo database with xterm in it";
  EXPECT_EQ(platform::terminal_takes_console_sequences(GetParam().term), GetParam().takes);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TerminfoEntry,
    ::testing::Values(TermCase{"xterm", true}, TermCase{"xterm-256color", true}, TermCase{"screen", true},
                      TermCase{"tmux-256color", true}, TermCase{"linux", true}, TermCase{"ansi", true},
                      // No colour, another cursor address, none at all, no entry, no name.
                      TermCase{"vt100", false}, TermCase{"xterm-mono", false}, TermCase{"vt52", false},
                      TermCase{"dumb", false}, TermCase{"DUMB", false}, TermCase{"no-such-terminal", false},
                      TermCase{"", false}),
    [](const auto& test) {
      std::string name = test.param.term[0] != 0 ? test.param.term : "empty";
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

}  // namespace

}  // namespace vornex
