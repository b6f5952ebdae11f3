// Pointer, wheel, key, idle, right-click and edit targeting over the component registry. The
// queries read component records only (not the scene's hit test); the one scene datum read is
// the size the last rebuild recorded for a component whose own size has a zero side.
#pragma once

#include <cstdint>
#include <string>

#include "brenvoria/render/scene.h"
#include "brenvoria/runtime/component.h"
#include "brenvoria/runtime/registry.h"

namespace brv::runtime {

// A component's rectangle in frame pixels.
struct AbsoluteRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  friend bool operator==(const AbsoluteRect&, const AbsoluteRect&) = default;
};

// Parent steps the rectangle's position follows at most.
inline constexpr int kPositionParentSteps = 64;

// The component's rectangle: its position plus its ancestors' (visibility not consulted), the
// larger of `width`/`orig_width` and of `height`/`orig_height`, a zero side taken from the
// scene node of the same name when there is one.
[[nodiscard]] AbsoluteRect absolute_position(const ComponentRegistry& registry, const render::Scene& scene,
                                             const ComponentState& state);

// Half-open: the left and top edges are inside, the right and bottom edges are not; an empty
// rectangle or a NaN holds no point.
[[nodiscard]] bool point_in_rect(const AbsoluteRect& rect, float x, float y) noexcept;

// A handler text counts as empty when nothing remains after trimming Unicode white space.
[[nodiscard]] std::string handler_text(const ComponentState& state, std::string_view property);

}  // namespace brv::runtime
