// Program entry: the options answered at once, otherwise the run.
#include <variant>

#include "driver/command_line.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  std::variant<int, CommandLine> parsed = parse_command_line(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  return run(std::get<CommandLine>(parsed));
}
