// Fuzz target: arbitrary and mutated JSON Lines fed to --build's reader, line by line; whatever
// it builds is walked by the decoder to its end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "build/packet_assembler.h"
#include "memory_output.h"
#include "packet/byte_reader.h"
#include "packet/packet_decoder.h"

namespace {

using namespace vornex;
using fuzz_build::MemoryOutput;

class CountingConsumer final : public vornex::PacketConsumer {
 public:
  void on_end(const vornex::PacketEndEvent&) override { ++ends; }
  int ends = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vornex::CharsetTables tables;
  MemoryOutput out;
  vornex::PacketAssembler assembler(out, tables, 0);
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<char> line;
  // As the run takes its input: lines in the view's form read where they stand in the block.
  std::vector<char> block(text, text + size);
  block.resize(size + vornex::LINE_PADDING, '\0');
  uint64_t number = 0;
  bool ok = true;
  for (size_t at = 0; ok && at < size;) {
    at += assembler.view_lines(number, block.data() + at, block.data() + size);
    if (assembler.error()) {
      ok = false;
      break;
    }
    if (at >= size) break;
    const void* newline = std::memchr(text + at, '\n', size - at);
    size_t end = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - text) : size;
    line.assign(text + at, text + end);
    line.resize(end - at + vornex::LINE_PADDING, '\0');
    ok = assembler.line(++number, line.data(), end - at);
    at = end + 1;
  }
  if (ok) ok = assembler.finish();
  if (!ok && !assembler.error()) __builtin_trap();
  for (const std::string& file : out.files) {
    vornex::MemorySource source(file.data(), file.size());
    vornex::ByteReader reader(source);
    CountingConsumer consumer;
    vornex::decode_packet(reader, consumer);
    if (consumer.ends != 1) __builtin_trap();
  }
  return 0;
}
