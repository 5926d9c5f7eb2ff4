// Text from outside the program (the command line, names in archives) as a terminal may show it.
#pragma once

#include <string>
#include <string_view>

namespace vornex::platform {

// On a terminal every control in `text` shows as '?', line ends and tabs included, so that a
// file name cannot retitle or recolour the terminal; to a file or a pipe it goes as it is.
std::string for_stderr(std::string_view text);
// The same for standard output.
std::string for_stdout(std::string_view text);

}  // namespace vornex::platform
