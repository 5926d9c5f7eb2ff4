// --build as a run: the input read line by line, each packet held back on standard output up
// to a bound, or written as a new file through a temporary one.
#include "driver/build_run.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "build/packet_assembler.h"
#include "driver/view_run.h"
#include "inputs/input_walker.h"
#include "platform/fd_source.h"
#include "platform/input_file.h"
#include "platform/new_file.h"
#include "platform/stderr_text.h"

namespace vornex {

namespace {

// Standard output holds a packet back up to this many bytes, so bad input found before then
// leaves nothing behind; past it the packet streams. With the rest of the run it stays under
// 8 MiB of resident memory.
constexpr size_t HOLD_BACK = 1 << 20;
// A line longer than this is no line of ours: the schema's longest, a part of 8192 bytes in
// base64 beside its text with every byte escaped, is far shorter.
constexpr size_t MAX_LINE = 1 << 20;
// A block the kernel's copy and the reading of it find in the processor's cache: at 256 KiB
// the copy took 40 % more cycles.
constexpr size_t READ_BLOCK = 64 << 10;

class StdoutOutput final : public vornex::BuildOutput, vornex::PacketSink {
 public:
  StdoutOutput() { held_.reserve(HOLD_BACK); }
  vornex::PacketSink* begin_file(std::string_view, std::string& error) override {
    if (files_++ != 0) {
      error = "the input holds more than one file: give --output-dir DIR";
      return nullptr;
    }
    return this;
  }
  // Held until the run ends: a later file in the input is an error, and nothing goes out.
  bool end_file(std::string&) override { return true; }
  bool write(const uint8_t* data, size_t size) override {
    if (size <= HOLD_BACK - held_.size()) {
      held_.append(reinterpret_cast<const char*>(data), size);
      return true;
    }
    while (size > 0) {
      if (held_.size() == HOLD_BACK) {
        std::string ignored;
        if (!drain(ignored)) return false;
      }
      const size_t n = std::min(size, HOLD_BACK - held_.size());
      held_.append(reinterpret_cast<const char*>(data), n);
      data += n;
      size -= n;
    }
    return true;
  }
  bool drain(std::string& error) {
    for (size_t at = 0; at < held_.size();) {
      ssize_t n = ::write(STDOUT_FILENO, held_.data() + at, held_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error_ = errno;
        error = std::string("error writing standard output: ") + std::strerror(errno);
        held_.clear();
        return false;
      }
      at += static_cast<size_t>(n);
      streamed_ += static_cast<uint64_t>(n);
    }
    held_.clear();
    return true;
  }
  uint64_t streamed() const { return streamed_; }
  int error() const { return error_; }

 private:
  std::string held_;  // never more than HOLD_BACK, so its memory is taken once
  uint64_t streamed_ = 0;
  uint64_t files_ = 0;
  int error_ = 0;
};

class FileSink final : public vornex::PacketSink {
 public:
  explicit FileSink(platform::NewFile& file) : file_(file) {}
  bool write(const uint8_t* data, size_t size) override {
    file_.write({reinterpret_cast<const char*>(data), size});
    return file_.error() == 0;
  }

 private:
  platform::NewFile& file_;
};

// --output FILE or --output-dir DIR: each packet a new file, kept only whole.
class NewFilesOutput final : public vornex::BuildOutput {
 public:
  NewFilesOutput(std::optional<std::string> file, std::optional<std::string> dir)
      : file_(std::move(file)), dir_(std::move(dir)) {}

  vornex::PacketSink* begin_file(std::string_view name, std::string& error) override {
    std::string target;
    if (file_) {
      if (count_++ != 0) {
        error = "the input holds more than one file: give --output-dir DIR";
        return nullptr;
      }
      target = *file_;
    } else {
      // A member's name is its last part, after the bundle's colon and any directories.
      size_t cut = name.find_last_of("/\\:");
      std::string base(cut == std::string_view::npos ? name : name.substr(cut + 1));
      if (base.empty() || base == "." || base == "..") {
        error = "no file name to write it under in --output-dir: give --output FILE";
        return nullptr;
      }
      if (!names_.insert(base).second) {
        error = "two inputs are named " + platform::for_stderr(base) + ": one would overwrite the other";
        return nullptr;
      }
      target = *dir_ + "/" + base;
    }
    if (platform::name_taken(target)) {
      error = platform::for_stderr(target) + " exists; --build writes only new files";
      return nullptr;
    }
    current_ = std::make_unique<platform::NewFile>(target);
    target_ = target;
    if (!current_->open()) {
      error = "cannot write " + platform::for_stderr(target) + ": " + std::strerror(current_->error());
      current_.reset();
      return nullptr;
    }
    sink_ = std::make_unique<FileSink>(*current_);
    return sink_.get();
  }
  // The errno value of a write to the file being made that failed, 0 if none did.
  int write_error() const { return current_ ? current_->error() : 0; }
  bool end_file(std::string& error) override {
    bool kept = current_->commit();
    if (!kept) error = "cannot write " + platform::for_stderr(target_) + ": " + std::strerror(current_->error());
    current_.reset();
    return kept;
  }

 private:
  std::optional<std::string> file_, dir_;
  std::set<std::string> names_;
  uint64_t count_ = 0;
  std::unique_ptr<platform::NewFile> current_;
  std::unique_ptr<FileSink> sink_;
  std::string target_;
};

// SOURCE_DATE_EPOCH when it is set, so a build can be made again to the byte; else now.
std::optional<std::time_t> build_moment() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return std::time(nullptr);
  char* end = nullptr;
  errno = 0;
  unsigned long long seconds = std::strtoull(epoch, &end, 10);
  if (errno != 0 || *end != '\0' || *epoch < '0' || *epoch > '9') return std::nullopt;
  return static_cast<std::time_t>(seconds);
}

void say_error(const std::string& input, const vornex::BuildError& e, const std::string& tail) {
  std::string where = platform::for_stderr(input);
  if (e.line != 0) (where += ':') += std::to_string(e.line);
  std::string key = e.key.empty() ? "" : platform::for_stderr(e.key) + ": ";
  std::fprintf(stderr, "vornex: %s: %s%s%s\n", where.c_str(), key.c_str(), platform::for_stderr(e.what).c_str(),
               tail.c_str());
}

}  // namespace

int run_build(const CommandLine& line) {
  const std::string input_name = line.operands.empty() ? "-" : line.operands.front();
  std::optional<std::time_t> moment = build_moment();
  if (!moment) {
    std::fprintf(stderr, "vornex: SOURCE_DATE_EPOCH is not a number of seconds\n");
    return EXIT_USAGE;
  }
  if (line.output_dir) {
    int error = 0;
    if (platform::path_kind(line.output_dir->c_str(), error) != platform::PathKind::directory) {
      std::fprintf(stderr, "vornex: %s: not a directory\n", platform::for_stderr(*line.output_dir).c_str());
      return EXIT_UNREADABLE;
    }
  }
  int error = 0;
  std::optional<platform::InputFile> input = open_named_input(input_name, error);
  if (!input) {
    std::fprintf(stderr, "vornex: %s: %s\n", platform::for_stderr(input_name).c_str(), std::strerror(error));
    return EXIT_UNREADABLE;
  }
  platform::FdSource source(input->fd);

  StdoutOutput to_stdout;
  std::unique_ptr<NewFilesOutput> to_files;
  if (line.output || line.output_dir) to_files = std::make_unique<NewFilesOutput>(line.output, line.output_dir);
  vornex::BuildOutput& output = to_files ? *to_files : static_cast<vornex::BuildOutput&>(to_stdout);
  const vornex::CharsetTables tables;
  vornex::PacketAssembler assembler(output, tables, *moment);

  // Lines are taken from each block read; only a line that crosses a block's end is copied.
  std::vector<uint8_t> block(READ_BLOCK + vornex::LINE_PADDING, 0);
  std::vector<char> held;
  uint64_t number = 0, too_long = 0;
  bool ok = true;
  long n;
  while (ok && (n = source.read(block.data(), READ_BLOCK)) > 0) {
    char* data = reinterpret_cast<char*>(block.data());
    char* end = data + n;
    std::fill(end, end + vornex::LINE_PADDING, '\0');
    for (char* at = data; ok && at < end;) {
      // Lines in the view's own form are read where they stand, their line feeds found by their
      // reader.
      if (held.empty()) {
        at += assembler.view_lines(number, at, end);
        if (assembler.error()) {
          ++number;
          ok = false;
          break;
        }
        if (at == end) break;
      }
      char* newline = static_cast<char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      if (newline == nullptr) {
        held.insert(held.end(), at, end);
        break;
      }
      ++number;
      if (held.empty()) {
        ok = assembler.line(number, at, static_cast<size_t>(newline - at));
      } else {
        held.insert(held.end(), at, newline);
        if (held.size() > MAX_LINE) {
          too_long = number;
          break;
        }
        const size_t length = held.size();
        held.resize(length + vornex::LINE_PADDING, '\0');
        ok = assembler.line(number, held.data(), length);
        held.clear();
      }
      at = newline + 1;
    }
    if (too_long == 0 && held.size() > MAX_LINE) too_long = number + 1;
    if (too_long != 0) {
      vornex::BuildError e{too_long, "", "a line longer than 1 MiB is no line of vornex's JSON"};
      say_error(input_name, e, "");
      platform::close_input(*input);
      return EXIT_USAGE;
    }
  }
  if (ok && n < 0) {
    std::fprintf(stderr, "vornex: %s: %s\n", platform::for_stderr(input_name).c_str(), std::strerror(source.error()));
    platform::close_input(*input);
    return EXIT_UNREADABLE;
  }
  if (ok && !held.empty()) {
    ++number;
    const size_t length = held.size();
    held.resize(length + vornex::LINE_PADDING, '\0');
    ok = assembler.line(number, held.data(), length);
  }
  if (ok) ok = assembler.finish();
  platform::close_input(*input);
  std::string write_failure;
  if (ok && !to_files && !to_stdout.drain(write_failure)) {
    std::fprintf(stderr, "vornex: %s\n", write_failure.c_str());
    return EXIT_WRITE_ERROR;
  }
  if (ok) return 0;
  const vornex::BuildError& e = *assembler.error();
  if (to_stdout.error() != 0) {
    std::fprintf(stderr, "vornex: error writing standard output: %s\n", std::strerror(to_stdout.error()));
    return EXIT_WRITE_ERROR;
  }
  if (e.what.starts_with("cannot write ")) {
    std::fprintf(stderr, "vornex: %s\n", platform::for_stderr(e.what).c_str());
    return EXIT_WRITE_ERROR;
  }
  if (to_files && to_files->write_error() != 0) {
    std::fprintf(stderr, "vornex: cannot write %s: %s\n", platform::for_stderr(line.output.value_or(*line.output_dir)).c_str(),
                 std::strerror(to_files->write_error()));
    return EXIT_WRITE_ERROR;
  }
  if (!to_files && to_stdout.streamed() != 0) {
    say_error(input_name, e,
              "; the first " + std::to_string(to_stdout.streamed()) + " bytes of a packet went to standard output already");
    return EXIT_PARTIAL_OUTPUT;
  }
  say_error(input_name, e, "");
  return EXIT_USAGE;
}

}  // namespace vornex
