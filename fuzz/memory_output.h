// Where the fuzz targets that run --build's reader keep what it builds: in memory, file by file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build/packet_assembler.h"

namespace vornex::fuzz_build {

// Up to a bound a fuzzer's input cannot make large anyway.
class MemoryOutput final : public vornex::BuildOutput, vornex::PacketSink {
 public:
  vornex::PacketSink* begin_file(std::string_view, std::string&) override {
    files.emplace_back();
    return this;
  }
  bool end_file(std::string&) override { return true; }
  bool write(const uint8_t* data, size_t size) override {
    if (files.back().size() + size > (1u << 22)) return false;
    files.back().append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::vector<std::string> files;
};

}  // namespace vornex::fuzz_build
