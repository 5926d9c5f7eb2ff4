// When this program was built, as the banner shows it.
#pragma once

namespace vornex {

// "Jul 02 1992  22:12:02": day zero-padded, two blanks before the time.
const char* build_date_text();

}  // namespace vornex
