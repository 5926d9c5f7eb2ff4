// Wildcard search for regular files, one match at a time in ascending name order.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The listed directory stays open with the matches, so that each one is opened relative to it
// however long the joined path would be.
struct FileSearch {
  std::vector<std::string> names;
  size_t next = 0;
  DIR* directory = nullptr;

  FileSearch() = default;
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;
  ~FileSearch();
};

// Null when nothing matches or the directory cannot be listed; otherwise `found_name` holds
// the first match, without its directory. `listing_error` is the errno of a listing that
// failed for a reason other than a directory that does not exist, 0 otherwise.
std::unique_ptr<FileSearch> find_first(const char* pattern, std::string& found_name, int& listing_error);
// False when the search has run out.
bool find_next(FileSearch& search, std::string& found_name);
void find_close(std::unique_ptr<FileSearch>& search);
// The listed directory, for opening a name the search found relative to it.
int directory_fd(const FileSearch& search);

// The regular files of `directory` ("" for the current one) that match any of `patterns`,
// listed once: those of the first pattern in name order, then those of the next that no
// earlier pattern took, and so on. `listing_error` as for find_first().
std::vector<std::string> find_all(const std::string& directory, const std::vector<std::string>& patterns,
                                  int& listing_error);

// The directory part of a pattern: up to its last "/", or else its last ":"; empty if neither.
std::string directory_part(const std::string& pattern);

// "*" matches any run, "?" one character, letters ignore case, the rest is literal.
bool name_matches(const char* pattern, const char* name);

}  // namespace platform
