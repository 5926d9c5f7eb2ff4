// The console device on a real terminal: standard output for the picture, /dev/tty for keys.
#pragma once

#include <memory>

#include "platform/console_device.h"
#include "platform/screen_painter.h"

namespace vornex::platform {

// Null unless standard output is a terminal that takes the console's sequences (its terminfo entry says so)
// and the controlling terminal opens for keys. Without colour when NO_COLOR asks for none.
std::unique_ptr<ConsoleDevice> open_terminal_console();

// The same on given descriptors: the picture goes to `display_fd` (left open), keys come from
// the terminal `key_fd` (owned by the device from now on). Null when `key_fd` is no terminal
// or another terminal device is open.
std::unique_ptr<ConsoleDevice> open_terminal_console(int display_fd, int key_fd, bool utf8,
                                                     ColourMode mode = ColourMode::colour);

}  // namespace vornex::platform
