// The names of a packed message's sixteen attribute bits, bit 0 first.
#pragma once

namespace vornex {

inline constexpr const char* ATTRIBUTE_NAMES[16] = {
    "MSGPRIVATE", "MSGCRASH", "MSGREAD", "MSGSENT", "MSGFILE",  "MSGFWD", "MSGORPHAN", "MSGKILL",
    "MSGLOCAL",   "MSGXX1",   "MSGXX2",  "MSGFRQ",  "MSGRRQ",   "MSGCPT", "MSGARQ",    "MSGURQ",
};

}  // namespace vornex
