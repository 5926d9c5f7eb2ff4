// Standard output through one buffer: the views write many small pieces and one system call each
// would crawl.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace platform {

// A byte sink with RapidJSON's output-stream methods (Put, Flush). The first failed write is
// kept; everything after it is dropped, so a full disk ends in one message, not many.
class OutputSink {
 public:
  using Ch = char;
  static constexpr size_t CAPACITY = 1 << 16;

  explicit OutputSink(int fd) : fd_(fd) {}
  ~OutputSink() = default;
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  void Put(char c) {
    if (used_ == CAPACITY) drain();
    buffer_[used_++] = c;
  }
  void write(std::string_view text) {
    if (text.size() > CAPACITY - used_) {
      drain();
      if (text.size() > CAPACITY) return write_through(text);
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void Flush() { drain(); }
  // The errno value of the first failed write, 0 when every write went through.
  int error() const { return error_; }

 private:
  void drain();
  void write_through(std::string_view text);

  int fd_;
  int error_ = 0;
  size_t used_ = 0;
  char buffer_[CAPACITY];
};

}  // namespace platform
