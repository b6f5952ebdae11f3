// The body of the row kernels declared in blend_rows.h, written once with the compiler's
// generic vector types and compiled once per instruction set: the file that includes it names
// the namespace (BRV_ROWS_NS) and is built with that set's flags (SSE2 or AVX2 on x86-64, NEON
// on arm64).
//
// A block of pixels goes through at a time, widened to 16-bit lanes (r, g, b, a of each pixel in
// four neighbouring lanes), so that one multiply serves every channel. Every product is at
// most 255 × 255 and every sum of two weighted bytes at most 65025, so nothing overflows a
// lane, and (v + 127) / 255 is (t + (t >> 8)) >> 8 with t = v + 128, exact for v ≤ 65025.
// The rules are written so that the effective alpha 0 and 255 need no branch: mixing by 0
// gives the destination and by 255 the colour. A row's last pixels (fewer than a block) go
// through the same code on a padded copy, so heads and tails give the same bytes.
//
// Expects BRV_ROWS_NS to be defined; includes nothing itself that defines it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "blend_rows.h"
#include "brenvoria/base/builtins.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace brv::render::detail::BRV_ROWS_NS {

namespace {

// One step widens a block of pixels into one vector register of 16-bit lanes: 32 bytes (four
// pixels) with AVX2, 16 bytes (two pixels) otherwise. Vectors wider than the registers are
// avoided: the compiler handles them through memory.
#if defined(__AVX2__)
constexpr std::size_t kVectorBytes = 32;
#else
constexpr std::size_t kVectorBytes = 16;
#endif
constexpr std::size_t kBlockBytes = kVectorBytes / 2;
constexpr std::size_t kBlock = kBlockBytes / 4;  // pixels per step

using u8v = std::uint8_t __attribute__((vector_size(kBlockBytes)));
using u16v = std::uint16_t __attribute__((vector_size(kVectorBytes)));
using i16v = std::int16_t __attribute__((vector_size(kVectorBytes)));
using u64v = std::uint64_t __attribute__((vector_size(kVectorBytes)));

#define BRV_INLINE BRV_ALWAYS_INLINE

BRV_INLINE u16v load(const std::uint8_t* p) noexcept {
  u8v v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, u16v);
}

BRV_INLINE void store(std::uint8_t* p, u16v v) noexcept {
  const u8v b = __builtin_convertvector(v, u8v);
  std::memcpy(p, &b, sizeof b);
}

BRV_INLINE u16v splat(std::uint16_t v) noexcept { return u16v{} + v; }

// 0xFFFF in the alpha lanes, 0 in the colour lanes.
BRV_INLINE u16v alpha_lanes() noexcept {
  u16v m{};
  for (std::size_t i = 3; i < kBlockBytes; i += 4) m[i] = 0xFFFF;
  return m;
}

// (v + 127) / 255 in every lane, for v ≤ 65025.
BRV_INLINE u16v div255(u16v v) noexcept {
  const u16v t = v + 128;
  return (t + (t >> 8)) >> 8;
}

// Written as vector conditionals, which the compiler turns into blends, minima and maxima.
BRV_INLINE u16v select(u16v mask, u16v yes, u16v no) noexcept { return mask != 0 ? yes : no; }
// Lane values stay below 32768, so the signed comparison (one instruction where the unsigned
// one is not) gives the same order.
BRV_INLINE u16v vmax(u16v a, u16v b) noexcept {
  const i16v x = reinterpret_cast<i16v>(a);
  const i16v y = reinterpret_cast<i16v>(b);
  return reinterpret_cast<u16v>(x > y ? x : y);
}
BRV_INLINE u16v vmin(u16v a, u16v b) noexcept {
  const i16v x = reinterpret_cast<i16v>(a);
  const i16v y = reinterpret_cast<i16v>(b);
  return reinterpret_cast<u16v>(x < y ? x : y);
}

// Lane k of every pixel copied into all four lanes of that pixel. A pixel's four lanes are one
// 64-bit word, so shifts within the words do it (a general shuffle of this width is not
// lowered well by the compiler).
template <int K>
BRV_INLINE u16v broadcast(u16v v) noexcept {
  u64v t = reinterpret_cast<u64v>(v);
  if constexpr (K == 3) {
    t >>= 48;
  } else {
    t = (t >> (16 * K)) & 0xFFFF;
  }
  t |= t << 16;
  t |= t << 32;
  return reinterpret_cast<u16v>(t);
}

#if defined(__SSSE3__) || defined(__ARM_NEON)
// Byte i | 3 (the alpha of the pixel holding byte i) in every byte i.
template <std::size_t... I>
BRV_INLINE u8v spread_alpha_bytes(u8v v, std::index_sequence<I...>) noexcept {
  return base::shuffle_lanes<(I | 3)...>(v);
}
#endif

// The alpha of every pixel of a block in all four of its lanes, from the block's bytes. With
// a byte shuffle (SSSE3 and up, NEON) the bytes are spread before widening, in one step.
BRV_INLINE u16v alpha_spread(const std::uint8_t* p, u16v widened) noexcept {
#if defined(__SSSE3__) || defined(__ARM_NEON)
  u8v v;
  std::memcpy(&v, p, sizeof v);
  (void)widened;
  return __builtin_convertvector(spread_alpha_bytes(v, std::make_index_sequence<kBlockBytes>{}), u16v);
#else
  (void)p;
  return broadcast<3>(widened);
#endif
}

// apply_tone on a block: invert, tint, grey, offsets; alpha unchanged.
BRV_INLINE u16v tone_block(u16v c, const RowTone& t) noexcept {
  const u16v am = alpha_lanes();
  if (t.invert) c ^= splat(255) & ~am;
  if (t.tint) {
    u16v f{};
    for (std::size_t i = 0; i < kBlockBytes; i += 4) {
      f[i] = t.tint_rgb[0];
      f[i + 1] = t.tint_rgb[1];
      f[i + 2] = t.tint_rgb[2];
      f[i + 3] = 255;  // div255(a × 255) = a
    }
    c = div255(c * f);
  }
  if (t.gray > 0) {
    const u16v l = (broadcast<0>(c) * 77 + broadcast<1>(c) * 150 + broadcast<2>(c) * 29) >> 8;
    const u16v grey = div255(c * static_cast<std::uint16_t>(255 - t.gray) + l * t.gray);
    c = select(am, c, grey);
  }
  if (t.offset[0] != 0 || t.offset[1] != 0 || t.offset[2] != 0) {
    i16v o{};
    for (std::size_t i = 0; i < kBlockBytes; i += 4) {
      o[i] = t.offset[0];
      o[i + 1] = t.offset[1];
      o[i + 2] = t.offset[2];
    }
    i16v v = reinterpret_cast<i16v>(c) + o;
    v = v < 0 ? i16v{} : v;
    v = v > 255 ? i16v{} + 255 : v;
    c = reinterpret_cast<u16v>(v);
  }
  return c;
}

// The mix of colour c (its alpha lanes ignored) over d by e: (c × e + d × (255 − e) + 127) / 255,
// with 255 in place of c's alpha, so alpha comes out as e + da × (255 − e) / 255.
BRV_INLINE u16v mix_over(u16v d, u16v c, u16v e) noexcept {
  c |= splat(255) & alpha_lanes();
  return div255(c * e + d * (255 - e));
}

template <BlendMode M>
BRV_INLINE u16v blend_block(u16v d, u16v s, u16v e) noexcept {
  const u16v am = alpha_lanes();
  if constexpr (M == BlendMode::Opaque) {
    return select(am, e, s);
  } else if constexpr (M == BlendMode::Add || M == BlendMode::Subtract) {
    const u16v scaled = div255(s * e);
    if constexpr (M == BlendMode::Add) {
      return select(am, vmax(d, e), vmin(d + scaled, splat(255)));
    } else {
      return select(am, d, d - vmin(d, scaled));
    }
  } else if constexpr (M == BlendMode::Normal) {
    return mix_over(d, s, e);
  } else if constexpr (M == BlendMode::Multiply) {
    return mix_over(d, div255(s * d), e);
  } else if constexpr (M == BlendMode::Screen) {
    return mix_over(d, 255 - div255((255 - s) * (255 - d)), e);
  } else if constexpr (M == BlendMode::Lighten) {
    return mix_over(d, vmax(s, d), e);
  } else {
    static_assert(M == BlendMode::Darken);
    return mix_over(d, vmin(s, d), e);
  }
}

// The alpha bytes of a block's source pixels: all zero, all 255, or neither.
enum class Alphas { Clear, Opaque, Mixed };
BRV_INLINE Alphas alphas_of(const std::uint8_t* s) noexcept {
  constexpr std::uint64_t kAlpha = 0xFF00'0000'FF00'0000ull;
  std::uint64_t any = 0;
  std::uint64_t all = kAlpha;
  for (std::size_t i = 0; i < kBlockBytes; i += 8) {
    std::uint64_t q;
    std::memcpy(&q, s + i, 8);
    any |= q;
    all &= q;
  }
  if ((any & kAlpha) == 0) return Alphas::Clear;
  return all == kAlpha ? Alphas::Opaque : Alphas::Mixed;
}

template <BlendMode M, bool kTone, bool kOpacity>
BRV_INLINE void blend_block_at(std::uint8_t* d, const std::uint8_t* s, const RowTone* tone, std::uint16_t opacity) noexcept {
  if constexpr (M != BlendMode::Opaque) {
    // Effective alpha 0 everywhere leaves the destination (a tone never changes alpha).
    const Alphas a = alphas_of(s);
    if (a == Alphas::Clear) return;
    if constexpr (M == BlendMode::Normal && !kTone && !kOpacity) {
      if (a == Alphas::Opaque) {
        std::memcpy(d, s, kBlockBytes);
        return;
      }
    }
  }
  u16v sv = load(s);
  u16v e = alpha_spread(s, sv);  // a tone never changes alpha
  if constexpr (kTone) sv = tone_block(sv, *tone);
  if constexpr (kOpacity) e = div255(e * opacity);
  store(d, blend_block<M>(load(d), sv, e));
}

template <BlendMode M, bool kTone, bool kOpacity>
void blend_row(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, const RowTone* tone,
               std::uint8_t opacity) noexcept {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) blend_block_at<M, kTone, kOpacity>(dst + i * 4, src + i * 4, tone, opacity);
  if (i == n) return;
  std::uint8_t d[kBlockBytes] = {};
  std::uint8_t s[kBlockBytes] = {};
  const std::size_t rest = (n - i) * 4;
  std::memcpy(d, dst + i * 4, rest);
  std::memcpy(s, src + i * 4, rest);
  blend_block_at<M, kTone, kOpacity>(d, s, tone, opacity);
  std::memcpy(dst + i * 4, d, rest);
}

#if defined(__AVX2__)
// Eight pixels a step for the modes that most draws use (Normal, Add and Subtract without a
// tone): the bytes stay bytes where the rule allows (a saturating add or subtract, a maximum)
// and are widened to 16-bit lanes, half a register at a time, only for the products. The
// division (v + 127) / 255 is the high half of (v + 128) × 257, which is (t + (t >> 8)) >> 8
// for t = v + 128 ≤ 65153, so the bytes are those of the rules above.
namespace wide {

constexpr std::size_t kPixels = 8;
constexpr std::size_t kBytes = kPixels * 4;

BRV_INLINE __m256i alpha_bytes() noexcept { return _mm256_set1_epi32(static_cast<int>(0xFF00'0000u)); }

// The alpha byte of every pixel in all four of its bytes.
BRV_INLINE __m256i spread_alpha(__m256i s) noexcept {
  const __m256i index = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15,  //
                                         3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  return _mm256_shuffle_epi8(s, index);
}

// The same with 0 in the alpha bytes.
BRV_INLINE __m256i spread_colour_alpha(__m256i s) noexcept {
  const __m256i index = _mm256_setr_epi8(3, 3, 3, -128, 7, 7, 7, -128, 11, 11, 11, -128, 15, 15, 15, -128,  //
                                         3, 3, 3, -128, 7, 7, 7, -128, 11, 11, 11, -128, 15, 15, 15, -128);
  return _mm256_shuffle_epi8(s, index);
}

BRV_INLINE __m256i div255_words(__m256i v) noexcept {
  return _mm256_mulhi_epu16(_mm256_add_epi16(v, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// (x × y + 127) / 255 per byte.
BRV_INLINE __m256i mul_bytes(__m256i x, __m256i y) noexcept {
  const __m256i z = _mm256_setzero_si256();
  const __m256i lo = div255_words(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, z), _mm256_unpacklo_epi8(y, z)));
  const __m256i hi = div255_words(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, z), _mm256_unpackhi_epi8(y, z)));
  return _mm256_packus_epi16(lo, hi);
}

// (c × e + d × (255 − e) + 127) / 255 per byte.
BRV_INLINE __m256i mix_bytes(__m256i d, __m256i c, __m256i e) noexcept {
  const __m256i z = _mm256_setzero_si256();
  const __m256i f = _mm256_xor_si256(e, _mm256_set1_epi8(-1));  // 255 − e
  const __m256i c_lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(c, z), _mm256_unpacklo_epi8(e, z));
  const __m256i c_hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(c, z), _mm256_unpackhi_epi8(e, z));
  const __m256i d_lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(f, z));
  const __m256i d_hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(f, z));
  const __m256i lo = div255_words(_mm256_add_epi16(c_lo, d_lo));
  const __m256i hi = div255_words(_mm256_add_epi16(c_hi, d_hi));
  return _mm256_packus_epi16(lo, hi);
}

template <BlendMode M, bool kOpacity>
BRV_INLINE void blend_step(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t opacity) noexcept {
  const __m256i am = alpha_bytes();
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  // Effective alpha 0 everywhere leaves the destination.
  if (_mm256_testz_si256(s, am)) return;
  const bool opaque = _mm256_testc_si256(s, am) != 0;
  if constexpr (M == BlendMode::Normal && !kOpacity) {
    if (opaque) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), s);
      return;
    }
  }
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  __m256i out;
  if constexpr (M == BlendMode::Normal) {
    __m256i e = spread_alpha(s);
    if constexpr (kOpacity) e = mul_bytes(e, _mm256_set1_epi8(static_cast<char>(opacity)));
    out = mix_bytes(d, _mm256_or_si256(s, am), e);
  } else {
    // The colour scaled by the effective alpha, with 0 in the alpha bytes, so that the
    // saturating step leaves the destination's alpha as it is; the effective alpha alone in
    // the alpha bytes.
    __m256i scaled;
    __m256i alpha;
    if constexpr (kOpacity) {
      const __m256i e = mul_bytes(spread_alpha(s), _mm256_set1_epi8(static_cast<char>(opacity)));
      scaled = mul_bytes(s, _mm256_andnot_si256(am, e));
      alpha = _mm256_and_si256(e, am);
    } else {
      // At effective alpha 255 the scaled colour is the colour itself.
      scaled = opaque ? _mm256_andnot_si256(am, s) : mul_bytes(s, spread_colour_alpha(s));
      alpha = _mm256_and_si256(s, am);
    }
    if constexpr (M == BlendMode::Add) {
      // The alpha becomes the larger of the destination's and the effective alpha.
      out = _mm256_max_epu8(_mm256_adds_epu8(d, scaled), alpha);
    } else {
      static_assert(M == BlendMode::Subtract);
      out = _mm256_subs_epu8(d, scaled);
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
}

template <BlendMode M, bool kOpacity>
void blend_row(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, const RowTone*,
               std::uint8_t opacity) noexcept {
  std::size_t i = 0;
  for (; i + kPixels <= n; i += kPixels) blend_step<M, kOpacity>(dst + i * 4, src + i * 4, opacity);
  if (i == n) return;
  // The last pixels on a padded copy (clear source pixels, which change nothing).
  alignas(32) std::uint8_t d[kBytes] = {};
  alignas(32) std::uint8_t s[kBytes] = {};
  const std::size_t rest = (n - i) * 4;
  std::memcpy(d, dst + i * 4, rest);
  std::memcpy(s, src + i * 4, rest);
  blend_step<M, kOpacity>(d, s, opacity);
  std::memcpy(dst + i * 4, d, rest);
}

template <BlendMode M>
BlendRowFn pick(bool has_opacity) noexcept {
  return has_opacity ? &blend_row<M, true> : &blend_row<M, false>;
}

}  // namespace wide
#endif

template <BlendMode M>
BlendRowFn pick(bool has_tone, bool has_opacity) noexcept {
  if (has_tone) return has_opacity ? &blend_row<M, true, true> : &blend_row<M, true, false>;
  return has_opacity ? &blend_row<M, false, true> : &blend_row<M, false, false>;
}

BRV_INLINE std::uint8_t mix_byte(std::uint32_t a, std::uint32_t b, std::uint32_t w) noexcept {
  const std::uint32_t t = a * (255 - w) + b * w + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

BlendRowFn blend_row_kernel(BlendMode mode, bool has_tone, bool has_opacity) noexcept {
#if defined(__AVX2__)
  if (!has_tone) {
    switch (mode) {
      case BlendMode::Normal:
        return wide::pick<BlendMode::Normal>(has_opacity);
      case BlendMode::Add:
        return wide::pick<BlendMode::Add>(has_opacity);
      case BlendMode::Subtract:
        return wide::pick<BlendMode::Subtract>(has_opacity);
      default:
        break;
    }
  }
#endif
  switch (mode) {
    case BlendMode::Normal:
      break;
    case BlendMode::Add:
      return pick<BlendMode::Add>(has_tone, has_opacity);
    case BlendMode::Subtract:
      return pick<BlendMode::Subtract>(has_tone, has_opacity);
    case BlendMode::Multiply:
      return pick<BlendMode::Multiply>(has_tone, has_opacity);
    case BlendMode::Screen:
      return pick<BlendMode::Screen>(has_tone, has_opacity);
    case BlendMode::Lighten:
      return pick<BlendMode::Lighten>(has_tone, has_opacity);
    case BlendMode::Darken:
      return pick<BlendMode::Darken>(has_tone, has_opacity);
    case BlendMode::Opaque:
      return pick<BlendMode::Opaque>(has_tone, has_opacity);
  }
  // A mode byte outside the enumeration draws like Normal.
  return pick<BlendMode::Normal>(has_tone, has_opacity);
}

void fill_row_over(std::uint8_t* dst, std::size_t n, Packed colour) noexcept {
  u16v c{};
  for (std::size_t i = 0; i < kBlockBytes; i += 4) {
    c[i] = red_of(colour);
    c[i + 1] = green_of(colour);
    c[i + 2] = blue_of(colour);
  }
  const u16v e = splat(alpha_of(colour));
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) store(dst + i * 4, mix_over(load(dst + i * 4), c, e));
  if (i == n) return;
  std::uint8_t d[kBlockBytes] = {};
  const std::size_t rest = (n - i) * 4;
  std::memcpy(d, dst + i * 4, rest);
  store(d, mix_over(load(d), c, e));
  std::memcpy(dst + i * 4, d, rest);
}

void mix_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
             std::uint32_t w) noexcept {
  const auto wb = static_cast<std::uint16_t>(w);
  const auto wa = static_cast<std::uint16_t>(255 - w);
  std::size_t i = 0;
  for (; i + kBlockBytes <= n; i += kBlockBytes) store(out + i, div255(load(a + i) * wa + load(b + i) * wb));
  for (; i < n; ++i) out[i] = mix_byte(a[i], b[i], w);
}

void mix_row_weighted(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* w,
                      std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + kBlockBytes <= n; i += kBlockBytes) {
    const u16v wv = load(w + i);
    store(out + i, div255(load(a + i) * (255 - wv) + load(b + i) * wv));
  }
  for (; i < n; ++i) out[i] = mix_byte(a[i], b[i], w[i]);
}

void gather_mix_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint32_t* offsets,
                    std::size_t n, std::uint32_t w) noexcept {
  std::size_t i = 0;
#if defined(__AVX2__)
  // Eight pixels a step, read word by word into registers (faster here than the gather
  // instruction) and mixed in 16-bit lanes as in mix_row.
  const __m256i wb = _mm256_set1_epi16(static_cast<short>(w));
  const __m256i wa = _mm256_set1_epi16(static_cast<short>(255 - w));
  const __m256i z = _mm256_setzero_si256();
  for (; i + wide::kPixels <= n; i += wide::kPixels) {
    const std::uint32_t* o = offsets + i;
    const auto word = [](const std::uint8_t* p) {
      int v;
      std::memcpy(&v, p, 4);
      return v;
    };
    const __m256i x = _mm256_setr_epi32(word(a + o[0]), word(a + o[1]), word(a + o[2]), word(a + o[3]), word(a + o[4]),
                                        word(a + o[5]), word(a + o[6]), word(a + o[7]));
    const __m256i y = _mm256_setr_epi32(word(b + o[0]), word(b + o[1]), word(b + o[2]), word(b + o[3]), word(b + o[4]),
                                        word(b + o[5]), word(b + o[6]), word(b + o[7]));
    const __m256i lo = wide::div255_words(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, z), wa),
                                                           _mm256_mullo_epi16(_mm256_unpacklo_epi8(y, z), wb)));
    const __m256i hi = wide::div255_words(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, z), wa),
                                                           _mm256_mullo_epi16(_mm256_unpackhi_epi8(y, z), wb)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), _mm256_packus_epi16(lo, hi));
  }
#else
  // A block of pixels a step, its words put together in registers (stores of single words
  // read back as one vector would stall the load).
  using u32v = std::uint32_t __attribute__((vector_size(kBlockBytes)));
  const auto wb = static_cast<std::uint16_t>(w);
  const auto wa = static_cast<std::uint16_t>(255 - w);
  for (; i + kBlock <= n; i += kBlock) {
    u32v x;
    u32v y;
    for (std::size_t k = 0; k < kBlock; ++k) {
      std::uint32_t p;
      std::uint32_t q;
      std::memcpy(&p, a + offsets[i + k], 4);
      std::memcpy(&q, b + offsets[i + k], 4);
      x[k] = p;
      y[k] = q;
    }
    const u16v xv = __builtin_convertvector(reinterpret_cast<u8v>(x), u16v);
    const u16v yv = __builtin_convertvector(reinterpret_cast<u8v>(y), u16v);
    store(out + i * 4, div255(xv * wa + yv * wb));
  }
#endif
  for (; i < n; ++i) {
    const std::uint8_t* p = a + offsets[i];
    const std::uint8_t* q = b + offsets[i];
    for (std::size_t c = 0; c < 4; ++c) out[i * 4 + c] = mix_byte(p[c], q[c], w);
  }
}

#undef BRV_INLINE

}  // namespace brv::render::detail::BRV_ROWS_NS
