// File name patterns: "*" and "?", letters in either case, and the directory part of a pattern.
#pragma once

#include <string_view>

namespace vornex {

// "*" matches any run, "?" one character, letters ignore case, the rest is literal.
bool name_matches(const char* pattern, const char* name);

// A pattern without "*" or "?", which matches the names equal to it ignoring case.
bool is_literal(const char* pattern);
// Names ordered ignoring case, as a literal pattern compares them: negative, 0 or positive.
int compare_ignoring_case(const char* a, const char* b);

// The directory part of a pattern: up to its last "/", or else its last ":"; empty if neither.
std::string_view directory_part(std::string_view pattern);

}  // namespace vornex
