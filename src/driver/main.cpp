// Program entry: the options answered at once, otherwise the run.
#include <optional>

#include "driver/command_line.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  std::optional<vornex::Charset> charset;
  if (std::optional<int> status = take_charset_option(argc, argv, charset)) return *status;
  if (std::optional<int> status = handle_command_line(argc, argv)) return *status;
  return run(argc, argv, charset);
}
