// Matching names against patterns, as the search always has.
#include "inputs/name_pattern.h"

#include "packet/ascii.h"

namespace vornex {

namespace {

char fold(char c) { return static_cast<char>(ascii_upper(static_cast<unsigned char>(c))); }

}  // namespace

bool name_matches(const char* pattern, const char* name) {
  // Iterative with one backtrack point: linear in practice, no recursion on hostile patterns.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern != 0 && (*pattern == '?' || fold(*pattern) == fold(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

std::string_view directory_part(std::string_view pattern) {
  size_t cut = pattern.rfind('/');
  if (cut == std::string_view::npos) cut = pattern.rfind(':');
  return cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
}

}  // namespace vornex
