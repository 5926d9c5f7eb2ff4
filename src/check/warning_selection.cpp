// Applying -W options to the table of check codes.
#include "check/warning_selection.h"

namespace vornex {

namespace {

// The warning named `name`; nullopt, with the reason, for an unknown name or an error's.
std::optional<CheckCode> find_warning(std::string_view name, std::string& fault) {
  for (const CheckInfo& info : check_table()) {
    if (name != info.name) continue;
    if (info.severity == Severity::warning) return info.code;
    fault.assign(1, '\'').append(name).append("' is an error, not a warning");
    return std::nullopt;
  }
  fault = "unknown check code '" + std::string(name) + "'";
  return std::nullopt;
}

}  // namespace

bool WarningSelection::apply(std::string_view option, std::string& fault) {
  if (option == "none") {
    // Only the reported flag is cleared, so a later "error=CODE" can bring a single warning back.
    for (Choice& choice : choices_) choice.reported = false;
    return true;
  }
  if (option == "error") {
    // Kept apart from the per-code choices, so "no-error=CODE" holds whether it comes before or
    // after "error".
    all_as_errors_ = true;
    return true;
  }
  // "no-error=" must be tried before "no-": otherwise "no-error=X" would be looked up as a code
  // named "error=X".
  for (std::string_view prefix : {"no-error=", "error=", "no-"}) {
    if (!option.starts_with(prefix)) continue;
    std::optional<CheckCode> code = find_warning(option.substr(prefix.size()), fault);
    if (!code) return false;
    Choice& choice = choices_[static_cast<size_t>(*code)];
    if (prefix == "no-error=") {
      choice.as_error = AsError::no;
    } else if (prefix == "error=") {
      // Sets both fields, which undoes an earlier "none" or "no-CODE"; "no-error=" leaves the
      // reported flag as it was.
      choice = {true, AsError::yes};
    } else {
      choice.reported = false;
    }
    return true;
  }
  fault = "unknown warning option '-W" + std::string(option) + "'";
  return false;
}

std::optional<Severity> WarningSelection::severity(CheckCode code) const {
  Severity severity = check_info(code).severity;
  // Errors return before the choices are read, so no option can silence or downgrade them.
  if (severity == Severity::error) return severity;
  const Choice& choice = choices_[static_cast<size_t>(code)];
  if (!choice.reported) return std::nullopt;
  // The code's own choice wins; the general flag decides only while that is unset.
  bool as_error = choice.as_error == AsError::yes || (choice.as_error == AsError::unset && all_as_errors_);
  return as_error ? Severity::error : Severity::warning;
}

}  // namespace vornex
