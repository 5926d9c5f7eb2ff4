// The console device on a real terminal.
#include "platform/terminal_console.h"

namespace platform {

std::unique_ptr<ConsoleDevice> open_terminal_console() { return nullptr; }

}  // namespace platform
