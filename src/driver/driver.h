// The run's outline: output selection, legend, command line, file specifications, summary.
#pragma once

#include <cstdint>

#include "driver/command_line.h"

extern uint16_t packets_found;

// The whole run; returns the exit status of a normal end.
int run(const CommandLine& line);
// The run once the output pair is chosen: legend, specifications, summary.
int run_report(const CommandLine& line);
