// Each operand walked by the input walker as one path, which must give one packet.
#include "driver/diff_mode.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "diff/diff_run.h"
#include "driver/view_run.h"
#include "inputs/input_walker.h"
#include "packet/consumer_tee.h"
#include "platform/output_sink.h"
#include "platform/spooled_input.h"
#include "platform/stderr_text.h"
#include "problems/input_failures.h"

namespace vornex {

namespace {

// The events of the operand's first packet for the comparison; the inputs counted.
class OnePacket final : public vornex::PacketConsumer {
 public:
  explicit OnePacket(vornex::PacketConsumer& into) : into_(into) {}
  uint64_t inputs() const { return inputs_; }

  // The walker sends this before the packet's own events, and also for an input that proves too
  // short or of another type, so inputs_ is already 1 while the first input's events arrive.
  void on_input_begin(const vornex::InputBeginEvent&) override { ++inputs_; }
  // More than one, not one: the walk must go on past the first packet, or a second would never be
  // noticed and the operand would pass as a single packet.
  bool stopped() const override { return inputs_ > 1; }
  vornex::Verdict on_header(const vornex::HeaderEvent& e) override { return pass(&PacketConsumer::on_header, e); }
  vornex::Verdict on_message_start(const vornex::MessageStartEvent& e) override {
    return pass(&PacketConsumer::on_message_start, e);
  }
  vornex::Verdict on_message_header(const vornex::MessageHeaderEvent& e) override {
    return pass(&PacketConsumer::on_message_header, e);
  }
  vornex::Verdict on_string(const vornex::StringFieldEvent& e) override { return pass(&PacketConsumer::on_string, e); }
  vornex::Verdict on_text(const vornex::TextChunkEvent& e) override { return pass(&PacketConsumer::on_text, e); }
  vornex::Verdict on_resync(const vornex::ResyncEvent& e) override { return pass(&PacketConsumer::on_resync, e); }
  void on_trailer(const vornex::TrailerEvent& e) override {
    // This event returns no verdict, so a second packet's trailer cannot end the walk here and is
    // only dropped.
    if (inputs_ == 1) into_.on_trailer(e);
  }
  void on_end(const vornex::PacketEndEvent& e) override {
    if (inputs_ == 1) into_.on_end(e);
  }

 private:
  // The member pointer selects which handler of into_ gets the event. Its verdict goes back
  // unchanged, so the comparison can itself end the walk.
  template <typename Event>
  vornex::Verdict pass(vornex::Verdict (PacketConsumer::*method)(const Event&), const Event& e) {
    // A second packet is not compared: the walk is ended as soon as it begins.
    return inputs_ == 1 ? (into_.*method)(e) : vornex::Verdict::end_run;
  }

  vornex::PacketConsumer& into_;
  uint64_t inputs_ = 0;
};

}  // namespace

// Needs two operands, which are indexed without a check. run_diff gets the walk as a callback and
// calls it for an operand; the walk answers false when that operand did not give exactly one
// packet.
int run_diff_mode(const CommandLine& line) {
  auto sink = std::make_unique<platform::OutputSink>(STDOUT_FILENO);
  vornex::DiffOptions options;
  vornex::parse_diff_ignore(line.ignore.value_or(""), options.ignore);
  options.json = line.json_output;
  options.charset = line.charset.value_or(vornex::Charset::cp437);

  // Standard input is copied once, so that both walks read it.
  int spooled = -1;
  // Turns "-" into a path the walker can open: a spooled descriptor 5 becomes "/dev/fd/5". The
  // descriptor is kept outside the lambda, so a second "-" reuses the copy. An empty result means
  // the spooling failed, with the reason in `why`.
  auto path_of = [&](const std::string& operand, std::string& why) -> std::string {
    if (operand != "-") return operand;
    int error = 0;
    if (spooled < 0) spooled = platform::spool_standard_input(error);
    if (spooled < 0) why = std::strerror(error);
    return spooled < 0 ? "" : "/dev/fd/" + std::to_string(spooled);
  };
  vornex::PacketWalk walk = [&](const std::string& operand, vornex::PacketConsumer& consumer, std::string& why) {
    std::string path = path_of(operand, why);
    if (path.empty()) return false;
    vornex::InputFailures failures(*sink);
    OnePacket one(consumer);
    vornex::ConsumerTee both(failures, one);
    vornex::WalkerInputs inputs;
    inputs.style = vornex::WalkerInputs::Style::paths;
    const char* const operands[] = {path.c_str()};
    inputs.operands = operands;
    // With bundles read, a mail bundle holding a single packet serves as an operand too; one
    // holding two is refused by the count below.
    inputs.bundles = true;
    vornex::walk_inputs(inputs, both);
    // Tested before the count, since a file that cannot be opened also gives no input and would
    // otherwise be said to hold no packet. `why` is not set here, and an empty `why` prints no
    // line at the end.
    if (failures.any()) return false;
    if (one.inputs() != 1) {
      why = one.inputs() == 0 ? "holds no packet" : "names more than one packet";
      return false;
    }
    return true;
  };

  std::string why;
  vornex::DiffOutcome outcome = vornex::run_diff(line.operands[0], line.operands[1], options, walk, *sink, why);
  // Closed only after run_diff returns, because the /dev/fd path is opened anew by each walk of
  // "-".
  if (spooled >= 0) close(spooled);
  sink->flush();
  // Looked at after the flush, so that an error in the last bytes counts, and before the outcome:
  // a listing cut short gives 6 even where the packets were found to differ.
  if (sink->error() != 0) {
    std::fprintf(stderr, "vornex: error writing standard output: %s\n", std::strerror(sink->error()));
    return EXIT_DIFF_WRITE_ERROR;
  }
  if (outcome == vornex::DiffOutcome::unreadable) {
    if (!why.empty()) std::fprintf(stderr, "vornex: %s\n", platform::for_stderr(why).c_str());
    return EXIT_UNREADABLE;
  }
  return outcome == vornex::DiffOutcome::differ ? EXIT_DIFF_DIFFER : 0;
}

}  // namespace vornex
