// The invariant check every fuzz target uses: a broken invariant prints what broke and
// aborts, which the fuzzer and the corpus replay both report as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace brv::fuzz {

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace brv::fuzz
