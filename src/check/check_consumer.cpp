// Printing the diagnostics of the check view and its one summary line.
#include "check/check_consumer.h"

namespace vornex {

namespace {

void append_count(std::string& out, uint64_t count, const char* noun) {
  out += std::to_string(count);
  out += ' ';
  out += noun;
  if (count != 1) out += 's';
}

}  // namespace

void CheckConsumer::begin_file(const std::string& path, const ByteReader& reader, size_t head_length) {
  ++files_;
  path_ = path;
  in_text_ = false;
  body_.reset();
  checks_.begin_file(reader.data(), head_length);
}

Verdict CheckConsumer::on_header(const HeaderEvent& event) {
  checks_.header(event);
  return Verdict::go_on;
}

Verdict CheckConsumer::on_message_start(const MessageStartEvent& event) {
  checks_.message_start(event);
  return Verdict::go_on;
}

Verdict CheckConsumer::on_message_header(const MessageHeaderEvent& event) {
  checks_.message_header(event);
  return Verdict::go_on;
}

Verdict CheckConsumer::on_string(const StringFieldEvent& event) {
  checks_.string(event);
  return Verdict::go_on;
}

Verdict CheckConsumer::on_text(const TextChunkEvent& event) {
  if (event.index == 0) body_.reset(checks_.charset().charset);
  in_text_ = true;
  body_.feed(event.offset, event.bytes, *this);
  if (event.last) {
    body_.finish(*this);
    in_text_ = false;
  }
  return Verdict::go_on;
}

void CheckConsumer::on_line(const BodyLine& line) { checks_.line(line); }

Verdict CheckConsumer::on_resync(const ResyncEvent& event) {
  checks_.resync(event);
  return Verdict::go_on;
}

void CheckConsumer::on_trailer(const TrailerEvent& event) { checks_.trailer(event); }

void CheckConsumer::on_end(const PacketEndEvent& event) {
  if (in_text_) {
    body_.finish(*this);
    in_text_ = false;
  }
  checks_.end(event);
}

void CheckConsumer::on_problem(const Problem& problem) { write_problem(path_, problem); }

void CheckConsumer::bundle_problem(const std::string& path, const Problem& problem) { write_problem(path, problem); }

void CheckConsumer::write_problem(const std::string& path, const Problem& problem) {
  const CheckInfo& info = check_info(problem.code);
  (info.severity == Severity::error ? errors_ : warnings_) += 1;
  line_.assign(path);
  line_ += ':';
  line_ += std::to_string(problem.offset);
  line_ += ": ";
  line_ += severity_name(info.severity);
  line_ += ": ";
  describe_problem(problem, line_);
  line_ += " [";
  line_ += info.name;
  line_ += "]\n";
  out_.write(line_);
}

void CheckConsumer::end_run() {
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
