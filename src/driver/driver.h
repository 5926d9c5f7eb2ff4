// The run's outline: output selection, legend, command line, file specifications, summary.
#pragma once

#include <optional>

#include "packet/charset.h"

// The status after the exit key X.
inline constexpr int EXIT_KEY_STATUS = 3;

// The whole run; returns its exit status: 0 at the normal end, 3 after the exit key. With
// `charset` (--charset) strings and text are decoded, that charset the fallback.
int run(int argc, char** argv, std::optional<vornex::Charset> charset = std::nullopt);
// The run once the output pair is chosen: legend, specifications, summary.
int run_report(int argc, char** argv);
