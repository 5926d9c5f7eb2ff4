// Opening the views' inputs: files as named, standard input for "-".
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vornex::platform {

// Turns a path, or a name relative to a directory, into an open descriptor; identity and size come
// from fstat() on that descriptor, so they describe the file actually opened. open_input() only
// chooses the name for open_input_at(), while open_listed() skips fstat() and marks its result
// unidentified. Failures put errno in `error`, which success leaves untouched. InputFile has no
// destructor, so the descriptor stays open until close_input().
PathKind path_kind(const char* path, int& error) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    error = errno;
    return PathKind::missing;
  }
  if (S_ISREG(st.st_mode)) return PathKind::regular;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

std::optional<InputFile> open_input(const char* path, int& error) {
  if (std::strcmp(path, "-") == 0) return open_input_at(AT_FDCWD, nullptr, error);
  return open_input_at(AT_FDCWD, path, error);
}

std::optional<InputFile> open_input_at(int dir_fd, const char* name, int& error) {
  InputFile input;
  bool standard_input = name == nullptr;
  // Without O_NOCTTY, opening a terminal device could make it the process's controlling terminal.
  input.fd = standard_input ? STDIN_FILENO : ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (input.fd < 0) {
    error = errno;
    return std::nullopt;
  }
  struct stat st;
  if (::fstat(input.fd, &st) != 0) {
    // Saved before close_input(), whose close() may overwrite errno.
    error = errno;
    close_input(input);
    return std::nullopt;
  }
  if (!standard_input) {
    // A read-only open of a directory succeeds, so it is refused here instead of at the first
    // read.
    if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
      close_input(input);
      return std::nullopt;
    }
    // The reads that follow wait for data like any other read; a regular file's reads ignore
    // O_NONBLOCK, and it is left for them.
    if (!S_ISREG(st.st_mode)) ::fcntl(input.fd, F_SETFL, ::fcntl(input.fd, F_GETFL) & ~O_NONBLOCK);
  }
  input.device = st.st_dev;
  input.inode = st.st_ino;
  input.links = st.st_nlink;
  input.regular = S_ISREG(st.st_mode);
  input.size = input.regular ? static_cast<uint64_t>(st.st_size) : 0;
  return input;
}

std::optional<InputFile> open_listed(int dir_fd, const char* name, int& error) {
  InputFile input;
  input.fd = ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (input.fd < 0) {
    error = errno;
    return std::nullopt;
  }
  input.regular = true;
  input.identified = false;
  return input;
}

bool file_identity(int fd, dev_t& device, ino_t& inode) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

void close_input(InputFile& input) {
  // Descriptor 0 stays open, and -1 is skipped too, so a second call does nothing.
  if (input.fd > STDIN_FILENO) ::close(input.fd);
  input.fd = -1;
}

}  // namespace vornex::platform
