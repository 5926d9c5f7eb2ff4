// Seeded generator of sound and damaged packets, the same on every machine and library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornex {

// splitmix64: tiny, portable, and its sequence does not depend on the standard library.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough for test data in [0, n).
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
  bool one_in(uint64_t n) { return below(n) == 0; }

 private:
  uint64_t state_;
};

struct NamedPacket {
  std::string name;   // stable: the regression sums are keyed by it
  std::string bytes;  // the whole file
};

// Every generated case, in a fixed order.
std::vector<NamedPacket> damaged_packets();

// 64-bit FNV-1a, for storing outputs compactly.
uint64_t fnv1a64(const std::string& bytes);

}  // namespace vornex
