// The output of a run of the report: the console or the plain pair, chosen and given back.
#pragma once

#include <optional>

#include "packet/charset.h"

namespace vornex {

// Chooses the output pair for the run (decoding with `charset` when it is set); finish() gives
// the terminal back and says whether the report was written.
class ReportSession {
 public:
  explicit ReportSession(std::optional<vornex::Charset> charset);
  ReportSession(const ReportSession&) = delete;
  ReportSession& operator=(const ReportSession&) = delete;

  // Gives the terminal back and flushes the report, then writes the lines held while the
  // console was in use; false when writing the report failed, said in one line on standard error.
  bool finish();
};

}  // namespace vornex
