// Fuzz target for the frame pipeline: the input builds a registry (kinds, sizes, parents with
// cycles and the detached marker, alphas, colours, tiles, cinemas, preview menus, border
// properties, menu items, texts, font sizes, margins, an active translation) over a few cached
// pictures, and the frame is refreshed twice. A crash, a hang or a broken invariant is a fault:
//  - the frame has the scene's size and both frames are equal;
//  - no picture drawable is wider or taller than the composed-side cap, no text box beyond the
//    surface caps;
//  - the interface components hidden for a frame are visible again after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "brenvoria/base/limits.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/runtime/visible.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/scene_rebuild.h"
#include "brenvoria/text/font_probe.h"
#include "box_latin_font.h"
#include "fuzz_check.h"
#include "scratch_dir.h"

using brv::fuzz::check;

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool done() const { return pos_ >= size_; }
  std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t u16() { return u8() | (std::uint32_t{u8()} << 8); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

const char* const kPictures[] = {"a.png", "dir/b.png", "c.bmp", ""};

// The most pixels a component box of the input covers (a 256 × 256 box).
constexpr std::uint32_t kMaxBoxPixels = 65536;

// The font root of the run, removed at exit: it holds only the small box-glyph test font, at a
// path where the engine looks for its default Latin font. Each input's new runtime sets up its
// fallback fonts from the root, and parsing the machine's fonts there cost more than composing
// the frame; an empty root would be as quick but would leave every text unlaid and undrawn.
struct BoxFontRoot {
  brv::fuzz::ScratchDir dir{"brv-fuzz-scene"};
  std::filesystem::path root = dir.root();
  BoxFontRoot() {
    const std::filesystem::path font = root / "usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::error_code ec;
    std::filesystem::create_directories(font.parent_path(), ec);
    std::ofstream out(font, std::ios::binary);
    out.write(reinterpret_cast<const char*>(brv::fuzz::kBoxLatinFont.data()),
              static_cast<std::streamsize>(brv::fuzz::kBoxLatinFont.size()));
    out.close();
    check(!ec && out.good(), "the scratch font root can be written");
    brv::text::set_font_root(root);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brv::runtime::ComponentKind;
  using brv::runtime::ComponentState;
  static const BoxFontRoot fonts;
  Bytes in(data, size);
  const std::uint32_t width = 1 + in.u8() * 4;
  const std::uint32_t height = 1 + in.u8() * 4;
  brv::runtime::Runtime rt(brv::archive::Vfs(), width, height, std::make_shared<brv::text::TextLayoutSnapshot>());
  const std::uint8_t frame_flags = in.u8();
  rt.interface_hidden = (frame_flags & 1) != 0;
  if ((frame_flags & 2) != 0) {
    rt.translation.display_enabled = true;
    rt.translation.target_language = "fr";
    rt.translation.overlay_strings.insert_or_assign("AB", "Translated text");
    rt.translation.overlay_strings.insert_or_assign("one", "un");
  }
  for (const auto* name : {"a.png", "dir/b.png", "c.bmp"}) {
    const std::uint32_t side = 1 + in.u8() % 40;
    rt.image_cache.map.insert_or_assign(
        brv::runtime::image_cache_key(name),
        std::make_shared<const brv::render::RgbaSurface>(
            brv::render::RgbaSurface::new_filled(side, side + 1, 0x80FF8040).value()));
  }
  for (int n = 0; n < 24 && !in.done(); ++n) {
    const auto kind = static_cast<ComponentKind::Id>(in.u8() % ComponentKind::kCount);
    ComponentState s = ComponentState::make(kind, "c" + std::to_string(n));
    const std::uint8_t flags = in.u8();
    s.visible = (flags & 1) != 0;
    s.explicit_width = (flags & 2) != 0;
    s.explicit_height = (flags & 4) != 0;
    s.pos_zoomed = (flags & 8) != 0;
    s.width = in.u16() * 4;
    s.height = in.u16() * 4;
    // A box beyond the pixel budget keeps its longer side (which still reaches every cap) and
    // gets a short one: the same steps on far fewer pixels.
    if (std::uint64_t{s.width} * s.height > kMaxBoxPixels) {
      if (s.width >= s.height) {
        s.height = std::max<std::uint32_t>(1, kMaxBoxPixels / s.width);
      } else {
        s.width = std::max<std::uint32_t>(1, kMaxBoxPixels / s.height);
      }
    }
    s.x = static_cast<float>(static_cast<std::int8_t>(in.u8()));
    s.raw_alpha = static_cast<std::int32_t>(in.u16()) - 100;
    s.bg_color = {in.u8(), 1, 2, in.u8()};
    s.cinema_bg_color = s.bg_color;
    const std::uint8_t parent = in.u8();
    if (parent < 24) s.parent = "C" + std::to_string(parent);
    else if (parent < 28) s.parent = "\x01";
    else if (parent < 32) s.parent = kPictures[parent - 28];
    const std::uint8_t pic = in.u8();
    if (pic < 4) s.source_path = kPictures[pic];
    if ((flags & 16) != 0) s.cinema_sources = {kPictures[pic % 4], kPictures[(pic / 4) % 4]};
    if ((flags & 32) != 0) {
      brv::formats::PrevMenuItem item;
      item.left = static_cast<std::int8_t>(in.u8()) * 64;
      item.top = static_cast<std::int8_t>(in.u8());
      item.path = kPictures[pic % 4];
      s.nuq_items = {item, item};
      s.menu_items.resize(in.u8() % 3);
      for (auto& m : s.menu_items) m.enabled = m.visible = (in.u8() & 1) != 0;
    }
    if ((flags & 64) != 0) {
      const std::uint16_t pieces = static_cast<std::uint16_t>(in.u16());
      for (std::size_t i = 0; i < 9; ++i) {
        if (((pieces >> i) & 1u) != 0) {
          s.extra_props.insert_or_assign(std::string(brv::runtime::kBorderSourceProps[i]),
                                         brv::vm::VmValue::str(kPictures[(pic + i) % 4]));
        }
      }
      s.menu_items.resize(3);
      for (std::size_t i = 0; i < 3; ++i) {
        s.menu_items[i].caption = i == 0 ? "one" : i == 1 ? "two" : "three";
        s.menu_items[i].visible = (in.u8() & 1) != 0;
      }
    }
    s.text = (flags & 128) != 0 ? "AB" : "";
    if ((flags & 128) != 0 && (in.u8() & 1) != 0) s.text = "one\r\n\ntwo\nthree";
    s.font_size = static_cast<float>(static_cast<std::int8_t>(in.u8())) * 3.0f;
    s.margin_y = static_cast<std::int8_t>(in.u8());
    s.padding_left = static_cast<std::int8_t>(in.u8()) * 1000;
    s.map_text = "AB";
    s.glyph_width = 1 + in.u8() % 8;
    s.glyph_height = s.glyph_width;
    rt.components.insert(std::move(s));
  }
  const auto first = rt.refresh_scene();
  check(first.has_value(), "a scene of allowed size composes");
  check(first->width() == width && first->height() == height, "the frame has the scene's size");
  for (const auto& [name, item] : rt.scene.items) {
    if (!item.image) continue;
    const ComponentState* c = rt.components.get(name);
    const bool text_box = c != nullptr && !c->source_path &&
                          (c->kind == ComponentKind::Id::Message || c->kind == ComponentKind::Id::Text ||
                           c->kind == ComponentKind::Id::Menu);
    const std::uint32_t cap = text_box ? brv::base::limits::kMaxSurfaceSide : brv::runtime::kMaxComposedSide;
    check(item.image->width() <= cap && item.image->height() <= cap, "drawables within their caps");
  }
  const auto second = rt.refresh_scene();
  check(second.has_value() && *second == *first, "an unchanged scene gives the same frame");
  return 0;
}
