// Fuzz target: arbitrary bytes decoded as a packet, twice in one run, through the check view into
// memory (and into a failing sink): every line a well-formed diagnostic or the summary, counts
// that agree, and the same problems as the JSON view finds.
#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "problems/check_codes.h"
#include "check/check_consumer.h"
#include "inputs/input_walker.h"
#include "json/json_consumer.h"
#include "view_harness.h"

namespace {

using namespace vornex;
using namespace view_fuzz;

constexpr int FILES = 2;
constexpr std::string_view PATH = "FUZZ.PKT";

struct Diagnostic {
  uint64_t offset;
  std::string severity, text, code, cause;
  bool operator==(const Diagnostic&) const = default;
};

bool read_number(std::string_view& s, uint64_t& value) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

const vornex::CheckInfo* info_named(std::string_view name) {
  for (int c = 0; c <= static_cast<int>(vornex::CheckCode::zone_mismatch); ++c) {
    const vornex::CheckInfo& info = vornex::check_info(static_cast<vornex::CheckCode>(c));
    if (name == info.name) return &info;
  }
  return nullptr;
}

// "FILE:OFFSET: error|warning: text [code]", perhaps with " (probable cause: cause)" after it,
// printable ASCII, the severity the code's.
Diagnostic parse_diagnostic(std::string_view line) {
  for (char c : line) REQUIRE(c >= 0x20 && c <= 0x7E);
  Diagnostic d;
  REQUIRE(take(line, PATH) && take(line, ":") && read_number(line, d.offset) && take(line, ": "));
  constexpr std::string_view CAUSE = "] (probable cause: ";
  size_t cause = line.rfind(CAUSE);
  if (cause != std::string_view::npos && line.ends_with(")")) {
    d.cause = line.substr(cause + CAUSE.size(), line.size() - cause - CAUSE.size() - 1);
    REQUIRE(!d.cause.empty());
    line = line.substr(0, cause + 1);
  }
  d.severity = take(line, "error: ") ? "error" : take(line, "warning: ") ? "warning" : "";
  REQUIRE(!d.severity.empty());
  size_t open = line.rfind(" [");
  REQUIRE(open != std::string_view::npos && open != 0 && line.ends_with("]"));
  d.text = line.substr(0, open);
  d.code = line.substr(open + 2, line.size() - open - 3);
  const vornex::CheckInfo* info = info_named(d.code);
  REQUIRE(info != nullptr && d.severity == vornex::severity_name(info->severity));
  return d;
}

std::string counted(uint64_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// The JSON view's problems for the same run, as the check view would print them.
std::vector<Diagnostic> json_problems(const Input& in) {
  int fd = empty_memory_fd();
  auto sink = std::make_unique<platform::OutputSink>(fd);
  vornex::JsonView json(*sink, vornex::Charset::cp437);
  for (int i = 0; i < FILES; ++i) {
    decode_file(json.consumer(), in, [&](vornex::ByteReader& reader) {
      json.consumer().on_input_begin(vornex::begin_input(PATH, PATH, std::nullopt, reader, false));
    });
  }
  json.consumer().on_run_end();
  sink->flush();
  std::string out = contents_of(fd);
  std::vector<Diagnostic> problems;
  for (std::string_view line : lines_of(out)) {
    rapidjson::Document d;
    d.Parse(line.data(), line.size());
    REQUIRE(!d.HasParseError());
    if (std::string_view(d["type"].GetString()) != "problem") continue;
    problems.push_back({d["offset"].GetUint64(), d["severity"].GetString(), d["message"].GetString(),
                        d["code"].GetString(), d.HasMember("cause") ? d["cause"].GetString() : ""});
  }
  return problems;
}

struct Run {
  int error;
  uint64_t errors;
  Decoded decoded;
};

Run run_check(const Input& in, int fd) {
  auto sink = std::make_unique<platform::OutputSink>(fd);
  vornex::CheckView check(*sink);
  Decoded decoded;
  for (int i = 0; i < FILES; ++i) {
    decoded = decode_file(check.consumer(), in, [&](vornex::ByteReader& reader) {
      check.consumer().on_input_begin(vornex::begin_input(PATH, PATH, std::nullopt, reader, false));
    });
  }
  check.consumer().on_run_end();
  sink->flush();
  return {sink->error(), check.errors(), decoded};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<Input> in = parse_input(data, size, false);
  if (!in) return 0;
  int fd = empty_memory_fd();
  Run memory = run_check(*in, fd);
  REQUIRE(memory.error == 0);
  const std::string out = contents_of(fd);
  std::vector<std::string_view> lines = lines_of(out);

  std::vector<Diagnostic> diagnostics;
  uint64_t errors = 0, warnings = 0, resync_bytes = 0, trailer_bytes = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    Diagnostic d = parse_diagnostic(lines[i]);
    REQUIRE(d.offset <= in->packet.size());
    (d.severity == "error" ? errors : warnings) += 1;
    // A run of resync steps is one diagnostic that says how many bytes it skipped, and the
    // trailer's says how long it is.
    std::string_view text = d.text;
    uint64_t length = 0;
    if (d.code == "resync") {
      REQUIRE(read_number(text, length) && take(text, length == 1 ? " byte skipped" : " bytes skipped") && length != 0);
      resync_bytes += length;
    }
    if (d.code == "trailing-bytes" || d.code == "trailing-padding") {
      REQUIRE(read_number(text, length) && take(text, length == 1 ? " byte" : " bytes") && length != 0);
      trailer_bytes += length;
    }
    diagnostics.push_back(std::move(d));
  }
  // Silence when sound; else one summary line at the end that counts the diagnostics.
  if (lines.empty()) {
    REQUIRE(memory.errors == 0);
  } else {
    REQUIRE(lines.back() == counted(errors, "error") + " and " + counted(warnings, "warning") + " in " +
                                counted(FILES, "file"));
    REQUIRE(memory.errors == errors);
  }
  REQUIRE(resync_bytes == memory.decoded.resync_steps * FILES);
  REQUIRE(trailer_bytes == (memory.decoded.trailer ? memory.decoded.trailer->length * FILES : 0));
  // Every damaged ending is an error.
  if (memory.decoded.end.how != vornex::Ending::terminator) REQUIRE(errors != 0);
  // The same bytes twice give the same diagnostics twice.
  REQUIRE(diagnostics.size() % FILES == 0);
  const size_t half = diagnostics.size() / FILES;
  REQUIRE(std::equal(diagnostics.begin(), diagnostics.begin() + static_cast<long>(half),
                     diagnostics.begin() + static_cast<long>(half)));
  // Both views report one set of checks, in the same order.
  REQUIRE(json_problems(*in) == diagnostics);

  if (in->full_sink) {
    Run full = run_check(*in, full_fd());
    REQUIRE(full.errors == memory.errors && full.error == (out.empty() ? 0 : ENOSPC));
  }
  return 0;
}
