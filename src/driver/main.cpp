// Program entry: the options answered at once, otherwise the run of the chosen mode.
#include <variant>

#include "driver/build_run.h"
#include "driver/command_line.h"
#include "driver/diff_mode.h"
#include "driver/driver.h"
#include "driver/salvage_run.h"
#include "driver/view_run.h"

namespace vornex {
namespace {

int run_mode(int argc, char** argv) {
  std::variant<int, CommandLine> parsed = parse_command_line(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const CommandLine& line = std::get<CommandLine>(parsed);
  if (line.mode == RunMode::salvage) return run_salvage(line);
  if (line.mode == RunMode::build) return run_build(line);
  if (line.mode == RunMode::diff) return run_diff_mode(line);
  if (line.mode != RunMode::report) return run_view(line);
  return run(line);
}

}  // namespace
}  // namespace vornex

int main(int argc, char** argv) { return vornex::run_mode(argc, argv); }
