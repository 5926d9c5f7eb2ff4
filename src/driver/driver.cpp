// The report's run: its output chosen, the classic patterns walked into it, the status.
#include "driver/driver.h"

#include "inputs/input_walker.h"
#include "product/product_lookup.h"
#include "report/classic_report.h"
#include "report/report_session.h"

namespace vornex {

int run(const CommandLine& line) {
  ReportSession session(line.charset);
  int status = run_report(line);
  return session.finish() ? status : EXIT_WRITE_ERROR;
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

}  // namespace vornex
