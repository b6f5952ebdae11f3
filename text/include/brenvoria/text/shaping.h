// Text-level shaping decisions: whether a text needs the shaping engine, whether a paragraph
// reads right to left, how a text splits into direction runs, and the visual order of its
// characters with Arabic contextual forms. All are pure functions of UTF-8 text (bytes that
// don't decode count as U+FFFD).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brv::text {

struct DirectionRun {
  bool right_to_left = false;
  std::string text;  // logical order and characters (a right-to-left run's brackets are mirrored by the shaper)
  friend bool operator==(const DirectionRun&, const DirectionRun&) = default;
};

struct VisualChar {
  char32_t ch = 0;       // possibly a presentation form or a mirrored bracket
  bool is_mark = false;  // a combining mark drawn on the base before it
  friend bool operator==(const VisualChar&, const VisualChar&) = default;
};

[[nodiscard]] bool needs_complex_shaping(std::string_view text);
[[nodiscard]] bool is_rtl_paragraph(std::string_view text);
[[nodiscard]] std::vector<DirectionRun> split_direction_runs(std::string_view text, bool rtl_paragraph);
[[nodiscard]] std::vector<VisualChar> order_visual_chars(std::string_view text, bool rtl_paragraph);

// The Arabic contextual forms of a letter (0: no such form), and the lam-alef ligatures.
struct ArabicForms {
  char32_t letter = 0;
  char32_t isolated = 0;
  char32_t final_form = 0;
  char32_t initial = 0;
  char32_t medial = 0;
};
[[nodiscard]] const ArabicForms* arabic_forms(char32_t letter) noexcept;
// The ligature of U+0644 with the alef `alef` (0 when it isn't one of the four alefs).
[[nodiscard]] char32_t lam_alef_ligature(char32_t alef, bool final_form) noexcept;

}  // namespace brv::text
