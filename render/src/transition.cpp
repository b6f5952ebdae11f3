// Transition selection (a Flip command's effect text or numeric effect code to a
// TransitionKind) and the timing of a FlipTransition.
#include "brenvoria/render/transition.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"

namespace brv::render {

namespace {

using K = TransitionKind;

constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kBlack{0, 0, 0, 255};
// The feather of a rule mask chosen by name or code (the f32 nearest 0.08).
constexpr float kDefaultFeather = 0.08f;


// A plain substring test, so a word also matches inside a longer one.
bool contains(std::string_view t, std::string_view word) { return t.find(word) != std::string_view::npos; }

// The named effects, tested in order: the first match wins, so "white flash" is a white fade
// and "clockfan" a clock hand.
TransitionKind kind_by_name(std::string_view t) {
  if (contains(t, "white")) return {K::FadeColor{kWhite}};
  if (contains(t, "black")) return {K::FadeColor{kBlack}};
  if (contains(t, "flash")) return {K::Flash{}};
  if (contains(t, "dither")) return {K::Dither{}};
  if (contains(t, "clock")) return {K::Clockhand{}};
  if (contains(t, "wfan")) return {K::Fan{true}};
  if (contains(t, "fan")) return {K::Fan{false}};
  if (contains(t, "ripple")) return {K::Ripple{6}};
  if (contains(t, "grid")) return {K::Grid{40, std::nullopt}};
  // Only the underscored or joined spellings match here, so "wipe left" (with a space) falls
  // through and ends as a plain Fade.
  if (contains(t, "wipe_left") || contains(t, "wipeleft")) return {K::Wipe{Direction::Left}};
  if (contains(t, "wipe_right") || contains(t, "wiperight")) return {K::Wipe{Direction::Right}};
  if (contains(t, "wipe_up") || contains(t, "wipeup")) return {K::Wipe{Direction::Up}};
  if (contains(t, "wipe_down") || contains(t, "wipedown") || t == "wipe") return {K::Wipe{Direction::Down}};
  if (contains(t, "slide_left") || contains(t, "slideleft")) return {K::Slide{Direction::Left}};
  if (contains(t, "slide_right") || contains(t, "slideright")) return {K::Slide{Direction::Right}};
  if (contains(t, "slide_up") || contains(t, "slideup")) return {K::Slide{Direction::Up}};
  if (contains(t, "slide_down") || contains(t, "slidedown") || t == "slide") return {K::Slide{Direction::Down}};
  // "vert" anywhere in the text gives vertical blinds, otherwise horizontal, always with 16 bands.
  if (contains(t, "blind") || contains(t, "curtain")) {
    return {K::Blinds{contains(t, "vert") ? Orientation::Vertical : Orientation::Horizontal, 16}};
  }
  if (contains(t, "mosaic") || contains(t, "pixel")) return {K::Mosaic{24}};
  // "close" anywhere in the text gives a closing iris: "circle close" becomes Iris{false}.
  if (contains(t, "iris") || contains(t, "circle") || contains(t, "spot")) return {K::Iris{!contains(t, "close")}};
  // "inv" anywhere in the text inverts the rule mask.
  if (contains(t, "rule") || contains(t, "mask")) return {K::RuleMask{kDefaultFeather, contains(t, "inv")}};
  // Text that matches none of the names above becomes a plain fade.
  return {K::Fade{}};
}

// lo is positive in every call, so the clamped value converts to u32 unchanged.
std::uint32_t clamp_size(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::uint32_t>(std::clamp(v, lo, hi));  // lo > 0, so never negative
}

}  // namespace

// The text is trimmed and lowercased first, so " Wipe_Left " is read as "wipe_left". "wp_12"
// becomes from_effect_code(12, 0, 0), a white fade. "wipe_left" has no number after the prefix and
// goes on to the name tests. "wp_" alone is not longer than its prefix, so it also goes to the
// names and ends as a fade.
TransitionKind TransitionKind::parse_spec(std::string_view text) {
  const std::string t = base::to_ascii_lower(base::trim_white_space(text));
  if (t.empty()) return {Instant{}};
  // "wp_N" and "wipe_N" name an effect code; a rest that is not a number is a name again.
  for (const std::string_view prefix : {std::string_view("wp_"), std::string_view("wipe_")}) {
    if (t.size() > prefix.size() && t.starts_with(prefix)) {
      if (const auto n = base::parse_decimal<std::int64_t>(std::string_view(t).substr(prefix.size()))) {
        return from_effect_code(*n, 0, 0);
      }
    }
  }
  if (t == "cut" || t == "none" || t == "instant") return {Instant{}};
  return kind_by_name(t);
}

// Each size clamps parameter into its effect's range. A parameter of 0 gives 4 blinds, 8-pixel
// grids, a ripple of 2 and 16-pixel blocks; 500 gives 64, 160, 32 and 128. A negative direction
// reverses the slides, the iris of codes 20 and 36, and the rule mask.
TransitionKind TransitionKind::from_effect_code(std::int64_t code, std::int32_t parameter, std::int32_t direction) {
  const std::uint32_t a4 = clamp_size(parameter, 4, 64);
  const std::uint32_t a8 = clamp_size(parameter, 8, 160);
  const std::uint32_t a2 = clamp_size(parameter, 2, 32);
  const std::uint32_t a16 = clamp_size(parameter, 16, 128);
  const bool reversed = direction < 0;
  // The cast to u64 makes a negative code very large, so -1 reaches the default case.
  switch (static_cast<std::uint64_t>(code)) {
    case 0:
      return {Instant{}};
    case 1:
      return {Fade{}};
    case 2:
      return {Blinds{Orientation::Horizontal, a4}};
    case 3:
      return {Blinds{Orientation::Vertical, a4}};
    case 4:
      return {Blinds{Orientation::Horizontal, 2}};
    case 5:
      return {Blinds{Orientation::Vertical, 2}};
    case 6:
      return {Slide{reversed ? Direction::Right : Direction::Left}};
    case 7:
      return {Slide{reversed ? Direction::Down : Direction::Up}};
    case 8:
      return {Grid{a8, std::nullopt}};
    case 9:
      return {Grid{a8, Orientation::Horizontal}};
    case 10:
      return {Grid{a8, Orientation::Vertical}};
    case 11:
      return {Dither{}};
    case 12:
      return {FadeColor{kWhite}};
    case 13:
      return {FadeColor{kBlack}};
    case 14:
      return {Flash{}};
    case 15:
      return {Mosaic{24}};
    case 16:
      return {Wipe{Direction::Right}};
    case 17:
      return {Wipe{Direction::Down}};
    case 18:
      return {Wipe{Direction::Right}};
    case 19:
      return {Wipe{Direction::Down}};
    case 20:
      return {Iris{!reversed}};
    case 21:
      return {Wipe{Direction::Right}};
    case 22:
      return {FadeColor{kWhite}};
    case 23:
      return {FadeColor{kBlack}};
    case 24:
      return {Ripple{a2}};
    case 25:
      return {Iris{false}};
    case 26:
      return {Iris{true}};
    case 27:
      return {FadeColor{kWhite}};
    case 28:
      return {FadeColor{kBlack}};
    case 29:
      return {RandomBlocks{a16, false}};
    case 30:
      return {Wipe{Direction::Right}};
    case 31:
      return {Wipe{Direction::Down}};
    case 32:
      return {RuleMask{kDefaultFeather, reversed}};
    case 33:
      return {Clockhand{}};
    case 34:
      return {Fan{false}};
    case 35:
      return {Fan{true}};
    case 36:
      return {Iris{!reversed}};
    case 37:
      return {RandomBlocks{a16, true}};
    case 38:
      return {RandomBlocks{a16, false}};
    // Codes above 38 and all negative codes become a plain fade.
    default:
      return {Fade{}};
  }
}

// An Instant kind or a zero duration counts as complete at once. Otherwise progress is elapsed
// over duration, capped at 1: 250 ms of 1000 ms gives 0.25.
float FlipTransition::progress() const noexcept {
  if (duration_ms == 0 || std::holds_alternative<TransitionKind::Instant>(kind.value)) return 1.0f;
  return std::min(static_cast<float>(elapsed_ms) / static_cast<float>(duration_ms), 1.0f);
}

// Returns true once the transition is finished. The add saturates, so elapsed_ms never wraps back
// below the duration. An Instant kind finishes on the first call, even with 0 ms.
bool FlipTransition::advance(std::uint32_t ms) noexcept {
  elapsed_ms = base::saturating_add(elapsed_ms, ms);
  return elapsed_ms >= duration_ms || std::holds_alternative<TransitionKind::Instant>(kind.value);
}

}  // namespace brv::render
