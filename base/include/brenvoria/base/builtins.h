// The compiler-specific builtins the engine uses beyond those g++ and clang share, each with a
// path for g++ (the engine and tests) and one for clang (the fuzz build). Code elsewhere uses
// these names, never the builtins themselves, so both compilers build the same kernels.
#pragma once

#include <cstddef>
#include <type_traits>

// Forces a helper inline where the vector kernels need it to stay in registers.
#define BRV_ALWAYS_INLINE inline __attribute__((always_inline))

// Builds a function for AVX2 as well as the baseline, chosen at load time where the processor
// has AVX2 (g++ on x86-64 only). Not under clang (the fuzz build needs no second copy) nor
// under ThreadSanitizer: the loader runs the clones' resolver before the sanitizer's runtime is
// up, and the instrumented resolver crashes there.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define BRV_CLONES_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define BRV_CLONES_AVX2
#endif

namespace brv::base {

// Lane k of the result is lane I[k] of v, for an integer vector type V (vector_size) and
// compile-time indices, one per lane. Lowered to one byte shuffle where the target has one.
template <std::size_t... I, class V>
BRV_ALWAYS_INLINE V shuffle_lanes(V v) noexcept {
  static_assert(sizeof...(I) * sizeof(v[0]) == sizeof(V), "one index per lane");
#if defined(__clang__)
  return __builtin_shufflevector(v, v, I...);
#else
  return __builtin_shuffle(v, V{static_cast<std::remove_cvref_t<decltype(v[0])>>(I)...});
#endif
}

}  // namespace brv::base
