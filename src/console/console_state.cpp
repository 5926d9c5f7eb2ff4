// The one global output state.
#include "console/console_state.h"

ConsoleState console_state;
