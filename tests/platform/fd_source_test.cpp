// The file-descriptor source: a pipe read through the decoder's reader, a file's end known by its
// size, and a failing read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "packet/packet_decoder.h"
#include "packet_builder.h"
#include "platform/fd_source.h"

namespace vornex {

namespace {

TEST(FdSource, APipeServesAsWellAsAFile) {
  Message m;
  m.text = std::string(20000, 'p');
  std::string packet = PacketBuilder().message(m).message(Message{}).end().bytes();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < packet.size();) {
      ssize_t n = ::write(fds[1], packet.data() + at, std::min<size_t>(packet.size() - at, 4000));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  platform::FdSource source(fds[0]);
  vornex::ByteReader reader(source);
  struct Count : vornex::PacketConsumer {
    uint64_t text = 0;
    vornex::Verdict on_text(const vornex::TextChunkEvent& e) override {
      text += e.bytes.size();
      return vornex::Verdict::go_on;
    }
  } count;
  EXPECT_EQ(vornex::decode_packet(reader, count), vornex::Ending::terminator);
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(count.text, 20000u + Message{}.text.size());
  EXPECT_EQ(reader.offset(), packet.size());
}

// A temporary file holding `bytes`, open for reading and writing.
int temp_file(const std::string& bytes) {
  char name[] = "/tmp/vornex-fd-source-XXXXXX";
  int fd = ::mkstemp(name);
  ::unlink(name);
  if (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  if (fd >= 0) ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// The short read that reaches the size is the end: bytes appended after it are not read, which
// shows that no second read was made.
TEST(FdSource, AShortReadThatReachesTheSizeIsTheEnd) {
  int fd = temp_file("small file");
  ASSERT_GE(fd, 0);
  platform::FdSource source(fd, 10);
  uint8_t into[64];
  EXPECT_EQ(source.read(into, sizeof into), 10);
  ASSERT_EQ(::pwrite(fd, "more", 4, 10), 4);
  EXPECT_EQ(source.read(into, sizeof into), 0);
  ::close(fd);
}

// A file the report's walk opens as its listing found it has no size looked at (0): its first
// short read is its end all the same.
TEST(FdSource, WithNoSizeAShortReadIsTheEnd) {
  int fd = temp_file("listed file");
  ASSERT_GE(fd, 0);
  platform::FdSource source(fd, 0);
  uint8_t into[64];
  EXPECT_EQ(source.read(into, sizeof into), 11);
  ASSERT_EQ(::pwrite(fd, "more", 4, 11), 4);
  EXPECT_EQ(source.read(into, sizeof into), 0);
  ::close(fd);
}

// A file larger than its size at the open, or a read that fills the buffer, is read on to a read
// that returns 0.
TEST(FdSource, AFileThatGrewOrFillsTheReadIsReadOn) {
  struct Case {
    const char* what;
    size_t file, size_at_open, read_size;
  };
  const Case cases[] = {{"grew past the size", 100, 10, 64},
                        {"grew within the first read", 20, 10, 64},
                        {"the read filled exactly", 64, 64, 64}};
  for (const Case& c : cases) {
    int fd = temp_file(std::string(c.file, 'f'));
    ASSERT_GE(fd, 0);
    platform::FdSource source(fd, c.size_at_open);
    std::vector<uint8_t> into(c.read_size);
    size_t total = 0;
    for (long n; (n = source.read(into.data(), into.size())) > 0;) total += static_cast<size_t>(n);
    EXPECT_EQ(total, c.file) << c.what;
    ::close(fd);
  }
}

TEST(FdSource, AFailedReadIsReportedWithItsErrno) {
  int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  platform::FdSource source(fd);
  uint8_t byte;
  EXPECT_EQ(source.read(&byte, 1), -1);
  EXPECT_EQ(source.error(), EISDIR);
  ::close(fd);
}

}  // namespace

}  // namespace vornex
