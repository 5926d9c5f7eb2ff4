// Myers' greedy forward search, keeping each round's frontier to trace the script back.
#include "diff/sequence_diff.h"

#include <algorithm>

namespace vornex {

namespace {

// Common items at the start and end are taken off first: the usual case of a few changes in long
// sequences then costs the search nothing.
struct Middle {
  size_t prefix, suffix;
};

Middle trim(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  return {prefix, suffix};
}

void add_run(std::vector<DiffRun>& runs, size_t a, size_t ac, size_t b, size_t bc, bool same) {
  if (ac == 0 && bc == 0) return;
  if (!runs.empty() && runs.back().same == same) {
    runs.back().a_count += ac;
    runs.back().b_count += bc;
    return;
  }
  runs.push_back({a, ac, b, bc, same});
}

// The search keeps each round's frontier, 2d + 1 values for round d, to trace the script back:
// memory grows with the square of the edits, so it gives up past MAX_EDITS of them.
constexpr long MAX_EDITS = 1024;

template <typename ItemA, typename ItemB>
bool search(size_t n, size_t k, ItemA A, ItemB B, std::vector<unsigned char>& steps) {
  const long ln = static_cast<long>(n), lk = static_cast<long>(k);
  const long max = std::min(ln + lk, MAX_EDITS);
  const long offset = max + 1;
  std::vector<long> v(static_cast<size_t>(2 * max + 3), 0);
  auto at = [&](long diag) -> long& { return v[static_cast<size_t>(offset + diag)]; };
  std::vector<std::vector<long>> trace;  // trace[d]: the frontier after round d - 1, diagonals -(d-1)..d-1
  long found = -1;
  for (long d = 0; d <= max && found < 0; ++d) {
    long radius = d > 0 ? d - 1 : 0;
    trace.emplace_back(v.begin() + (offset - radius), v.begin() + (offset + radius + 1));
    for (long diag = -d; diag <= d; diag += 2) {
      long x = (diag == -d || (diag != d && at(diag - 1) < at(diag + 1))) ? at(diag + 1) : at(diag - 1) + 1;
      long y = x - diag;
      while (x < ln && y < lk && A(static_cast<size_t>(x)) == B(static_cast<size_t>(y))) {
        ++x;
        ++y;
      }
      at(diag) = x;
      if (x >= ln && y >= lk) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;
  long x = ln, y = lk;
  for (long d = found; d > 0; --d) {
    const std::vector<long>& prev = trace[static_cast<size_t>(d)];
    auto before = [&](long diag) { return prev[static_cast<size_t>(diag + d - 1)]; };
    long diag = x - y;
    bool down = diag == -d || (diag != d && before(diag - 1) < before(diag + 1));
    long prev_diag = down ? diag + 1 : diag - 1;
    long prev_x = before(prev_diag);
    long prev_y = prev_x - prev_diag;
    while (x > prev_x && y > prev_y) {
      steps.push_back(0);
      --x;
      --y;
    }
    steps.push_back(down ? 2 : 1);
    x = prev_x;
    y = prev_y;
  }
  while (x > 0 && y > 0) {
    steps.push_back(0);
    --x;
    --y;
  }
  std::reverse(steps.begin(), steps.end());
  return true;
}

}  // namespace

std::vector<DiffRun> diff_sequences(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  const Middle m = trim(a, b);
  const size_t n = a.size() - m.prefix - m.suffix;
  const size_t k = b.size() - m.prefix - m.suffix;
  auto A = [&](size_t i) { return a[m.prefix + i]; };
  auto B = [&](size_t j) { return b[m.prefix + j]; };

  // The script of the middle, step by step: 0 equal, 1 an item of A only, 2 an item of B only.
  std::vector<unsigned char> steps;
  // Past the search's bound the middle is one changed run, which a caller says as such.
  if (n == 0 || k == 0 || !search(n, k, A, B, steps)) {
    steps.assign(n, 1);
    steps.insert(steps.end(), k, 2);
  }

  std::vector<DiffRun> runs;
  add_run(runs, 0, m.prefix, 0, m.prefix, true);
  size_t i = m.prefix, j = m.prefix;
  for (unsigned char step : steps) {
    if (step == 0) {
      add_run(runs, i++, 1, j++, 1, true);
    } else if (step == 1) {
      add_run(runs, i++, 1, j, 0, false);
    } else {
      add_run(runs, i, 0, j++, 1, false);
    }
  }
  add_run(runs, i, m.suffix, j, m.suffix, true);
  return runs;
}

}  // namespace vornex
