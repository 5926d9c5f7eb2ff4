// The classic search order and its chaining.
#include "inputs/classic_patterns.h"

#include <strings.h>

#include "archive/bundle_names.h"

namespace vornex {

namespace {

// The sizes are compared first because strncasecmp looks only at the given count: without that,
// "*.PKTX" would pass for "*.PKT".
bool same(std::string_view pattern, std::string_view fixed) {
  return pattern.size() == fixed.size() && strncasecmp(pattern.data(), fixed.data(), fixed.size()) == 0;
}

}  // namespace

ClassicPatterns::ClassicPatterns(std::span<const char* const> operands, bool bundles)
    : operands_(operands), bundles_(bundles) {}

// The step is chosen by the current pattern's text, wherever it came from. Without bundles, the
// operands "*.pkt" and "A.MSG" give *.pkt, *.?U?, P.*.*.*.*.* and then A.MSG.
std::optional<ClassicPatterns::Pattern> ClassicPatterns::next() {
  bool named = false;
  if (!started_) {
    started_ = true;
    if (operands_.empty()) {
      current_ = DEFAULT_PACKETS;
    } else {
      current_ = operands_[next_operand_++];
      named = true;
    }
  } else if (same(current_, DEFAULT_PACKETS)) {
    current_ = DEFAULT_OUTBOUND;
  } else if (same(current_, DEFAULT_OUTBOUND)) {
    current_ = DEFAULT_NAMED;
  } else if (bundles_ && bundle_patterns_ < BUNDLE_NAME_PATTERNS.size() &&
             (bundle_patterns_ > 0 || same(current_, DEFAULT_NAMED))) {
    // Once the first weekday name is taken, the count alone carries the series on. It is never
    // reset, so a second P.*.*.*.*.* goes straight to the next operand.
    current_ = BUNDLE_NAME_PATTERNS[bundle_patterns_++];
  } else if (next_operand_ < operands_.size()) {
    current_ = operands_[next_operand_++];
    named = true;
  } else {
    return std::nullopt;
  }
  return Pattern{current_, named};
}

}  // namespace vornex
