// The build's date and time, written by the build into build_date.inc.
#include "report/build_date.h"

#include "build_date.inc"

namespace vornex {

const char* build_date_text() { return VORNEX_BUILD_DATE; }

}  // namespace vornex
