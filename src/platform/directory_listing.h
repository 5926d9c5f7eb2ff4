// A directory's regular files, listed once: names packed in one block, in ascending byte order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vornex::platform {

// The directory stays open with its listing, so that each name is opened relative to it
// however long the joined path would be. Names that begin with "." are left out.
class DirectoryListing {
 public:
  // Null when the directory cannot be listed; `error` is then the errno of a failure other than
  // a directory that does not exist (which holds no names), 0 for that.
  static std::unique_ptr<DirectoryListing> list(const std::string& directory, int& error);
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  size_t size() const { return entries_.size(); }
  const char* name(size_t i) const { return names_.data() + entries_[i]; }
  int fd() const { return fd_; }

 private:
  DirectoryListing() = default;

  int fd_ = -1;
  // A hundred thousand names of a dozen bytes take 1.7 MB so: each name and its NUL in one
  // block, and where each begins, in name order.
  std::vector<char> names_;
  std::vector<uint32_t> entries_;
};

}  // namespace vornex::platform
