// Outside text made safe for a terminal on standard error or standard output.
#include "platform/stderr_text.h"

#include <unistd.h>

#include "platform/masked_stream.h"
#include "platform/terminal_environment.h"

namespace vornex::platform {

namespace {

std::string for_terminal(std::string_view text, bool terminal) {
  if (!terminal) return std::string(text);
  return masked(text, {locale_charset(), false});
}

}  // namespace

std::string for_stderr(std::string_view text) {
  static const bool terminal = ::isatty(STDERR_FILENO) != 0;
  return for_terminal(text, terminal);
}

std::string for_stdout(std::string_view text) {
  static const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  return for_terminal(text, terminal);
}

}  // namespace vornex::platform
