// Mapping the walker's archive and member problems to the check codes.
#include "problems/input_problems.h"

#include <string>

namespace vornex {

namespace {

// Translates the kind of an input event into a check code and wraps it in a Problem.
// archive_problem asks code_of first and copies offset, format and detail only when there is a
// code. Kinds without one come back as nullopt, which callers must test before use.
std::optional<CheckCode> code_of(InputProblemKind kind) {
  switch (kind) {
    case InputProblemKind::member_too_large: return CheckCode::member_too_large;
    case InputProblemKind::member_damaged: return CheckCode::member_damaged;
    case InputProblemKind::member_skipped: return CheckCode::member_skipped;
    case InputProblemKind::member_unsupported: return CheckCode::unsupported_archive;
    case InputProblemKind::archive_damaged: return CheckCode::archive_damaged;
    case InputProblemKind::archive_unsupported:
    case InputProblemKind::archive_unreadable: return CheckCode::unsupported_archive;
    case InputProblemKind::archive_limit: return CheckCode::archive_limit;
    case InputProblemKind::cannot_open:
    case InputProblemKind::cannot_read:
    case InputProblemKind::cannot_list:
    case InputProblemKind::no_match:
    case InputProblemKind::no_such_member:
    // The archive's own problem, which follows, says it once.
    case InputProblemKind::member_unread: break;
  }
  // The switch has no default, so a compiler's switch warning can point at a kind left out; at run
  // time such a kind yields nullopt.
  return std::nullopt;
}

}  // namespace

std::optional<Problem> archive_problem(const InputProblemEvent& event) {
  std::optional<CheckCode> code = code_of(event.kind);
  if (!code) return std::nullopt;
  Problem problem(*code, event.offset);
  // These fill {d} and {e} in the code's text.
  problem.d = event.format;
  problem.e = event.detail;
  return problem;
}

}  // namespace vornex
