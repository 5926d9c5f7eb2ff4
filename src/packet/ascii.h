// ASCII case folding: only a to z change, whatever the locale.
#pragma once

namespace vornex {

constexpr int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace vornex
