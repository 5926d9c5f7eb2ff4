// Finding a file along PATH, and reading a small regular file whole.
#pragma once

#include <optional>
#include <string>

namespace vornex::platform {

// `name` in the first directory of PATH (split at ":", empty entries skipped) where it exists;
// `name` itself, in the current directory, when PATH is not set.
std::optional<std::string> find_on_path(const char* name);

// The bytes of a regular file; false for anything else, or when it cannot be opened or read.
bool read_regular_file(const std::string& path, std::string& contents);

}  // namespace vornex::platform
