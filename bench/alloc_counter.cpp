// Replacement global allocation functions for the benchmark programs: plain malloc/free, plus a
// per-thread count while an AllocationScope is armed.
#include "alloc_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace brv::bench {
namespace {

// Thread-local state means counting on one thread never sees allocations from other threads.
// AllocationScope toggles t_armed, and t_count only ever grows.
thread_local bool t_armed = false;
thread_local std::uint64_t t_count = 0;

// Size 0 is raised to 1 because operator new must return a unique non-null pointer even for zero
// bytes.
void* allocate(std::size_t size) noexcept {
  if (t_armed) ++t_count;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t align) noexcept {
  if (t_armed) ++t_count;
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a whole number of alignments.
  const std::size_t rounded = size == 0 ? a : (size + a - 1) / a * a;
  // If size + a - 1 wraps around, rounded comes out below size. Returning null then makes the
  // throwing forms raise bad_alloc.
  if (rounded < size) return nullptr;
  return std::aligned_alloc(a, rounded);
}

}  // namespace

// The count is never reset; callers take a before value and subtract it.
std::uint64_t counted_allocations() noexcept { return t_count; }
AllocationScope::AllocationScope() noexcept { t_armed = true; }
// Destruction sets the flag to false instead of restoring the earlier value, so with nested scopes
// counting stops when the inner one ends.
AllocationScope::~AllocationScope() { t_armed = false; }

}  // namespace brv::bench

// allocate returns null only when malloc fails, which the throwing forms turn into bad_alloc.
void* operator new(std::size_t size) {
  if (void* p = brv::bench::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = brv::bench::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return brv::bench::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return brv::bench::allocate(size); }
// Every delete form uses free, which accepts memory from both malloc and aligned_alloc. Sized and
// nothrow variants ignore their extra argument, and deletes are never counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// These aligned forms serve types whose alignment exceeds the default new alignment; they count
// the same way as the plain forms.
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = brv::bench::allocate_aligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = brv::bench::allocate_aligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return brv::bench::allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return brv::bench::allocate_aligned(size, align);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
