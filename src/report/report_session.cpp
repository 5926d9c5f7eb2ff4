// Choosing the report's output pair for a run, and giving the terminal back at its end.
#include "report/report_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console_state.h"
#include "console/output_selection.h"
#include "report/classic_report.h"

namespace vornex {

ReportSession::ReportSession(std::optional<vornex::Charset> charset) {
  // Registered before the console's own exit handler, so that on an exit from elsewhere it
  // runs after the terminal is back.
  std::atexit(print_deferred_listing_failures);
  if (charset) {
    static const vornex::CharsetTables tables;
    console_state.charsets = &tables;
    console_state.charset_fallback = *charset;
  }
  select_output();
}

bool ReportSession::finish() {
  int error = finish_output();
  print_deferred_listing_failures();
  if (error == 0) return true;
  std::fprintf(stderr, "vornex: error writing standard output: %s\n", std::strerror(error));
  return false;
}

}  // namespace vornex
