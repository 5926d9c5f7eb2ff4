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
#include <utility>

#include "check/check_consumer.h"
#include "json/json_consumer.h"
#include "packet/byte_reader.h"
#include "packet/packet_decoder.h"
#include "packet/packet_header.h"
#include "platform/fd_source.h"
#include "platform/file_search.h"
#include "platform/input_file.h"
#include "platform/output_sink.h"

namespace {

constexpr const char* DEFAULT_PATTERNS[] = {"*.PKT", "*.?U?", "P.*.*.*.*.*"};

// The mode's consumer behind what the run needs of it.
class View {
 public:
  virtual ~View() = default;
  virtual vornex::PacketConsumer& consumer() = 0;
  virtual void begin_file(const std::string& path, const platform::InputFile& input,
                          const vornex::ByteReader& reader, size_t head_length) = 0;
  virtual void end_run() = 0;
  virtual uint64_t errors() const = 0;
};

class JsonView final : public View {
 public:
  JsonView(platform::OutputSink& sink, vornex::Charset fallback) : json_(sink, fallback) {}
  vornex::PacketConsumer& consumer() override { return json_; }
  void begin_file(const std::string& path, const platform::InputFile& input, const vornex::ByteReader& reader,
                  size_t head_length) override {
    std::optional<uint64_t> size;
    if (input.regular) size = input.size;
    json_.begin_file(path, size, reader, head_length);
  }
  void end_run() override { json_.end_run(); }
  uint64_t errors() const override { return json_.errors(); }

 private:
  vornex::JsonConsumer json_;
};

class CheckView final : public View {
 public:
  explicit CheckView(platform::OutputSink& sink) : check_(sink) {}
  vornex::PacketConsumer& consumer() override { return check_; }
  void begin_file(const std::string& path, const platform::InputFile&, const vornex::ByteReader& reader,
                  size_t head_length) override {
    check_.begin_file(path == "-" ? "<stdin>" : path, reader, head_length);
  }
  void end_run() override { check_.end_run(); }
  uint64_t errors() const override { return check_.errors(); }

 private:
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
  std::fprintf(stderr, "vornex: %s: %s\n", name.c_str(), reason);
  run.unreadable = true;
}

void process_file(ViewRun& run, const std::string& path) {
  int error = 0;
  std::optional<platform::InputFile> input = platform::open_input(path.c_str(), error);
  if (!input) return report_unreadable(run, path, std::strerror(error));
  if (!run.seen.emplace(input->device, input->inode).second) return platform::close_input(*input);
  platform::FdSource source(input->fd);
  vornex::ByteReader reader(source);
  size_t head_length = reader.peek(vornex::PACKET_HEADER_SIZE);
  run.view.begin_file(path, *input, reader, head_length);
  vornex::DecodeOptions options;
  options.scan_trailer = true;
  vornex::decode_packet(reader, run.view.consumer(), options);
  if (reader.error() != 0) report_unreadable(run, path, std::strerror(reader.error()));
  platform::close_input(*input);
}

// Every match of a pattern, in the order the search gives them; false when none.
bool process_pattern(ViewRun& run, const std::string& pattern) {
  std::string dir_part = platform::directory_part(pattern);
  // A directory part that ends in ":" names the directory that was listed; it needs the "/".
  const char* separator = !dir_part.empty() && dir_part.back() != '/' ? "/" : "";
  std::string found;
  int listing_error = 0;
  std::unique_ptr<platform::FileSearch> search = platform::find_first(pattern.c_str(), found, listing_error);
  if (listing_error != 0) {
    // A directory that cannot be listed is an input that cannot be read, not an empty one.
    report_unreadable(run, dir_part.empty() ? "." : dir_part, std::strerror(listing_error));
    return true;
  }
  if (!search) return false;
  do {
    process_file(run, dir_part + separator + found);
  } while (platform::find_next(*search, found));
  platform::find_close(search);
  return true;
}

void process_operand(ViewRun& run, const std::string& operand) {
  if (operand == "-") return process_file(run, operand);
  int error = 0;
  switch (platform::path_kind(operand.c_str(), error)) {
    case platform::PathKind::regular:
    case platform::PathKind::other: return process_file(run, operand);
    case platform::PathKind::directory: {
      std::string prefix = operand.back() == '/' ? operand : operand + "/";
      for (const char* pattern : DEFAULT_PATTERNS) process_pattern(run, prefix + pattern);
      return;
    }
    case platform::PathKind::missing: break;
  }
  if (error != ENOENT && error != ENOTDIR) return report_unreadable(run, operand, std::strerror(error));
  if (!process_pattern(run, operand)) report_unreadable(run, operand, "no such file, and no file matches it");
}

}  // namespace

int run_view(const CommandLine& line) {
  auto sink = std::make_unique<platform::OutputSink>(STDOUT_FILENO);
  std::unique_ptr<View> view;
  if (line.mode == RunMode::json) {
    view = std::make_unique<JsonView>(*sink, line.charset.value_or(vornex::Charset::cp437));
  } else {
    view = std::make_unique<CheckView>(*sink);
  }
  ViewRun run{*view, *sink, {}, false};
  if (line.operands.empty()) {
    for (const char* pattern : DEFAULT_PATTERNS) process_pattern(run, pattern);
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
