// Fuzz target for direction runs, visual order and run shaping: the first byte picks the
// paragraph direction and the pixel size, the rest is text (made valid UTF-8 first, as the
// engine's texts always are). Direction runs, which go to the shaper, hold only characters of
// the input; every character of the visual order must come from the input, be one of its
// Arabic forms or lam-alef ligatures, or be its mirrored bracket.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/text/char_class.h"
#include "brenvoria/text/complex_shaping.h"
#include "brenvoria/text/shaping.h"

namespace {

using brv::fuzz::check;
namespace t = brv::text;

// Characters shaping with no font at hand still walks through the whole font search; a cap
// keeps each input quick.
constexpr std::size_t kMaxShapedBytes = 2048;

std::set<char32_t> allowed_output(std::string_view text) {
  std::set<char32_t> allowed;
  bool has_lam = false;
  while (!text.empty()) {
    const auto step = brv::base::utf8_decode_one(text);
    text.remove_prefix(step.len);
    const char32_t c = step.cp;
    allowed.insert(c);
    allowed.insert(t::mirror_bracket(c));
    if (const auto* f = t::arabic_forms(c)) {
      for (char32_t form : {f->isolated, f->final_form, f->initial, f->medial}) {
        if (form != 0) allowed.insert(form);
      }
    }
    has_lam = has_lam || c == 0x0644;
  }
  if (has_lam) {
    for (char32_t alef : {0x0622, 0x0623, 0x0625, 0x0627}) {
      allowed.insert(t::lam_alef_ligature(alef, false));
      allowed.insert(t::lam_alef_ligature(alef, true));
    }
  }
  return allowed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool rtl = (data[0] & 1) != 0;
  const float sizes[] = {0.5f, 1.0f, 16.0f, 24.0f, 300.0f, NAN, INFINITY, 1e30f};
  const float px = sizes[(data[0] >> 1) & 7];
  const float scales[] = {1.0f, 0.0f, 0.72f, 10.0f};
  const float scale = scales[(data[0] >> 4) & 3];
  const std::string text = brv::base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::set<char32_t> allowed = allowed_output(text);
  std::set<char32_t> input;
  for (std::string_view rest = text; !rest.empty();) {
    const auto step = brv::base::utf8_decode_one(rest);
    rest.remove_prefix(step.len);
    input.insert(step.cp);
  }

  for (const auto& run : t::split_direction_runs(text, rtl)) {
    check(!run.text.empty(), "direction runs are never empty");
    check(brv::base::is_valid_utf8(run.text), "direction runs are UTF-8");
    for (std::string_view rest = run.text; !rest.empty();) {
      const auto step = brv::base::utf8_decode_one(rest);
      rest.remove_prefix(step.len);
      check(input.count(step.cp) == 1, "direction runs hold input characters as written");
      check(!t::is_invisible_format(step.cp) || t::is_joiner_control(step.cp), "direction runs drop invisibles");
    }
  }
  for (const auto& v : t::order_visual_chars(text, rtl)) {
    check(allowed.count(v.ch) == 1, "visual characters come from the input, its forms or its mirrors");
    check(!t::is_invisible_format(v.ch), "visual order drops invisibles");
    check(v.is_mark == t::is_combining_mark(v.ch), "the mark flag is the mark class");
  }
  (void)t::needs_complex_shaping(text);
  (void)t::is_rtl_paragraph(text);

  if (text.size() <= kMaxShapedBytes) {
    if (const auto bitmap = t::shape_complex_run(text, rtl, px, scale)) {
      check(bitmap->coverage.size() == static_cast<std::size_t>(bitmap->width) * bitmap->height, "bitmap size");
      check(bitmap->width <= t::kShapedRunMaxWidth && bitmap->height <= t::kShapedRunMaxHeight, "canvas bound");
    }
    (void)t::measure_complex_run(text, rtl, px, scale);
  }
  return 0;
}
