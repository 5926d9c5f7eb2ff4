// Salvage as a run: the input opened (a file, standard input or a bundle's member), walked once
// into a new file beside the output's name, what was left out said on standard error.
#include "driver/salvage_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "archive/archive_format.h"
#include "archive/bundle_problem_text.h"
#include "archive/member_path.h"
#include "build/salvage.h"
#include "inputs/bundle_input.h"
#include "driver/view_run.h"
#include "packet/byte_reader.h"
#include "packet/packet_decoder.h"
#include "platform/fd_source.h"
#include "platform/input_file.h"
#include "platform/new_file.h"
#include "platform/stderr_text.h"

namespace vornex {

namespace {

class FileOutput final : public vornex::SalvageOutput {
 public:
  explicit FileOutput(platform::NewFile& file) : file_(file) {}
  void write(std::string_view bytes) override { file_.write(bytes); }
  uint64_t size() const override { return file_.size(); }
  void cut_back(uint64_t size) override { file_.cut_back(size); }

 private:
  platform::NewFile& file_;
};

class StderrNotes final : public vornex::SalvageNotes {
 public:
  explicit StderrNotes(std::string input) : input_(platform::for_stderr(input)) {}
  void on_note(const vornex::SalvageNote& note) override {
    std::fprintf(stderr, "vornex: %s:%" PRIu64 ": %s\n", input_.c_str(), note.offset, note.text.c_str());
    ++count_;
  }
  uint64_t count() const { return count_; }

 private:
  std::string input_;
  uint64_t count_ = 0;
};

void say(const std::string& name, const char* text) {
  std::fprintf(stderr, "vornex: %s: %s\n", platform::for_stderr(name).c_str(), text);
}

// Walks the packet into a new file at `output`; the run's exit status.
int salvage_from(vornex::ByteReader& reader, const std::string& input, const std::string& output) {
  platform::NewFile file(output);
  if (!file.open()) {
    say(output, (std::string("cannot write: ") + std::strerror(file.error())).c_str());
    return EXIT_WRITE_ERROR;
  }
  FileOutput out(file);
  StderrNotes notes(input);
  vornex::SalvageConsumer salvage(out, notes);
  const size_t head = reader.peek(vornex::PACKET_HEADER_SIZE);
  const uint16_t type = head >= 20 ? static_cast<uint16_t>(reader.data()[18] | reader.data()[19] << 8) : 0;
  vornex::decode_packet(reader, salvage);
  if (!salvage.has_header()) {
    if (reader.error() != 0) {
      say(input, std::strerror(reader.error()));
      return EXIT_UNREADABLE;
    }
    std::string why = head < vornex::PACKET_HEADER_SIZE
                          ? "only " + std::to_string(head) + " bytes, fewer than a packet header's 58: nothing to salvage"
                          : "packet type " + std::to_string(type) + ", not 2: nothing to salvage";
    say(input, why.c_str());
    return EXIT_PROBLEMS;
  }
  for (size_t n; reader.error() == 0 && (n = reader.peek(vornex::TEXT_CHUNK_SIZE)) != 0; reader.advance(n)) {
    salvage.rest(reader.offset(), {reinterpret_cast<const char*>(reader.data()), n});
  }
  salvage.finish();
  const int read_error = reader.error();
  if (read_error != 0) {
    std::fprintf(stderr, "vornex: %s:%" PRIu64 ": read error: %s; the rest is left out\n",
                 platform::for_stderr(input).c_str(), reader.offset(), std::strerror(read_error));
  }
  if (!file.commit()) {
    say(output, (std::string("cannot write: ") + std::strerror(file.error())).c_str());
    return EXIT_WRITE_ERROR;
  }
  if (notes.count() != 0) {
    std::fprintf(stderr, "vornex: %s: %" PRIu64 " of %" PRIu64 " messages salvaged\n", platform::for_stderr(output).c_str(),
                 salvage.messages_kept(), salvage.messages_seen());
  }
  return read_error != 0 ? EXIT_UNREADABLE : 0;
}

// BUNDLE:MEMBER: the first split whose bundle part is an archive; nullopt when none is.
std::optional<int> salvage_member(const std::string& operand, const std::string& output) {
  for (const vornex::MemberPath& candidate : vornex::member_path_candidates(operand)) {
    const std::string bundle(candidate.bundle);
    int error = 0;
    if (platform::path_kind(bundle.c_str(), error) != platform::PathKind::regular) continue;
    std::optional<platform::InputFile> input = platform::open_input(bundle.c_str(), error);
    if (!input) continue;
    platform::FdSource source(input->fd);
    vornex::ByteReader head(source);
    const size_t n = head.peek(vornex::ARCHIVE_SIGNATURE_BYTES);
    std::optional<vornex::ArchiveFormat> format = vornex::detect_archive({head.data(), n});
    if (!format) {
      platform::close_input(*input);
      continue;
    }
    const vornex::BundleLimits limits;
    vornex::BundleInput bundle_input(input->fd, head, limits);
    vornex::BundleReader& members = bundle_input.reader();
    std::optional<int> status;
    while (!status && members.next()) {
      const vornex::BundleMember& member = members.member();
      if (member.name != candidate.member) continue;
      if (member.problem != vornex::MemberProblem::none) {
        say(operand, ("cannot be read: archive member " + vornex::member_problem_text(member, limits)).c_str());
        status = EXIT_UNREADABLE;
      } else {
        vornex::ByteReader reader(members.data());
        status = salvage_from(reader, operand, output);
      }
    }
    if (!status) {
      const vornex::BundleProblem& problem = members.problem();
      std::string why = problem.kind == vornex::BundleProblemKind::none
                            ? std::string("no such member in the archive")
                            : vornex::bundle_problem_text(problem, *format, limits);
      say(operand, why.c_str());
      status = EXIT_UNREADABLE;
    }
    platform::close_input(*input);
    return status;
  }
  return std::nullopt;
}

}  // namespace

int run_salvage(const CommandLine& line) {
  const std::string operand = line.operands.front();
  const std::string& output = *line.output;
  struct stat st;
  if (::lstat(output.c_str(), &st) == 0) {
    say(output, "exists; --salvage writes only a new file");
    return EXIT_WRITE_ERROR;
  }
  int error = 0;
  platform::PathKind kind = operand == "-" ? platform::PathKind::other : platform::path_kind(operand.c_str(), error);
  if (kind == platform::PathKind::missing && (error == ENOENT || error == ENOTDIR)) {
    if (std::optional<int> status = salvage_member(operand, output)) return *status;
  }
  if (kind == platform::PathKind::directory) error = EISDIR;
  if (kind == platform::PathKind::missing || kind == platform::PathKind::directory) {
    say(operand, std::strerror(error));
    return EXIT_UNREADABLE;
  }
  std::optional<platform::InputFile> input = platform::open_input(operand.c_str(), error);
  if (!input) {
    say(operand, std::strerror(error));
    return EXIT_UNREADABLE;
  }
  platform::FdSource source = input->regular ? platform::FdSource(input->fd, input->size) : platform::FdSource(input->fd);
  vornex::ByteReader reader(source);
  const size_t head = reader.peek(vornex::ARCHIVE_SIGNATURE_BYTES);
  int status;
  if (vornex::detect_archive({reader.data(), head})) {
    say(operand, "is a mail bundle: name the packet in it as BUNDLE:MEMBER");
    status = EXIT_UNREADABLE;
  } else {
    status = salvage_from(reader, operand, output);
  }
  platform::close_input(*input);
  return status;
}

}  // namespace vornex
