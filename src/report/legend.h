// The start-up legend screen: banner, keys, the colours of the report.
#pragma once

namespace vornex {

void show_legend();
void capture_legend();

}  // namespace vornex
