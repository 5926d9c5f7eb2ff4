// The run of --json and --check: the view for the mode beside the lines about unreadable inputs.
#include "driver/view_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "check/check_consumer.h"
#include "inputs/input_walker.h"
#include "json/json_consumer.h"
#include "json/message_records.h"
#include "packet/consumer_tee.h"
#include "platform/output_sink.h"
#include "problems/input_failures.h"

namespace vornex {

// Builds one of three views over standard output, walks the operands into it with the failure
// lines beside it, and turns the result into a status. The views and the failures share the one
// sink, which must outlive them.
int run_view(const CommandLine& line) {
  auto sink = std::make_unique<platform::OutputSink>(STDOUT_FILENO);
  std::unique_ptr<vornex::JsonView> json;
  std::unique_ptr<vornex::CheckView> check;
  vornex::PacketConsumer* view = nullptr;
  std::unique_ptr<vornex::RecordsView> records;
  // Tested before the mode, since records are a form of the JSON output; whatever is neither falls
  // to the check view.
  if (line.json_records) {
    records = std::make_unique<vornex::RecordsView>(*sink, line.charset.value_or(vornex::Charset::cp437));
    view = &records->consumer();
  } else if (line.mode == RunMode::json) {
    json = std::make_unique<vornex::JsonView>(*sink, line.charset.value_or(vornex::Charset::cp437), line.raw);
    view = &json->consumer();
  } else {
    check = std::make_unique<vornex::CheckView>(*sink, line.warnings);
    view = &check->consumer();
  }
  vornex::InputFailures failures(*sink, records != nullptr);
  vornex::ConsumerTee consumer(*view, failures);
  vornex::WalkerInputs inputs;
  inputs.style = vornex::WalkerInputs::Style::paths;
  inputs.operands = line.operands;
  inputs.bundles = true;
  // The records view leaves `json` null, so --raw has no effect on the walk there.
  inputs.foreign_bytes = json != nullptr && line.raw;
  vornex::walk_inputs(inputs, consumer);
  sink->flush();
  // The statuses are ranked: a failed write (1) hides unreadable inputs (5), and those hide the
  // errors --check counted (4).
  if (sink->error() != 0) {
    std::fprintf(stderr, "vornex: error writing standard output: %s\n", std::strerror(sink->error()));
    return EXIT_WRITE_ERROR;
  }
  if (failures.any()) return EXIT_UNREADABLE;
  if (check && check->errors() != 0) return EXIT_PROBLEMS;
  return 0;
}

}  // namespace vornex
