// The widget overlay: paints one interactive scene node (button, map, gauge, slider, edit box,
// scroll bar) over the composed frame from the node alone: its rectangle, an image per state,
// the fills of value controls, and a caption or field text laid out and drawn on top.
#pragma once

#include "brenvoria/render/scene.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/text/font.h"

namespace brv::text {

// Opacity of a button's image when the button is not mouse-enabled.
inline constexpr std::uint8_t kDisabledImageOpacity = 140;
// Alpha of a disabled button's background colour.
inline constexpr std::uint8_t kDisabledFillAlpha = 120;

// Draws nothing unless the node is visible and has a non-zero width and height.
void draw_widget_overlay(const render::SceneNode& node, render::RgbaSurface& frame, FontSet& fonts);

}  // namespace brv::text
