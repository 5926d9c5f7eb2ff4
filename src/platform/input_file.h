// Inputs of the views: what a named path is, and files and standard input as byte sources.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "packet/byte_reader.h"

namespace platform {

enum class PathKind { regular, directory, other, missing };

// What `path` names, following links; `missing` with `error` set when it cannot be looked at.
PathKind path_kind(const char* path, int& error);

// An open input with what identifies it, so a file named twice is read once.
struct InputFile {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;
  uint64_t size = 0;  // for a regular file
};

// Opens a file for reading without blocking on a FIFO; standard input for "-". The errno
// value on failure.
std::optional<InputFile> open_input(const char* path, int& error);
// Closes it unless it is standard input.
void close_input(InputFile& input);

// A file descriptor as the decoder's byte source; reads retry after a signal.
class FileSource final : public vornex::ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  long read(uint8_t* into, size_t size) override;
  int error() const override { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace platform
