// Program entry: the options answered at once, otherwise the run.
#include <optional>

#include "driver/command_line.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  if (std::optional<int> status = handle_command_line(argc, argv)) return *status;
  return run(argc, argv);
}
