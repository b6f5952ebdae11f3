// Resource files a component loads when a script sets its file: the image names an animation
// file holds, and the menu items of a preview menu.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "brenvoria/base/text_encoding.h"
#include "brenvoria/formats/prev_menu.h"
#include "brenvoria/runtime/component.h"

namespace brv::runtime {

// Files of this many bytes or fewer hold no image name.
inline constexpr std::uint64_t kAnimationNameScanMinBytes = 18;
// Where the scan for names starts, past the file's fixed header.
inline constexpr std::uint64_t kAnimationNameScanStart = 13;
// A name candidate is longer than 4 and at most 260 bytes (a path of the games' platform).
inline constexpr std::uint32_t kAnimationNameMinExclusive = 4;
inline constexpr std::uint32_t kAnimationNameMax = 260;

// The image names an animation file mentions, each once, in the order they appear. At each
// offset from 13 a little-endian u32 length n introduces a candidate of n bytes (4 < n <= 260,
// inside the file, no byte below 32 or equal to 127); a byte-order mark chooses UTF-8 or
// UTF-16, otherwise `encoding` decodes it, and a candidate that does not decode cleanly is
// dropped. A trimmed name ending in an image extension is listed and the scan goes on after
// it; anything else moves the scan on by one byte. Offsets are computed in 64 bits, and no
// byte past the end is read.
[[nodiscard]] std::vector<std::string> scan_animation_image_names(std::span<const std::uint8_t> bytes,
                                                                  base::TextEncoding encoding);

// One menu item per preview-menu item: its name as caption, its group, enabled and visible.
[[nodiscard]] std::vector<MenuItemState> menu_items_from_prev_menu(const std::vector<formats::PrevMenuItem>& items);

}  // namespace brv::runtime
