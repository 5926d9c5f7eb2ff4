// Writing the lines about inputs that cannot be had.
#include "problems/input_failures.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/stderr_text.h"
#include "problems/check_codes.h"
#include "problems/input_problems.h"

namespace vornex {

// Turns input problem events into single lines on standard error and keeps in any_ whether one of
// them makes the run unsound. Events enter at on_input_problem, which words missing or unreadable
// inputs itself and hands the remaining kinds here. These get their text and name from the check
// table, and are dropped unless archive_problems_ is set.
void InputFailures::say_archive_problem(const InputProblemEvent& event) {
  std::optional<Problem> problem = archive_problem(event);
  if (!archive_problems_ || !problem) return;
  const CheckInfo& info = check_info(problem->code);
  std::string text;
  describe_problem(*problem, text);
  out_.flush();
  std::fprintf(stderr, "vornex: %s: %s [%s]\n", platform::for_stderr(event.path).c_str(), text.c_str(), info.name);
  // A warning is printed but leaves any_ as it was; an earlier failure is never cleared.
  any_ = any_ || info.severity == Severity::error;
}

void InputFailures::on_input_problem(const InputProblemEvent& event) {
  const char* reason = nullptr;
  switch (event.kind) {
    case InputProblemKind::cannot_open:
    case InputProblemKind::cannot_read: reason = std::strerror(event.error); break;
    case InputProblemKind::no_match: reason = "no such file, and no file matches it"; break;
    case InputProblemKind::no_such_member: reason = "no such member in the archive"; break;
    // Said as a problem by the view too; nothing of it was checked, so the run is no sound one.
    case InputProblemKind::archive_unreadable: reason = "cannot be read from a stream: the archive needs a file"; break;
    case InputProblemKind::cannot_list:
      out_.flush();
      std::fprintf(stderr, "vornex: cannot list %s: %s\n", platform::for_stderr(event.path).c_str(),
                   std::strerror(event.error));
      any_ = true;
      return;
    // member_unread ends up here too and prints nothing, because archive_problem yields no Problem
    // for it.
    default: return say_archive_problem(event);
  }
  out_.flush();
  std::fprintf(stderr, "vornex: %s: %s\n", platform::for_stderr(event.path).c_str(), reason);
  any_ = true;
}

}  // namespace vornex
