// Command-line text made safe for a terminal on standard error.
#include "platform/stderr_text.h"

#include <unistd.h>

#include "platform/masked_stream.h"
#include "platform/terminal_environment.h"

namespace platform {

std::string for_stderr(std::string_view text) {
  static const bool terminal = ::isatty(STDERR_FILENO) != 0;
  if (!terminal) return std::string(text);
  static const bool utf8 = locale_is_utf8();
  return masked(text, {utf8, false});
}

}  // namespace platform
