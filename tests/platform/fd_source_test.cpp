// The file-descriptor source: a pipe read through the decoder's reader, and a failing read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "packet/packet_decoder.h"
#include "packet_builder.h"
#include "platform/fd_source.h"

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
