// Standard input copied into an unnamed temporary file, for a run that reads it more than once.
#pragma once

namespace vornex::platform {

// A descriptor of the copy, at its start; -1 with `error` set when it cannot be made. The file
// has no name and goes when the descriptor closes.
int spool_standard_input(int& error);

}  // namespace vornex::platform
