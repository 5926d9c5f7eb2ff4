// The problems of archives and their members, as the views report them.
#pragma once

#include <optional>

#include "packet/packet_decoder.h"
#include "problems/check_codes.h"

namespace vornex {

// The problem a member or archive problem is reported as; nothing for the kinds that say an
// input cannot be had at all (cannot_open, no_match, ...), which are no packet's problem.
std::optional<Problem> archive_problem(const InputProblemEvent& event);

}  // namespace vornex
