// The row kernels for the instruction set every build target has (SSE2 on x86-64, NEON on
// arm64), and the choice between them and the AVX2 ones: the AVX2 ones where the processor has
// AVX2, unless a test asks for another set.
#include "blend_rows.h"

// Compiles the shared kernel body into the baseline namespace, then sends each public row kernel
// through one table of function pointers chosen at run time. g_kernels starts null, and the first
// call to any kernel fills it with the AVX2 table when the processor supports AVX2, otherwise with
// the baseline table. use_row_kernel_set can replace the choice at any later point, and
// row_kernel_set_available lets tests check a set before asking for it. The loads and stores are
// relaxed because they only exchange a pointer to one of the constant tables.
#define BRV_ROWS_NS baseline
#include "blend_rows_impl.h"
#undef BRV_ROWS_NS

#include <atomic>

#include "brenvoria/render/records.h"

namespace brv::render::detail {

#if defined(__x86_64__)
// Built from the same source with AVX2 enabled (blend_rows_avx2.cpp).
namespace avx2 {
BlendRowFn blend_row_kernel(BlendMode mode, bool has_tone, bool has_opacity) noexcept;
void fill_row_over(std::uint8_t* dst, std::size_t n, Packed colour) noexcept;
void mix_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
             std::uint32_t w) noexcept;
void mix_row_weighted(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* w,
                      std::size_t n) noexcept;
void gather_mix_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint32_t* offsets,
                    std::size_t n, std::uint32_t w) noexcept;
}  // namespace avx2
#endif

namespace {

// One entry per public kernel, with the same signature, so the wrappers below can forward through
// whichever table is active.
struct Kernels {
  BlendRowFn (*blend_row_kernel)(BlendMode, bool, bool) noexcept;
  void (*fill_row_over)(std::uint8_t*, std::size_t, Packed) noexcept;
  void (*mix_row)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint32_t) noexcept;
  void (*mix_row_weighted)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                           std::size_t) noexcept;
  void (*gather_mix_row)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint32_t*, std::size_t,
                         std::uint32_t) noexcept;
};

constexpr Kernels kBaseline{&baseline::blend_row_kernel, &baseline::fill_row_over, &baseline::mix_row,
                            &baseline::mix_row_weighted, &baseline::gather_mix_row};
#if defined(__x86_64__)
constexpr Kernels kAvx2{&avx2::blend_row_kernel, &avx2::fill_row_over, &avx2::mix_row, &avx2::mix_row_weighted,
                        &avx2::gather_mix_row};
#endif

// Returns null for a set this build or processor lacks, such as Avx2 on arm64 or on an x86-64
// processor without AVX2. Baseline always yields its table.
const Kernels* kernels_of(RowKernelSet set) noexcept {
#if defined(__x86_64__)
  if (set == RowKernelSet::Avx2 && __builtin_cpu_supports("avx2")) return &kAvx2;
#endif
  return set == RowKernelSet::Baseline ? &kBaseline : nullptr;
}

std::atomic<const Kernels*> g_kernels{nullptr};

// Chooses on first use. Concurrent first calls each compute the same table and store it.
const Kernels& kernels() noexcept {
  const Kernels* k = g_kernels.load(std::memory_order_relaxed);
  if (k == nullptr) {
    k = kernels_of(RowKernelSet::Avx2);
    // Reached on arm64, and on x86-64 without AVX2, where asking for Avx2 gives null.
    if (k == nullptr) k = &kBaseline;
    g_kernels.store(k, std::memory_order_relaxed);
  }
  return *k;
}

}  // namespace

bool row_kernel_set_available(RowKernelSet set) noexcept { return kernels_of(set) != nullptr; }

// A set that is not available leaves the current choice, even one not yet made, untouched.
bool use_row_kernel_set(RowKernelSet set) noexcept {
  const Kernels* k = kernels_of(set);
  if (k == nullptr) return false;
  g_kernels.store(k, std::memory_order_relaxed);
  return true;
}

RowTone row_tone(const ColorTone& tone) noexcept {
  RowTone t;
  t.invert = tone.invert;
  // Without a tint, tint_rgb keeps its default factors of 255, which leave each channel as it is.
  if (tone.tint) {
    t.tint = true;
    t.tint_rgb[0] = tone.tint->r;
    t.tint_rgb[1] = tone.tint->g;
    t.tint_rgb[2] = tone.tint->b;
  }
  t.gray = tone.gray;
  // c + offset is clamped to 0..255, so an offset beyond ±255 clamps the same as ±255.
  const auto held = [](std::int16_t v) { return static_cast<std::int16_t>(std::clamp<std::int16_t>(v, -255, 255)); };
  t.offset[0] = held(tone.red);
  t.offset[1] = held(tone.green);
  t.offset[2] = held(tone.blue);
  return t;
}

// The wrappers read the table on every call, so a switch affects later calls. A BlendRowFn fetched
// earlier still points into the set that was active when it was fetched.
BlendRowFn blend_row_kernel(BlendMode mode, bool has_tone, bool has_opacity) noexcept {
  return kernels().blend_row_kernel(mode, has_tone, has_opacity);
}

void fill_row_over(std::uint8_t* dst, std::size_t n, Packed colour) noexcept {
  kernels().fill_row_over(dst, n, colour);
}

void mix_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
             std::uint32_t w) noexcept {
  kernels().mix_row(out, a, b, n, w);
}

void mix_row_weighted(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* w,
                      std::size_t n) noexcept {
  kernels().mix_row_weighted(out, a, b, w, n);
}

void gather_mix_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint32_t* offsets,
                    std::size_t n, std::uint32_t w) noexcept {
  kernels().gather_mix_row(out, a, b, offsets, n, w);
}

}  // namespace brv::render::detail
