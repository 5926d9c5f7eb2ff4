// Wildcard search for regular files, one match at a time in ascending name order.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FileSearch {
  std::vector<std::string> names;
  size_t next = 0;
};

// Null when nothing matches or the directory cannot be listed; otherwise `found_name` holds
// the first match, without its directory.
std::unique_ptr<FileSearch> find_first(const char* pattern, std::string& found_name);
// False when the search has run out.
bool find_next(FileSearch& search, std::string& found_name);
void find_close(std::unique_ptr<FileSearch>& search);

// The directory part of a pattern: up to its last "/", or else its last ":"; empty if neither.
std::string directory_part(const std::string& pattern);

// "*" matches any run, "?" one character, letters ignore case, the rest is literal.
bool name_matches(const char* pattern, const char* name);

}  // namespace platform
