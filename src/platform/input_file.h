// Inputs: what a named path is, and opening files and standard input.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace vornex::platform {

enum class PathKind { regular, directory, other, missing };

// What `path` names, following links; `missing` with `error` set when it cannot be looked at.
PathKind path_kind(const char* path, int& error);

// An open input with what identifies it, so a file named twice is read once.
struct InputFile {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;  // names the file has
  bool regular = false;
  uint64_t size = 0;  // for a regular file
  // False for a file opened as a listing found it (open_listed): its size, device, inode and
  // links were not looked at.
  bool identified = true;
};

// Opens a file for reading without blocking on a FIFO; standard input for "-". The errno
// value on failure.
std::optional<InputFile> open_input(const char* path, int& error);
// The same for `name` relative to the directory `dir_fd`; standard input for a null name.
std::optional<InputFile> open_input_at(int dir_fd, const char* name, int& error);
// `name` relative to `dir_fd`, which a listing of that directory found to be a regular file,
// opened without a look at it: one system call fewer a file for a walk that needs neither the
// file's size nor its identity.
std::optional<InputFile> open_listed(int dir_fd, const char* name, int& error);
// The device and inode of an open descriptor, so a file found twice is read once; false when
// fstat() fails.
bool file_identity(int fd, dev_t& device, ino_t& inode);
// Closes it unless it is standard input.
void close_input(InputFile& input);

}  // namespace vornex::platform
