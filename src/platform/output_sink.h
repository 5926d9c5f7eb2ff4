// Standard output through one buffer: the views write many small pieces and one system call each
// would crawl.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vornex::platform {

// A byte sink with RapidJSON's output-stream methods (Put, Flush). The first failed write is
// kept; everything after it is dropped, so a full disk ends in one message, not many.
class OutputSink {
 public:
  using Ch = char;
  // Room for the longest piece a view makes in place (see reserve_in_place()), and no more: a
  // run's output that fills the buffer touches all of it, inside the run's memory bound.
  static constexpr size_t CAPACITY = 160 << 10;

  explicit OutputSink(int fd) : fd_(fd) {}
  ~OutputSink() = default;
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  void Put(char c) {
    if (used_ == CAPACITY) drain();
    buffer_[used_++] = c;
  }
  void write(std::string_view text) {
    // An empty view may hold no pointer at all, which memcpy must not be given.
    if (text.empty()) return;
    if (text.size() > CAPACITY - used_) {
      drain();
      if (text.size() > CAPACITY) return write_through(text);
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  // RapidJSON's writer calls this after every top-level value, once a line here: it waits for
  // the buffer to fill instead.
  void Flush() {}
  void flush() { drain(); }
  // Makes room for `count` bytes written by put_unsafe(). A string longer than the buffer is
  // still written whole: put_unsafe() drains a full buffer, at the cost of one compare a byte.
  void reserve(size_t count) {
    if (count > CAPACITY - used_) drain();
  }
  void put_unsafe(char c) { Put(c); }
  // Room for up to `count` bytes (at most CAPACITY) made in place; commit_in_place() then keeps
  // the `made` bytes written there.
  char* reserve_in_place(size_t count) {
    reserve(count);
    return buffer_ + used_;
  }
  void commit_in_place(size_t made) { used_ += made; }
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

// RapidJSON's writer reserves the room for a whole string and then writes it without a check per
// character; found by argument-dependent lookup, these take the place of its generic ones.
inline void PutReserve(OutputSink& sink, size_t count) { sink.reserve(count); }
inline void PutUnsafe(OutputSink& sink, char c) { sink.put_unsafe(c); }

}  // namespace vornex::platform
