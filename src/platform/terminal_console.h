// The console device on a real terminal: standard output for the picture, /dev/tty for keys.
#pragma once

#include <memory>

#include "platform/console_device.h"

namespace platform {

// Null unless standard output is a terminal and the controlling terminal opens for keys.
std::unique_ptr<ConsoleDevice> open_terminal_console();

}  // namespace platform
