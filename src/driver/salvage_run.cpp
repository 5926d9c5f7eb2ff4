// Salvage as a run: the one input found and opened by the input walker (a file, standard input
// or a bundle's member), walked once into a new file beside the output's name, what was left
// out said on standard error.
#include "driver/salvage_run.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "build/salvage.h"
#include "driver/view_run.h"
#include "inputs/input_walker.h"
#include "platform/new_file.h"
#include "platform/stderr_text.h"

namespace vornex {

namespace {

// Passes the salvage's writes on to the new file. It holds only a reference, so the file must
// outlive it.
class FileOutput final : public SalvageOutput {
 public:
  explicit FileOutput(platform::NewFile& file) : file_(file) {}
  void write(std::string_view bytes) override { file_.write(bytes); }
  uint64_t size() const override { return file_.size(); }
  void cut_back(uint64_t size) override { file_.cut_back(size); }

 private:
  platform::NewFile& file_;
};

// Prints each note as input, offset and text, and counts them; SalvageRun::finish() gives its
// summary only when the count is not zero.
class StderrNotes final : public SalvageNotes {
 public:
  explicit StderrNotes(std::string_view input) : input_(platform::for_stderr(input)) {}
  void on_note(const SalvageNote& note) override {
    std::fprintf(stderr, "vornex: %s:%" PRIu64 ": %s\n", input_.c_str(), note.offset, note.text.c_str());
    ++count_;
  }
  uint64_t count() const { return count_; }

 private:
  std::string input_;
  uint64_t count_ = 0;
};

// Only the name goes through for_stderr; the text is printed as given.
void say(std::string_view name, const std::string& text) {
  std::fprintf(stderr, "vornex: %s: %s\n", platform::for_stderr(name).c_str(), text.c_str());
}

// The walker's events for the run: the first input's packet salvaged into the new file, and
// a word on whatever kept an input from being had. A pattern takes its first match.
class SalvageRun final : public PacketConsumer {
 public:
  // Both strings are kept by reference and must outlive the run. The output is not opened yet,
  // only when a first input begins.
  SalvageRun(const std::string& operand, const std::string& output) : operand_(operand), output_(output), file_(output) {}

  // For BUNDLE:MEMBER the path here is the bundle's alone, so it differs from the operand and the
  // walk goes on. When they are equal, the status set by fail() makes stopped() true before the
  // first member is read.
  void on_archive_begin(const ArchiveBeginEvent& e) override {
    // The bundle itself was named, not a member of it.
    if (!status_ && e.path == operand_) fail(operand_, "is a mail bundle: name the packet in it as BUNDLE:MEMBER", EXIT_UNREADABLE);
  }

  void on_input_begin(const InputBeginEvent& e) override {
    // Only the first input is taken: a later one must not replace the salvage under way or the
    // name and kind that finish() reports.
    if (status_ || salvage_) return;
    input_ = e.path;
    kind_ = e.kind;
    type_word_ = e.type_word;
    if (!file_.open()) return fail(output_, std::string("cannot write: ") + std::strerror(file_.error()), EXIT_WRITE_ERROR);
    // The order matters: the salvage is given references to the output and the notes, so both must
    // exist first.
    out_.emplace(file_);
    notes_.emplace(input_);
    salvage_.emplace(*out_, *notes_);
  }

  // Without an active salvage, as when the output could not be opened, the verdict ends the
  // decoding instead of reading the packet for nothing. The handlers below do the same.
  Verdict on_header(const HeaderEvent& e) override { return active() ? salvage_->on_header(e) : Verdict::end_run; }
  Verdict on_message_start(const MessageStartEvent& e) override {
    return active() ? salvage_->on_message_start(e) : Verdict::end_run;
  }
  Verdict on_message_header(const MessageHeaderEvent& e) override {
    return active() ? salvage_->on_message_header(e) : Verdict::end_run;
  }
  Verdict on_string(const StringFieldEvent& e) override { return active() ? salvage_->on_string(e) : Verdict::end_run; }
  Verdict on_text(const TextChunkEvent& e) override { return active() ? salvage_->on_text(e) : Verdict::end_run; }
  Verdict on_resync(const ResyncEvent& e) override { return active() ? salvage_->on_resync(e) : Verdict::end_run; }
  void on_trailer_chunk(const TrailerChunkEvent& e) override {
    if (active()) salvage_->on_trailer_chunk(e);
  }
  void on_end(const PacketEndEvent& e) override {
    if (!active()) return;
    salvage_->on_end(e);
    // Setting this makes stopped() true, and its next_offset later tells where a read error struck
    // or how long a short file was.
    end_ = e;
  }

  void on_input_problem(const InputProblemEvent& e) override {
    // The first failure decides the message and the status; later problems are not reported.
    if (status_) return;
    switch (e.kind) {
      case InputProblemKind::cannot_read:
        // Noted apart from status_, so that finish() still commits what was salvaged. The walker
        // reports a read error after the decoding has ended, so end_ is normally set by now.
        read_error_ = e.error;
        // Said where the walk stopped, after what the salvage said, when there is a packet to keep.
        if (salvage_ && salvage_->has_header()) {
          std::fprintf(stderr, "vornex: %s:%" PRIu64 ": read error: %s; the rest is left out\n",
                       platform::for_stderr(input_).c_str(), end_ ? end_->next_offset : 0, std::strerror(e.error));
        } else {
          fail(e.path, std::strerror(e.error), EXIT_UNREADABLE);
        }
        return;
      case InputProblemKind::cannot_open:
      case InputProblemKind::cannot_list: return fail(operand_, std::strerror(e.error), EXIT_UNREADABLE);
      // The walker sends this problem with error 0, so the wording is taken from ENOENT.
      case InputProblemKind::no_match: return fail(operand_, std::strerror(ENOENT), EXIT_UNREADABLE);
      case InputProblemKind::no_such_member: return fail(operand_, "no such member in the archive", EXIT_UNREADABLE);
      case InputProblemKind::member_too_large:
      case InputProblemKind::member_damaged:
      case InputProblemKind::member_skipped:
      case InputProblemKind::member_unsupported:
      case InputProblemKind::member_unread:
        // Unlike a read error in a file, this sets status_ even when messages were already
        // salvaged from the member, so finish() returns before the commit.
        return fail(operand_, "cannot be read: archive member " + std::string(e.detail), EXIT_UNREADABLE);
      case InputProblemKind::archive_damaged:
      case InputProblemKind::archive_unsupported:
      case InputProblemKind::archive_unreadable:
      case InputProblemKind::archive_limit: return fail(operand_, std::string(e.detail), EXIT_UNREADABLE);
    }
  }

  // One input is enough.
  bool stopped() const override { return status_.has_value() || end_.has_value(); }

  // After the walk: the new file kept, or why not; the exit status.
  int finish() {
    // A failure already reported wins, and nothing is committed.
    if (status_) return *status_;
    // The walk gave neither an input nor a problem, so nothing has been said yet.
    if (!salvage_) {
      say(operand_, std::strerror(ENOENT));
      return EXIT_UNREADABLE;
    }
    if (!salvage_->has_header()) {
      // A short file's end lies at its size.
      const uint64_t size = end_ ? end_->next_offset : 0;
      // A 40-byte file is told "only 40 bytes"; an input long enough for a header is told its type
      // word instead.
      say(input_, kind_ == InputKind::short_file
                      ? "only " + std::to_string(size) + " bytes, fewer than a packet header's 58: nothing to salvage"
                      : "packet type " + std::to_string(type_word_) + ", not 2: nothing to salvage");
      return EXIT_PROBLEMS;
    }
    // The only commit, reached once a packet header was salvaged. The summary waits for it, so
    // that messages are not called salvaged when the file could not be kept.
    if (!file_.commit()) {
      say(output_, std::string("cannot write: ") + std::strerror(file_.error()));
      return EXIT_WRITE_ERROR;
    }
    if (notes_->count() != 0) {
      std::fprintf(stderr, "vornex: %s: %" PRIu64 " of %" PRIu64 " messages salvaged\n",
                   platform::for_stderr(output_).c_str(), salvage_->messages_kept(), salvage_->messages_seen());
    }
    // After a read error the status is 5 although the new file was written.
    return read_error_ != 0 ? EXIT_UNREADABLE : 0;
  }

 private:
  // True from the first input's successful start until a failure; the handlers rely on it before
  // they dereference salvage_.
  bool active() const { return !status_ && salvage_.has_value(); }
  void fail(std::string_view name, const std::string& text, int status) {
    say(name, text);
    status_ = status;
  }

  const std::string& operand_;
  const std::string& output_;
  // Declared before out_, notes_ and salvage_: members are destroyed in reverse order, so the
  // salvage goes before the objects it refers to, and the file last of these.
  platform::NewFile file_;
  std::string input_;
  InputKind kind_ = InputKind::packet;
  uint16_t type_word_ = 0;
  std::optional<FileOutput> out_;
  std::optional<StderrNotes> notes_;
  std::optional<SalvageConsumer> salvage_;
  std::optional<PacketEndEvent> end_;
  int read_error_ = 0;
  std::optional<int> status_;
};

}  // namespace

// Needs at least one operand and an output name, both used without a check. The operand is copied
// into a string because SalvageRun keeps a reference to one.
int run_salvage(const CommandLine& line) {
  const std::string operand = line.operands.front();
  const std::string& output = *line.output;
  // Asked before the walk, so that a taken name is refused without reading any input.
  if (platform::name_taken(output)) {
    say(output, "exists; --salvage writes only a new file");
    return EXIT_WRITE_ERROR;
  }
  SalvageRun run(operand, output);
  WalkerInputs inputs;
  inputs.style = WalkerInputs::Style::paths;
  inputs.operands = line.operands.first(1);
  inputs.bundles = true;
  // A directory then comes back as a cannot_open problem with EISDIR, and its packets are not
  // searched for.
  inputs.directories = false;
  walk_inputs(inputs, run);
  return run.finish();
}

}  // namespace vornex
