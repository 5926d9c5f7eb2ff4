// The report's run: the output pair chosen, then the classic patterns walked into the report.
#include "driver/driver.h"

#include <cstdlib>

#include "console/console_state.h"
#include "console/output_selection.h"
#include "inputs/input_walker.h"
#include "product/product_lookup.h"
#include "report/classic_report.h"

int run(const CommandLine& line) {
  // Registered before the console's own exit handler, so it runs after the terminal is back.
  std::atexit(print_deferred_listing_failures);
  if (line.charset) {
    static const vornex::CharsetTables tables;
    console_state.charsets = &tables;
    console_state.charset_fallback = *line.charset;
  }
  select_output();
  return run_report(line);
}

int run_report(const CommandLine& line) {
  ProductList products;
  ClassicReport report(products, {line.nonstop, line.bundles});
  vornex::WalkerInputs inputs;
  inputs.style = vornex::WalkerInputs::Style::classic;
  inputs.operands = line.operands;
  inputs.bundles = line.bundles;
  vornex::walk_inputs(inputs, report);
  return report.ended() ? EXIT_KEY_STATUS : 0;
}
