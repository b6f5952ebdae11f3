// Fuzz target for component properties: the input drives a few component states, each of a
// kind chosen by the input, through a series of property sets and gets. Names come from the
// property table, from numeric forms (ids, signs, out-of-range numbers) or straight from the
// input's bytes; values are of every VmValue variant, with integers and floats at their
// edges. A crash, a sanitizer report or a broken invariant is a fault; after every set:
//  - width = max(raw_width, 0) and height = max(raw_height, 0);
//  - clip_rect is present exactly when both clip sizes are non-zero, and then holds them;
//  - glyph sizes are at least 1, raw_alpha is within 0..511;
//  - a Null value changes nothing, every other set raises the revision by one.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/runtime/component.h"
#include "brenvoria/runtime/properties.h"
#include "fuzz_check.h"

using brv::fuzz::check;
using brv::runtime::ComponentKind;
using brv::runtime::ComponentState;
using brv::vm::VmValue;

namespace {

// Reads the input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool done() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }
  std::string text(std::size_t max) {
    const std::size_t n = byte() % (max + 1);
    std::string out;
    for (std::size_t i = 0; i < n && !done(); ++i) out.push_back(static_cast<char>(byte()));
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr std::string_view kNames[] = {
    "x", "left", "y", "top", "w", "width", "h", "height", "z", "priority", "ox", "oy", "plusx", "plusy", "value",
    "min", "max", "pagesize", "pan", "volume", "alpha", "zoomx", "zoomy", "scalex", "scaley", "angle", "rotation",
    "mirror", "flipy", "blend", "color", "fontcolor", "fontbordercolor", "fontshadowcolor", "fontborder",
    "fontshadow", "font", "fontsize", "fontstyle", "text", "caption", "parent", "source", "mask", "hoversource",
    "pressedsource", "clickedsource", "cursor", "maptext", "loop", "interval", "halign", "paused", "playing",
    "visible", "enabled", "focus", "vertical", "clipleft", "cliptop", "clipwidth", "clipheight", "tonered",
    "tonegreen", "toneblue", "tonegray", "brightness", "marginx", "marginy", "linespace", "textdelay", "rowcount",
    "topindex", "glyphwidth", "glyphheight", "ignoremouse", "paddingleft", "paddingright", "index", "count", "name",
    "class", "caretx", "caretheight", "origwidth", "handlekey", " PR_LEFT ", "+3", "-3", "173", "65536", "+-3",
    "+", "-", "PR_", "",
};

constexpr double kDoubles[] = {0.0, -0.0, 0.5, -0.5, 255.0, 256.0, -1.0, 1e300, -1e300, 3.4028235677973366e38,
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), 4.9e-324};

constexpr std::int64_t kInts[] = {0, 1, -1, 255, 256, 511, 512, 16384, -65536, -65537, 4096, 0x7FFFFFFF,
                                  std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                  std::int64_t{1} << 40};

std::string property_name(Input& in) {
  const std::uint8_t form = in.byte() % 4;
  if (form == 0) return std::string(kNames[in.byte() % std::size(kNames)]);
  if (form == 1) return std::to_string(in.u64() % 70000);  // ids, past 172 and past 16 bits
  if (form == 2) return (in.byte() % 2 != 0 ? "+" : "-") + std::to_string(in.byte());
  return in.text(20);
}

VmValue value(Input& in, int depth = 0) {
  switch (in.byte() % 8) {
    case 0: return VmValue();
    case 1: return VmValue::integer(kInts[in.byte() % std::size(kInts)]);
    case 2: return VmValue::integer(static_cast<std::int64_t>(in.u64()));
    case 3: return VmValue::flt(kDoubles[in.byte() % std::size(kDoubles)]);
    case 4: return VmValue::boolean(in.byte() % 2 != 0);
    case 5: return VmValue::str(in.text(24));
    case 6: {
      if (depth > 2) return VmValue();
      VmValue::ArrayData items;
      for (int i = in.byte() % 3; i > 0; --i) items.push_back(value(in, depth + 1));
      return VmValue::array(std::move(items));
    }
    default: {
      if (depth > 2) return VmValue();
      VmValue::StructData fields;
      for (int i = in.byte() % 3; i > 0; --i) fields.insert_or_assign(in.text(4), value(in, depth + 1));
      return VmValue::structure(std::move(fields));
    }
  }
}

void check_invariants(const ComponentState& s) {
  check(s.width == static_cast<std::uint32_t>(s.raw_width > 0 ? s.raw_width : 0), "width = max(raw_width, 0)");
  check(s.height == static_cast<std::uint32_t>(s.raw_height > 0 ? s.raw_height : 0), "height = max(raw_height, 0)");
  const bool clip = s.clip_width != 0 && s.clip_height != 0;
  check(s.clip_rect.has_value() == clip, "clip_rect present exactly when both clip sizes are non-zero");
  if (clip) {
    check(s.clip_rect->x == s.clip_left && s.clip_rect->y == s.clip_top && s.clip_rect->width == s.clip_width &&
              s.clip_rect->height == s.clip_height,
          "clip_rect holds the clip fields");
  }
  check(s.glyph_width >= 1 && s.glyph_height >= 1, "glyph sizes are at least 1");
  check(s.raw_alpha >= 0 && s.raw_alpha <= 511, "raw_alpha within 0..511");
  check(s.raw_width >= -65536 && s.raw_width <= 16384 && s.raw_height >= -65536 && s.raw_height <= 16384,
        "raw sizes within -65536..16384");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::vector<ComponentState> states;
  for (int i = 1 + in.byte() % 3; i > 0; --i) {
    const auto kind_index = in.byte() % ComponentKind::kCount;
    const ComponentKind kind = kind_index + 1 == ComponentKind::kCount
                                   ? ComponentKind::custom(in.text(8))
                                   : ComponentKind(static_cast<ComponentKind::Id>(kind_index));
    states.push_back(ComponentState::make(kind, "c" + std::to_string(i)));
    check_invariants(states.back());
  }
  for (int step = 0; step < 256 && !in.done(); ++step) {
    ComponentState& s = states[in.byte() % states.size()];
    const std::string name = property_name(in);
    if (in.byte() % 4 == 0) {
      (void)s.get_prop(name);
      (void)s.visible_menu_rows();
      continue;
    }
    const VmValue v = value(in);
    const std::uint64_t before = s.revision;
    s.set_prop(name, v);
    check(s.revision == (v.is_null() ? before : before + 1), "a set raises the revision once, a Null set not at all");
    check_invariants(s);
    (void)s.get_prop(name);
  }
  return 0;
}
