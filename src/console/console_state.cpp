// The one global output state.
#include "console/console_state.h"

namespace vornex {

ConsoleState console_state;

}  // namespace vornex
