// Writing a new file through a temporary file and a rename that never replaces.
#include "platform/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vornex::platform {

namespace {

constexpr size_t BUFFER_SIZE = 1 << 16;

// The part of `path` up to its last "/", with the "/"; empty for a name alone.
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A created file gets the mode a program's new files get, as with open(O_CREAT, 0666).
mode_t creation_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool NewFile::open() {
  std::string name = target_.substr(directory_of(target_).size());
  std::string pattern = directory_of(target_) + "." + name + ".vornex-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  fd_ = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  temporary_ = path.data();
  if (::fchmod(fd_, creation_mode()) != 0) error_ = errno;
  buffer_.reserve(BUFFER_SIZE);
  return error_ == 0;
}

void NewFile::write(std::string_view bytes) {
  if (error_ != 0) return;
  buffer_.append(bytes);
  if (buffer_.size() >= BUFFER_SIZE) flush();
}

void NewFile::flush() {
  const char* at = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0 && error_ == 0) {
    ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      break;
    }
    at += n;
    left -= static_cast<size_t>(n);
    flushed_ += static_cast<uint64_t>(n);
  }
  buffer_.clear();
}

void NewFile::cut_back(uint64_t offset) {
  if (error_ != 0 || offset >= size()) return;
  if (offset >= flushed_) {
    buffer_.resize(static_cast<size_t>(offset - flushed_));
    return;
  }
  buffer_.clear();
  if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    error_ = errno;
    return;
  }
  flushed_ = offset;
}

bool NewFile::commit() {
  flush();
  // No fsync: the rename keeps a partial file from ever bearing the name, which is the promise;
  // a thousand members written to a directory must not wait for the disk a thousand times.
  if (error_ == 0 && ::close(fd_) != 0) error_ = errno;
  fd_ = -1;
  if (error_ != 0) return false;
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system without the flag still has hard links, which never replace either.
    if (errno != EINVAL && errno != ENOSYS) {
      error_ = errno;
      return false;
    }
    if (::link(temporary_.c_str(), target_.c_str()) != 0) {
      error_ = errno;
      return false;
    }
    ::unlink(temporary_.c_str());
  }
  temporary_.clear();
  return true;
}

bool name_taken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace vornex::platform
