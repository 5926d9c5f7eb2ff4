// What the processor offers beyond the x86-64 baseline, asked once.
#pragma once

namespace vornex {

#if defined(__x86_64__) && defined(__GNUC__)
// Asked at first use: a static initialiser of a library may run before the processor is known.
inline bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

inline bool has_ssse3() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return yes;
}
#endif

}  // namespace vornex
