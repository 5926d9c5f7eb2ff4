// The shortest edit script between two sequences of hashes (Myers' O(ND) algorithm).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornex {

// A run of the two sequences: `a_count` items of A at `a_start` stand where `b_count` items of
// B at `b_start` stand; a run with equal counts and `same` set holds equal items.
struct DiffRun {
  size_t a_start, a_count, b_start, b_count;
  bool same;
};

// Runs in order, covering both sequences whole: equal runs alternate with the changed runs
// between them. Equal items pair in order, so duplicates keep their order.
std::vector<DiffRun> diff_sequences(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);

}  // namespace vornex
