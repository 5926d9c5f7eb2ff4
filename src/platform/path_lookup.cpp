// Finding a file along PATH and reading it whole.
#include "platform/path_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/regular_file.h"

namespace vornex::platform {

// Tries each non-empty PATH entry in turn and returns the first candidate that stat finds,
// whatever its type or permissions; the separate reader takes regular files only and collects
// their blocks until end of file.
std::optional<std::string> find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string(name);
  std::string entries(path);
  size_t start = 0;
  while (start <= entries.size()) {
    size_t stop = entries.find(':', start);
    if (stop == std::string::npos) stop = entries.size();
    // For "/bin" stop is 4 and start becomes 5, past the size, which ends the loop.
    if (stop > start) {
      std::string candidate = entries.substr(start, stop - start);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0) return candidate;
    }
    start = stop + 1;
  }
  return std::nullopt;
}

bool read_regular_file(const std::string& path, std::string& contents) {
  RegularFile file(path.c_str());
  if (!file.is_open()) return false;
  // A failed open leaves the caller's string untouched; a failed read leaves the part read so far.
  contents.clear();
  char block[4096];
  for (;;) {
    ssize_t n = ::read(file.fd(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    contents.append(block, static_cast<size_t>(n));
  }
}

}  // namespace vornex::platform
