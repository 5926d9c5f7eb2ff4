// Printing the diagnostics of the check view and its one summary line.
#include "check/check_consumer.h"

#include <optional>
#include <string_view>

#include "platform/stderr_text.h"
#include "problems/input_problems.h"

namespace vornex {

namespace {

void append_count(std::string& out, uint64_t count, const char* noun) {
  out += std::to_string(count);
  out += ' ';
  out += noun;
  if (count != 1) out += 's';
}

// A name must not act on a terminal, nor break a diagnostic into lines that a script would read
// as diagnostics of their own, wherever the output goes.
std::string one_line(std::string_view name) {
  std::string shown = platform::for_stdout(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

std::string shown_path(std::string_view path) {
  if (path == "-") return "<stdin>";
  if (path.starts_with("-:")) return "<stdin>" + one_line(path.substr(1));
  return one_line(path);
}

}  // namespace

void CheckConsumer::on_input_begin(const InputBeginEvent& event) {
  ++files_;
  // Made fit to show only when the input has a problem to say: most have none.
  path_.assign(event.path);
  path_shown_ = false;
}

void CheckConsumer::on_problem(const Problem& problem) {
  if (!path_shown_) {
    path_ = shown_path(path_);
    path_shown_ = true;
  }
  write_problem(path_, problem);
}

void CheckConsumer::on_input_problem(const InputProblemEvent& event) {
  if (std::optional<Problem> problem = archive_problem(event)) write_problem(shown_path(event.path), *problem);
}

void CheckConsumer::write_problem(const std::string& path, const Problem& problem) {
  std::optional<Severity> severity = warnings_chosen_.severity(problem.code);
  if (!severity) return;
  const CheckInfo& info = check_info(problem.code);
  (*severity == Severity::error ? errors_ : warnings_) += 1;
  line_.assign(path);
  line_ += ':';
  line_ += std::to_string(problem.offset);
  line_ += ": ";
  line_ += severity_name(*severity);
  line_ += ": ";
  describe_problem(problem, line_);
  line_ += " [";
  line_ += info.name;
  line_ += ']';
  if (!problem.cause.empty()) {
    line_ += " (probable cause: ";
    line_ += problem.cause;
    line_ += ')';
  }
  line_ += '\n';
  out_.write(line_);
}

void CheckConsumer::on_run_end() {
  if (errors_ == 0 && warnings_ == 0) return;
  std::string line;
  append_count(line, errors_, "error");
  line += " and ";
  append_count(line, warnings_, "warning");
  line += " in ";
  append_count(line, files_, "file");
  line += '\n';
  out_.write(line);
}

}  // namespace vornex
