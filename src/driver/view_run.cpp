// Resolving the views' paths (file, directory, "-", pattern) and decoding each file once.
#include "driver/view_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "archive/bundle_names.h"
#include "archive/bundle_problem_text.h"
#include "archive/member_path.h"
#include "check/check_consumer.h"
#include "driver/bundle_input.h"
#include "json/json_consumer.h"
#include "packet/byte_reader.h"
#include "packet/packet_decoder.h"
#include "packet/packet_header.h"
#include "platform/fd_source.h"
#include "platform/file_search.h"
#include "platform/input_file.h"
#include "platform/output_sink.h"
#include "platform/stderr_text.h"

namespace {

// The packets' own patterns, then the weekday names of mail bundles.
std::vector<std::string> default_patterns() {
  std::vector<std::string> patterns = {"*.PKT", "*.?U?", "P.*.*.*.*.*"};
  patterns.insert(patterns.end(), vornex::BUNDLE_NAME_PATTERNS.begin(), vornex::BUNDLE_NAME_PATTERNS.end());
  return patterns;
}

// The mode's consumer behind what the run needs of it.
class View {
 public:
  virtual ~View() = default;
  virtual vornex::PacketConsumer& consumer() = 0;
  // What the decoder hands the consumer beyond the walk's own events.
  virtual vornex::DecodeOptions decode_options() const {
    vornex::DecodeOptions options;
    options.scan_trailer = true;
    return options;
  }
  // `size` is empty when not known: a stream, a member whose archive does not say.
  virtual void begin_file(const std::string& path, std::optional<uint64_t> size, const vornex::ByteReader& reader,
                          size_t head_length) = 0;
  virtual void begin_archive(const std::string& path, std::optional<uint64_t> size,
                             vornex::ArchiveFormat format) = 0;
  virtual void bundle_problem(const std::string& path, const vornex::Problem& problem) = 0;
  virtual void end_archive(uint64_t members) = 0;
  // How a member's name is shown inside BUNDLE:MEMBER.
  virtual std::string member_name(std::string_view name) const = 0;
  virtual void end_run() = 0;
  virtual uint64_t errors() const = 0;
};

class JsonView final : public View {
 public:
  JsonView(platform::OutputSink& sink, vornex::Charset fallback, bool raw) : json_(sink, fallback, raw) {}
  vornex::PacketConsumer& consumer() override { return json_; }
  vornex::DecodeOptions decode_options() const override { return json_.decode_options(); }
  void begin_file(const std::string& path, std::optional<uint64_t> size, const vornex::ByteReader& reader,
                  size_t head_length) override {
    json_.begin_file(path, size, reader, head_length);
  }
  void begin_archive(const std::string& path, std::optional<uint64_t> size, vornex::ArchiveFormat format) override {
    json_.begin_archive(path, size, vornex::archive_format_info(format).name);
  }
  void bundle_problem(const std::string& path, const vornex::Problem& problem) override {
    json_.bundle_problem(path, problem);
  }
  void end_archive(uint64_t members) override { json_.end_archive(members); }
  // JSON strings carry any bytes, with their base64 beside them.
  std::string member_name(std::string_view name) const override { return std::string(name); }
  void end_run() override { json_.end_run(); }
  uint64_t errors() const override { return json_.errors(); }

 private:
  vornex::JsonConsumer json_;
};

class CheckView final : public View {
 public:
  explicit CheckView(platform::OutputSink& sink) : check_(sink) {}
  vornex::PacketConsumer& consumer() override { return check_; }
  void begin_file(const std::string& path, std::optional<uint64_t>, const vornex::ByteReader& reader,
                  size_t head_length) override {
    check_.begin_file(shown(path), reader, head_length);
  }
  void begin_archive(const std::string&, std::optional<uint64_t>, vornex::ArchiveFormat) override {
    check_.begin_archive();
  }
  void bundle_problem(const std::string& path, const vornex::Problem& problem) override {
    check_.bundle_problem(shown(path), problem);
  }
  void end_archive(uint64_t) override {}
  // A name from inside an archive must not act on a terminal.
  std::string member_name(std::string_view name) const override { return one_line(platform::for_stdout(name)); }
  void end_run() override { check_.end_run(); }
  uint64_t errors() const override { return check_.errors(); }

 private:
  // A file name must not act on a terminal either, nor break a diagnostic into lines that a
  // script would read as diagnostics of their own, wherever the output goes.
  static std::string one_line(std::string name) {
    for (char& c : name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return name;
  }
  static std::string shown(const std::string& path) {
    if (path == "-") return "<stdin>";
    if (path.starts_with("-:")) return "<stdin>" + one_line(platform::for_stdout(path.substr(1)));
    return one_line(platform::for_stdout(path));
  }
  vornex::CheckConsumer check_;
};

struct ViewRun {
  View& view;
  platform::OutputSink& sink;
  std::set<std::pair<dev_t, ino_t>> seen;
  bool unreadable = false;
};

void report_unreadable(ViewRun& run, const std::string& name, const char* reason) {
  // What went to standard output so far comes first, so the two streams read in order.
  run.sink.flush();
  std::fprintf(stderr, "vornex: %s: %s\n", platform::for_stderr(name).c_str(), reason);
  run.unreadable = true;
}

// Said as the classic report says it.
void report_unlistable(ViewRun& run, const std::string& dir, int error) {
  run.sink.flush();
  std::fprintf(stderr, "vornex: cannot list %s: %s\n", platform::for_stderr(dir).c_str(), std::strerror(error));
  run.unreadable = true;
}

void decode_file(ViewRun& run, const std::string& path, std::optional<uint64_t> size, vornex::ByteReader& reader) {
  size_t head_length = reader.peek(vornex::PACKET_HEADER_SIZE);
  run.view.begin_file(path, size, reader, head_length);
  vornex::decode_packet(reader, run.view.consumer(), run.view.decode_options());
}

vornex::Problem bundle_problem_of(vornex::CheckCode code, uint64_t offset, std::string_view format, std::string text) {
  vornex::Problem problem(code, offset);
  problem.d = format;
  problem.e = std::move(text);
  return problem;
}

vornex::CheckCode member_code(vornex::MemberProblem problem) {
  switch (problem) {
    case vornex::MemberProblem::declared_too_large:
    case vornex::MemberProblem::too_large: return vornex::CheckCode::member_too_large;
    case vornex::MemberProblem::damaged: return vornex::CheckCode::member_damaged;
    case vornex::MemberProblem::ppmd: return vornex::CheckCode::unsupported_archive;
    default: return vornex::CheckCode::member_skipped;
  }
}

// Each member in turn as a file of its own, or only the one named `only`. Member names are
// bytes to show, never paths to open.
void read_bundle(ViewRun& run, const std::string& path, const platform::InputFile& input, vornex::ByteReader& head,
                 vornex::ArchiveFormat format, std::optional<std::string_view> only = std::nullopt) {
  const vornex::BundleLimits limits;
  const std::string_view format_name = vornex::archive_format_info(format).name;
  std::optional<uint64_t> size;
  if (input.regular) size = input.size;
  run.view.begin_archive(path, size, format);
  BundleInput bundle(input.fd, head, limits);
  vornex::BundleReader& members = bundle.reader();
  bool found = false;
  uint64_t count = 0;
  while (members.next()) {
    const vornex::BundleMember& member = members.member();
    count = member.index;
    if (only && member.name != *only) continue;
    found = true;
    const std::string member_path = vornex::format_member_path(path, run.view.member_name(member.name));
    if (member.problem == vornex::MemberProblem::none) {
      vornex::ByteReader reader(members.data());
      decode_file(run, member_path, member.declared_size, reader);
    }
    const std::string text = vornex::member_problem_text(member, limits);
    if (!text.empty()) {
      run.view.bundle_problem(member_path,
                              bundle_problem_of(member_code(member.problem), member.bytes_read, format_name, text));
    }
    if (only) break;
  }
  const vornex::BundleProblem& problem = members.problem();
  using Kind = vornex::BundleProblemKind;
  if (problem.kind == Kind::read_error) {
    report_unreadable(run, path, std::strerror(problem.error));
  } else if (problem.kind != Kind::none) {
    vornex::CheckCode code = problem.kind == Kind::unsupported || problem.kind == Kind::needs_seek ||
                                     problem.kind == Kind::header_method
                                 ? vornex::CheckCode::unsupported_archive
                             : problem.kind == Kind::damaged ? vornex::CheckCode::archive_damaged
                                                             : vornex::CheckCode::archive_limit;
    run.view.bundle_problem(path, bundle_problem_of(code, 0, format_name,
                                                    vornex::bundle_problem_text(problem, format, limits)));
  }
  run.view.end_archive(count);
  if (only && !found && problem.kind == Kind::none) {
    report_unreadable(run, vornex::format_member_path(path, *only), "no such member in the archive");
  }
}

void process_file(ViewRun& run, const std::string& path) {
  int error = 0;
  std::optional<platform::InputFile> input = platform::open_input(path.c_str(), error);
  if (!input) return report_unreadable(run, path, std::strerror(error));
  if (!run.seen.emplace(input->device, input->inode).second) return platform::close_input(*input);
  platform::FdSource source =
      input->regular ? platform::FdSource(input->fd, input->size) : platform::FdSource(input->fd);
  vornex::ByteReader reader(source, input->regular ? platform::reader_capacity(input->size)
                                                   : vornex::ByteReader::DEFAULT_CAPACITY);
  // A bundle is told by its signature before the packet type is looked at.
  size_t head = reader.peek(vornex::ARCHIVE_SIGNATURE_BYTES);
  if (std::optional<vornex::ArchiveFormat> format = vornex::detect_archive({reader.data(), head})) {
    read_bundle(run, path, *input, reader, *format);
  } else {
    std::optional<uint64_t> size;
    if (input->regular) size = input->size;
    decode_file(run, path, size, reader);
    if (reader.error() != 0) report_unreadable(run, path, std::strerror(reader.error()));
  }
  platform::close_input(*input);
}

// BUNDLE:MEMBER as the output names a member, for an argument that is no file: the first split
// whose bundle part is an existing archive. False when none is.
bool process_member_path(ViewRun& run, const std::string& operand) {
  for (const vornex::MemberPath& candidate : vornex::member_path_candidates(operand)) {
    const std::string bundle(candidate.bundle);
    int error = 0;
    if (platform::path_kind(bundle.c_str(), error) != platform::PathKind::regular) continue;
    std::optional<platform::InputFile> input = platform::open_input(bundle.c_str(), error);
    if (!input) continue;
    platform::FdSource source(input->fd);
    vornex::ByteReader reader(source);
    size_t head = reader.peek(vornex::ARCHIVE_SIGNATURE_BYTES);
    std::optional<vornex::ArchiveFormat> format = vornex::detect_archive({reader.data(), head});
    if (format) read_bundle(run, bundle, *input, reader, *format, candidate.member);
    platform::close_input(*input);
    if (format) return true;
  }
  return false;
}

enum class Listing { matched, nothing, unlistable };

// Every match of a pattern, in the order the search gives them.
Listing process_pattern(ViewRun& run, const std::string& pattern) {
  std::string dir_part = platform::directory_part(pattern);
  // A directory part that ends in ":" names the directory that was listed; it needs the "/".
  const char* separator = !dir_part.empty() && dir_part.back() != '/' ? "/" : "";
  std::string found;
  int listing_error = 0;
  std::unique_ptr<platform::FileSearch> search = platform::find_first(pattern.c_str(), found, listing_error);
  if (listing_error != 0) {
    // A directory that cannot be listed is an input that cannot be read, not an empty one.
    report_unlistable(run, dir_part.empty() ? "." : dir_part, listing_error);
    return Listing::unlistable;
  }
  if (!search) return Listing::nothing;
  do {
    process_file(run, dir_part + separator + found);
  } while (platform::find_next(*search, found));
  platform::find_close(search);
  return Listing::matched;
}

// The packets of a directory (`prefix` is empty or ends in "/"), listed once for all the
// patterns; a listing failure is said once.
void process_directory(ViewRun& run, const std::string& prefix) {
  static const std::vector<std::string> patterns = default_patterns();
  int listing_error = 0;
  std::vector<std::string> names = platform::find_all(prefix, patterns, listing_error);
  if (listing_error != 0) {
    return report_unlistable(run, prefix.empty() ? "." : prefix, listing_error);
  }
  for (const std::string& name : names) process_file(run, prefix + name);
}

void process_operand(ViewRun& run, const std::string& operand) {
  if (operand == "-") return process_file(run, operand);
  int error = 0;
  switch (platform::path_kind(operand.c_str(), error)) {
    case platform::PathKind::regular:
    case platform::PathKind::other: return process_file(run, operand);
    case platform::PathKind::directory: {
      return process_directory(run, operand.back() == '/' ? operand : operand + "/");
    }
    case platform::PathKind::missing: break;
  }
  if (error != ENOENT && error != ENOTDIR) return report_unreadable(run, operand, std::strerror(error));
  if (process_member_path(run, operand)) return;
  if (process_pattern(run, operand) == Listing::nothing) {
    report_unreadable(run, operand, "no such file, and no file matches it");
  }
}

}  // namespace

int run_view(const CommandLine& line) {
  auto sink = std::make_unique<platform::OutputSink>(STDOUT_FILENO);
  std::unique_ptr<View> view;
  if (line.mode == RunMode::json) {
    view = std::make_unique<JsonView>(*sink, line.charset.value_or(vornex::Charset::cp437), line.raw);
  } else {
    view = std::make_unique<CheckView>(*sink);
  }
  ViewRun run{*view, *sink, {}, false};
  if (line.operands.empty()) {
    process_directory(run, "");
  } else {
    for (const std::string& operand : line.operands) {
      process_operand(run, operand);
      if (sink->error() != 0) break;
    }
  }
  view->end_run();
  sink->flush();
  if (sink->error() != 0) {
    std::fprintf(stderr, "vornex: error writing standard output: %s\n", std::strerror(sink->error()));
    return EXIT_WRITE_ERROR;
  }
  if (run.unreadable) return EXIT_UNREADABLE;
  if (line.mode == RunMode::check && view->errors() != 0) return EXIT_PROBLEMS;
  return 0;
}
