// Fixed texts the end-to-end driver tests compare against.
#pragma once

#include <string>

namespace vornex {

// The start-up lines on standard error when standard output is not a terminal.
inline const std::string DEFAULT_STARTUP =
    "\n Using filespecs *.PKT and *.?U? and P.*.*.*.*.*\r\n(You can also pass a filespec on the command line.)\n";
inline std::string pattern_startup(const std::string& pattern) { return "\n Using command line filespec " + pattern + "\n"; }

inline const std::string NOTHING_FOUND = "\r\nNo packets were found.\n";
inline const std::string WRITE_ERROR_PREFIX = "vornex: error writing standard output: ";

}  // namespace vornex
