// Replacement global allocation functions: malloc and free (aligned_alloc for over-aligned
// types), with the per-thread counters behind AllocationScope and PeakBytesProbe. Live bytes
// are counted by malloc_usable_size on every call, armed or not, so that a block made before a
// probe and freed under it is subtracted from a total that once included it.
#include "brenvoria/test_support/alloc_probe.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace brv::test_support {
namespace {

// Plain thread-locals of trivial types: usable from operator new at any point of a thread's
// life, before or after anything else is constructed.
thread_local bool t_counting = false;
thread_local std::uint64_t t_count = 0;
thread_local long long t_live = 0;
thread_local bool t_peak_armed = false;
thread_local long long t_peak = 0;

void note_allocation(void* p) noexcept {
  if (t_counting) ++t_count;
  if (p == nullptr) return;
  t_live += static_cast<long long>(malloc_usable_size(p));
  if (t_peak_armed && t_live > t_peak) t_peak = t_live;
}

void* allocate(std::size_t size) noexcept {
  void* p = std::malloc(size == 0 ? 1 : size);
  note_allocation(p);
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t align) noexcept {
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a whole number of alignments.
  const std::size_t rounded = size == 0 ? a : (size + a - 1) / a * a;
  void* p = rounded < size ? nullptr : std::aligned_alloc(a, rounded);
  note_allocation(p);
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  t_live -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

std::uint64_t counted_allocations() noexcept { return t_count; }

AllocationScope::AllocationScope() noexcept : start_(t_count), was_armed_(t_counting) { t_counting = true; }
AllocationScope::~AllocationScope() { t_counting = was_armed_; }
std::uint64_t AllocationScope::count() const noexcept { return t_count - start_; }

PeakBytesProbe::PeakBytesProbe() noexcept : base_(t_live), outer_peak_(t_peak), outer_armed_(t_peak_armed) {
  t_peak = t_live;
  t_peak_armed = true;
}

PeakBytesProbe::~PeakBytesProbe() {
  // An enclosing probe keeps the higher of its own peak and this one's.
  t_peak = outer_peak_ > t_peak ? outer_peak_ : t_peak;
  t_peak_armed = outer_armed_;
}

std::size_t PeakBytesProbe::peak_bytes() const noexcept {
  const long long d = t_peak - base_;
  return d > 0 ? static_cast<std::size_t>(d) : 0;
}

}  // namespace brv::test_support

namespace ts = brv::test_support;

void* operator new(std::size_t size) {
  if (void* p = ts::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = ts::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return ts::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ts::allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = ts::allocate_aligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = ts::allocate_aligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return ts::allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return ts::allocate_aligned(size, align);
}
void operator delete(void* p) noexcept { ts::release(p); }
void operator delete[](void* p) noexcept { ts::release(p); }
void operator delete(void* p, std::size_t) noexcept { ts::release(p); }
void operator delete[](void* p, std::size_t) noexcept { ts::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ts::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ts::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { ts::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ts::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ts::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ts::release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ts::release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { ts::release(p); }
