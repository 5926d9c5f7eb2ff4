// A new file written through a temporary file beside it, put in place only whole and never over
// a file that exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex::platform {

// Bytes go to a temporary file in the target's directory; commit() gives it the target's name
// unless a file of that name exists by then. A NewFile destroyed uncommitted removes its
// temporary file, so nothing partial is ever left under the target's name.
class NewFile {
 public:
  explicit NewFile(std::string target) : target_(std::move(target)) {}
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the temporary file; false with an errno value in error() when it cannot.
  bool open();
  // Buffered; the first failure is kept in error() and everything after it dropped.
  void write(std::string_view bytes);
  // The bytes written so far.
  uint64_t size() const { return flushed_ + buffer_.size(); }
  // Drops everything written from `offset` on.
  void cut_back(uint64_t offset);
  // Flushes, closes and renames; false with error() set (EEXIST when the target appeared).
  bool commit();
  int error() const { return error_; }

 private:
  void flush();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  int error_ = 0;
  uint64_t flushed_ = 0;
  std::string buffer_;
};

// Whether anything has the name `path`, a link to nothing included: a new file is not made there.
bool name_taken(const std::string& path);

}  // namespace vornex::platform
