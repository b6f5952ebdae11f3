// AllocProbe: the peak of live bytes allocated through operator new while a probe is alive
// (on any thread), for tests that bound the memory a reader takes.
#pragma once

#include <cstddef>

namespace brv::qrx::test {

class AllocProbe {
 public:
  AllocProbe() noexcept;
  ~AllocProbe();
  AllocProbe(const AllocProbe&) = delete;
  AllocProbe& operator=(const AllocProbe&) = delete;

  // Highest number of live bytes allocated since the probe was made, counted from zero then.
  [[nodiscard]] std::size_t peak_bytes() const noexcept;
};

}  // namespace brv::qrx::test
