// Which warnings --check reports, and which of them count as errors, chosen as compilers choose them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "problems/check_codes.h"

namespace vornex {

class WarningSelection {
 public:
  // One option after its "-W", applied after those before it: "none" (no warning), "no-CODE",
  // "error" (every warning an error), "error=CODE" (that one, reported even after "none"),
  // "no-error=CODE" (that one a warning whatever "error" says). False, with the reason in
  // `fault`, for another form, an unknown code, or a code that names an error.
  bool apply(std::string_view option, std::string& fault);

  // The severity a problem is reported with; nullopt when it is not reported.
  std::optional<Severity> severity(CheckCode code) const;

 private:
  enum class AsError : uint8_t { unset, yes, no };
  struct Choice {
    bool reported = true;
    AsError as_error = AsError::unset;
  };

  bool all_as_errors_ = false;
  std::vector<Choice> choices_ = std::vector<Choice>(check_table().size());  // by CheckCode
};

}  // namespace vornex
