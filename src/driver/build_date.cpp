// The build's date and time; the compiler takes them from SOURCE_DATE_EPOCH when it is set.
#include "driver/build_date.h"

const char* build_date_text() {
  static char text[] = __DATE__ "  " __TIME__;
  // __DATE__ pads a one-digit day with a blank.
  if (text[4] == ' ') text[4] = '0';
  return text;
}
