// What --ignore=LIST leaves out of a packet comparison.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vornex {

struct DiffIgnore {
  bool header = false;       // every header field
  bool header_date = false;
  bool password = false;
  bool seen_by = false;
  bool path = false;         // ^APATH lines
  bool via = false;          // ^AVia lines
  bool offsets = false;      // from the output: offsets are never a change by themselves
  std::set<std::string> kludges;  // other kludges by name, upper case

  // Whether a kludge line of this name is left out (Via and PATH included).
  bool kludge(std::string_view name) const;
  // Whether some lines of a text are left out, so that it must be read line by line.
  bool any_lines() const { return seen_by || path || via || !kludges.empty(); }
};

// The comma-separated LIST; the first unknown word when it holds one that cannot be a kludge's
// name. Any other word names a kludge.
std::optional<std::string> parse_diff_ignore(std::string_view list, DiffIgnore& ignore);

}  // namespace vornex
