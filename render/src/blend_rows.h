// Row kernels of the compositor: the axis-aligned draw of every blend mode (with and without
// opacity and tone), the translucent fill and the cross-fade mixes of the transitions. Each
// works on whole rows of RGBA bytes with vector instructions and gives exactly the bytes of the
// scalar rules in blend.h and transition_pixels.h, which stay the reference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brenvoria/render/records.h"

namespace brv::render::detail {

// A draw's colour tone in the form the kernels use: offsets held to ±255 (a wider offset
// clamps the same way), the tint as factors with alpha's factor 255.
struct RowTone {
  bool invert = false;
  bool tint = false;
  std::uint16_t tint_rgb[3] = {255, 255, 255};
  std::uint16_t gray = 0;
  std::int16_t offset[3] = {0, 0, 0};
};
RowTone row_tone(const ColorTone& tone) noexcept;

// Blends n source pixels onto n destination pixels with a mode at an opacity (255 for none),
// the tone (nullptr for a neutral one) applied to each source pixel first. Same bytes as
// blend_pixel(dst, apply_tone(src, tone), mode, opacity) per pixel.
using BlendRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, const RowTone* tone,
                            std::uint8_t opacity);
BlendRowFn blend_row_kernel(BlendMode mode, bool has_tone, bool has_opacity) noexcept;

// Source over destination of one colour with alpha 1..254 over n pixels: mix_over per pixel.
void fill_row_over(std::uint8_t* dst, std::size_t n, Packed colour) noexcept;

// The cross-fade of n bytes by one weight w (1..254): (a × (255 − w) + b × w + 127) / 255.
void mix_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
             std::uint32_t w) noexcept;

// The cross-fade of n bytes, each with its own weight.
void mix_row_weighted(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* w,
                      std::size_t n) noexcept;

// The cross-fade by one weight w (0..255) of n pixels read at byte offsets into two frames:
// pixel i mixes the four bytes at a + offsets[i] with those at b + offsets[i]. Every offset
// leaves four bytes in both frames.
void gather_mix_row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint32_t* offsets,
                    std::size_t n, std::uint32_t w) noexcept;

// The instruction sets the kernels are built for. The widest one the processor has is used;
// tests switch between them to check each against the scalar rules.
enum class RowKernelSet : std::uint8_t { Baseline, Avx2 };
bool row_kernel_set_available(RowKernelSet set) noexcept;
// Uses `set` from now on (when available; false otherwise).
bool use_row_kernel_set(RowKernelSet set) noexcept;

}  // namespace brv::render::detail
