// Replacement global operator new/delete for the qrx tests: malloc and free, with a running
// count of live bytes (by malloc_usable_size) and its peak while an AllocProbe exists.
#include "alloc_probe.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace brv::qrx::test {
namespace {

// g_live tracks the usable bytes of all live blocks at all times. g_base is that total when a
// probe was created, and g_peak is the highest total seen while armed.
std::atomic<long long> g_live{0};
std::atomic<long long> g_base{0};
std::atomic<long long> g_peak{0};
std::atomic<bool> g_armed{false};

void* allocate(std::size_t size) noexcept {
  // A request for 0 bytes asks malloc for 1, so new still gets a non-null block.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p) {
    // The usable size, which can exceed the request, is counted both here and in release, so each
    // block adds and removes the same amount. fetch_add returns the old total, so the size is
    // added again to get the new one.
    const long long now = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    if (g_armed.load(std::memory_order_relaxed)) {
      long long peak = g_peak.load();
      // The peak is raised only while now is larger; a failed exchange reloads peak into the
      // variable and the loop retries.
      while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
      }
    }
  }
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

// Resets the peak to the current live total, so peak_bytes measures growth from this point on.
AllocProbe::AllocProbe() noexcept {
  g_base = g_live.load();
  g_peak = g_base.load();
  g_armed = true;
}

AllocProbe::~AllocProbe() { g_armed = false; }

// Growth of the peak over the base, clamped so the result is never negative.
std::size_t AllocProbe::peak_bytes() const noexcept {
  const long long d = g_peak.load() - g_base.load();
  return d > 0 ? static_cast<std::size_t>(d) : 0;
}

}  // namespace brv::qrx::test

// The throwing forms throw std::bad_alloc when malloc fails, while the nothrow forms below return
// null instead.
void* operator new(std::size_t size) {
  if (void* p = brv::qrx::test::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = brv::qrx::test::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return brv::qrx::test::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return brv::qrx::test::allocate(size); }
// Every delete form, the sized ones included, ignores any size argument and subtracts the block's
// own usable size in release.
void operator delete(void* p) noexcept { brv::qrx::test::release(p); }
void operator delete[](void* p) noexcept { brv::qrx::test::release(p); }
void operator delete(void* p, std::size_t) noexcept { brv::qrx::test::release(p); }
void operator delete[](void* p, std::size_t) noexcept { brv::qrx::test::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { brv::qrx::test::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { brv::qrx::test::release(p); }
