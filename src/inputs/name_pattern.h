// File name patterns: "*" and "?", letters in either case, and the directory part of a pattern.
#pragma once

#include <string_view>

namespace vornex {

// "*" matches any run, "?" one character, letters ignore case, the rest is literal.
bool name_matches(const char* pattern, const char* name);

// The directory part of a pattern: up to its last "/", or else its last ":"; empty if neither.
std::string_view directory_part(std::string_view pattern);

}  // namespace vornex
