// A directory's regular files, listed once: names packed in one block, in ascending byte order.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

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
  const char* name(size_t i) const { return names_.data() + entries_[i].name; }
  // The file's inode as the listing gives it (a link's target's), for telling a file read before.
  ino_t inode(size_t i) const { return entries_[i].inode; }
  dev_t device() const { return device_; }
  int fd() const { return fd_; }

 private:
  DirectoryListing() = default;

  // Packed: a hundred thousand names take a third less room.
  struct __attribute__((packed)) Entry {
    ino_t inode;
    uint32_t name;  // offset in names_
  };
  int fd_ = -1;
  dev_t device_ = 0;
  std::vector<char> names_;  // each name and its NUL
  std::vector<Entry> entries_;
};

}  // namespace platform
