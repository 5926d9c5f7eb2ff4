// The classic report's search order: the default patterns, the command line's, and their chaining.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vornex {

inline constexpr std::string_view DEFAULT_PACKETS = "*.PKT";
inline constexpr std::string_view DEFAULT_OUTBOUND = "*.?U?";
inline constexpr std::string_view DEFAULT_NAMED = "P.*.*.*.*.*";

// Without patterns the search starts at *.PKT, else at the first pattern. A pattern equal to
// *.PKT (in any case) is followed by *.?U?, that one by P.*.*.*.*.*, and that one, with
// bundles, by the weekday names once in a run; every other pattern by the next on the command
// line.
class ClassicPatterns {
 public:
  struct Pattern {
    // As given, into the command line or a table; a NUL follows it, as it does every argument.
    std::string_view text;
    bool named;  // from the command line
  };

  ClassicPatterns(std::span<const char* const> operands, bool bundles);
  // The next pattern to search; nothing after the last.
  std::optional<Pattern> next();

 private:
  std::span<const char* const> operands_;
  bool bundles_;
  bool started_ = false;
  std::string_view current_;
  size_t next_operand_ = 0;
  size_t bundle_patterns_ = 0;  // weekday names taken so far
};

}  // namespace vornex
