// Wildcard search for regular files.
#include "platform/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "packet/ascii.h"

namespace platform {

namespace {

// Finds regular files whose names match wildcards, ignoring ASCII case and skipping names that
// begin with a dot. find_first() reads and sorts the whole directory before returning the first
// name, and find_next() then walks that stored list. The directory stream stays open with the
// search, so directory_fd() can serve until it is closed. find_all() tests several patterns in a
// single pass instead.
char fold(char c) { return static_cast<char>(vornex::ascii_upper(static_cast<unsigned char>(c))); }

// The entry's type where the filesystem gives it, a stat where it does not or for a symbolic link.
bool is_regular(const FileSearch& search, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
  struct stat st;
  // Flags of 0 follow links: a link to a regular file counts, while a dangling one fails the stat
  // and is left out.
  return ::fstatat(::dirfd(search.directory), entry.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool name_matches(const char* pattern, const char* name) {
  // Iterative with one backtrack point: linear in practice, no recursion on hostile patterns.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    if (*pattern == '*') {
      // Remembers the latest star, which first matches nothing. On a mismatch it takes one more
      // byte: "*.pkt" against "a.b.pkt" fails at 'a', then at 'b' after the first dot, and
      // succeeds from the second dot.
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
  // Pattern left over means the name was too short, as with "a?" against "a".
  return *pattern == 0;
}

std::string directory_part(const std::string& pattern) {
  size_t cut = pattern.rfind('/');
  if (cut == std::string::npos) cut = pattern.rfind(':');
  return cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
}

// find_all() relies on this to close its local search on every return path.
FileSearch::~FileSearch() {
  if (directory != nullptr) ::closedir(directory);
}

std::unique_ptr<FileSearch> find_first(const char* pattern, std::string& found_name, int& listing_error) {
  listing_error = 0;
  std::string dir = directory_part(pattern);
  std::string name_pattern = std::string(pattern).substr(dir.size());
  auto search = std::make_unique<FileSearch>();
  search->directory = ::opendir(dir.empty() ? "." : dir.c_str());
  if (search->directory == nullptr) {
    // A directory that is not there holds no matches; any other failure is worth saying.
    if (errno != ENOENT && errno != ENOTDIR) listing_error = errno;
    return nullptr;
  }
  errno = 0;
  while (dirent* entry = ::readdir(search->directory)) {
    if (entry->d_name[0] != '.' && name_matches(name_pattern.c_str(), entry->d_name) &&
        is_regular(*search, *entry)) {
      search->names.emplace_back(entry->d_name);
    }
    // readdir() returns null both at the end and on failure, and only errno tells them apart, so
    // what the stat left there must be cleared.
    errno = 0;
  }
  // A failed read still returns the matches gathered so far, whereas find_all() discards them.
  if (errno != 0) listing_error = errno;
  if (search->names.empty()) return nullptr;
  std::sort(search->names.begin(), search->names.end());
  found_name = search->names[search->next++];
  return search;
}

std::vector<std::string> find_all(const std::string& directory, const std::vector<std::string>& patterns,
                                  int& listing_error) {
  listing_error = 0;
  FileSearch search;
  search.directory = ::opendir(directory.empty() ? "." : directory.c_str());
  if (search.directory == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR) listing_error = errno;
    return {};
  }
  // Each name with the first pattern it matches, sorted by pattern and then name.
  std::vector<std::pair<size_t, std::string>> found;
  errno = 0;
  while (dirent* entry = ::readdir(search.directory)) {
    if (entry->d_name[0] != '.') {
      size_t first = 0;
      while (first < patterns.size() && !name_matches(patterns[first].c_str(), entry->d_name)) ++first;
      // The pattern is tested first, so a stat is spent only on names that match.
      if (first < patterns.size() && is_regular(search, *entry)) found.emplace_back(first, entry->d_name);
    }
    errno = 0;
  }
  if (errno != 0) {
    listing_error = errno;
    return {};
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [pattern, name] : found) names.push_back(std::move(name));
  return names;
}

bool find_next(FileSearch& search, std::string& found_name) {
  // At the end found_name keeps its previous value.
  if (search.next >= search.names.size()) return false;
  found_name = search.names[search.next++];
  return true;
}

void find_close(std::unique_ptr<FileSearch>& search) { search.reset(); }

// The descriptor belongs to the stream: callers must not close it or use it after find_close().
int directory_fd(const FileSearch& search) { return ::dirfd(search.directory); }

}  // namespace platform

