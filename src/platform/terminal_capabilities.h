// Whether a terminal takes the console's control sequences, judged by its terminfo entry.
#pragma once

namespace vornex::platform {

// True when the terminfo entry of `term` (null: TERM) is found and its cursor address, clear,
// foreground colour and attribute reset are the sequences the console sends. No entry, no
// TERM or another dialect (vt52, dumb, a terminal without colour): false, and the terminal
// gets the plain report.
bool terminal_takes_console_sequences(const char* term = nullptr);

}  // namespace vornex::platform
