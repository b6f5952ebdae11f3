// The runtime snapshot's JSON text: every record described once (base/json_io.h), which drives
// the writer, both read forms, the missing-member check and the defaults.
#include <array>
#include <charconv>
#include <limits>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/json_io.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/try.h"
#include "brenvoria/render/error.h"
#include "brenvoria/runtime/snapshot.h"
#include "brenvoria/vm/save_json.h"
#include "brenvoria/vm/save_records.h"

namespace brv::runtime::snap {

using base::JsonRecordInfo;
using base::JsonVariantInfo;

// Each info pairs a record's name with its member count as text. The count matches the m(...)
// calls in that record's JsonDescribe below: 8 here, 102 for ComponentState, 30 for PrevMenuItem.
// Adding or removing a member therefore means changing this text too.
inline constexpr JsonRecordInfo kSnapshotInfo{"struct HostSnapshot", "struct HostSnapshot with 8 elements"};
inline constexpr JsonRecordInfo kRegistryInfo{"struct ComponentRegistry", "struct ComponentRegistry with 2 elements"};
inline constexpr JsonRecordInfo kMotionInfo{"struct ActiveMotion", "struct ActiveMotion with 8 elements"};
inline constexpr JsonRecordInfo kStateInfo{"struct ComponentState", "struct ComponentState with 102 elements"};
inline constexpr JsonRecordInfo kFlipInfo{"struct FlipTransition", "struct FlipTransition with 6 elements"};
inline constexpr JsonRecordInfo kSurfaceInfo{"struct RgbaSurface", "struct RgbaSurface with 3 elements"};
inline constexpr JsonRecordInfo kColorInfo{"struct Color", "struct Color with 4 elements"};
inline constexpr JsonRecordInfo kRectInfo{"struct Rect", "struct Rect with 4 elements"};
inline constexpr JsonRecordInfo kToneInfo{"struct ColorTone", "struct ColorTone with 6 elements"};
inline constexpr JsonRecordInfo kMenuItemInfo{"struct MenuItemState", "struct MenuItemState with 6 elements"};
inline constexpr JsonRecordInfo kMapRegionInfo{"struct MapRegion", "struct MapRegion with 3 elements"};
inline constexpr JsonRecordInfo kPrevItemInfo{"struct PrevMenuItem", "struct PrevMenuItem with 30 elements"};
// Rgb is written as a three-element array rather than an object. A save slot entry is written as a
// two-element array of name text and bytes.
inline constexpr std::string_view kRgbText = "an array of length 3";
inline constexpr std::string_view kSlotEntryText = "a tuple of size 2";

// Struct alternatives of TransitionKind carry their own info, and the same count rule applies as
// for the records above.
inline constexpr JsonRecordInfo kBlindsInfo{"struct variant TransitionKind::Blinds",
                                            "struct variant TransitionKind::Blinds with 2 elements"};
inline constexpr JsonRecordInfo kGridInfo{"struct variant TransitionKind::Grid",
                                          "struct variant TransitionKind::Grid with 2 elements"};
inline constexpr JsonRecordInfo kRippleInfo{"struct variant TransitionKind::Ripple",
                                            "struct variant TransitionKind::Ripple with 1 element"};
inline constexpr JsonRecordInfo kRuleMaskInfo{"struct variant TransitionKind::RuleMask",
                                              "struct variant TransitionKind::RuleMask with 2 elements"};
inline constexpr JsonRecordInfo kMosaicInfo{"struct variant TransitionKind::Mosaic",
                                            "struct variant TransitionKind::Mosaic with 1 element"};
inline constexpr JsonRecordInfo kIrisInfo{"struct variant TransitionKind::Iris",
                                          "struct variant TransitionKind::Iris with 1 element"};
inline constexpr JsonRecordInfo kFanInfo{"struct variant TransitionKind::Fan",
                                         "struct variant TransitionKind::Fan with 1 element"};
inline constexpr JsonRecordInfo kRandomBlocksInfo{"struct variant TransitionKind::RandomBlocks",
                                                  "struct variant TransitionKind::RandomBlocks with 2 elements"};

// The names follow variant index order, because the switch in JsonDescribe<TransitionKind> treats
// index i as kTransitionNames[i]. This table must therefore keep TransitionKind::Variant's order.
inline constexpr std::array<std::string_view, 16> kTransitionNames = {
    "Instant", "Fade",   "FadeColor", "Wipe", "Slide",     "Blinds", "Grid", "Dither",
    "Flash",   "Ripple", "RuleMask",  "Mosaic", "Iris", "Clockhand", "Fan", "RandomBlocks"};
// Bit i marks name i as a unit alternative: Instant, Fade, Dither, Flash, Clockhand. The next mask
// marks the struct alternatives. Indices 2 to 4 (FadeColor, Wipe, Slide) are in neither mask and
// carry a single plain payload, matching the switch below.
inline constexpr std::uint64_t kTransitionUnits = (1u << 0) | (1u << 1) | (1u << 7) | (1u << 8) | (1u << 13);
inline constexpr std::uint64_t kTransitionStructs =
    (1u << 5) | (1u << 6) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 14) | (1u << 15);
inline constexpr JsonVariantInfo kTransitionInfo{kTransitionNames, kTransitionUnits, kTransitionStructs};

// Names of unit enums. Each value is handled through json_unit_enum with its table, so the tables
// follow the enum order.
inline constexpr std::array<std::string_view, 4> kDirectionNames = {"Left", "Right", "Up", "Down"};
inline constexpr std::array<std::string_view, 2> kOrientationNames = {"Horizontal", "Vertical"};
inline constexpr std::array<std::string_view, 8> kBlendNames = {"Normal", "Add",     "Subtract", "Multiply",
                                                                "Screen", "Lighten", "Darken",   "Opaque"};
inline constexpr std::array<std::string_view, 4> kWidgetStateNames = {"Normal", "Hovered", "Pressed", "Disabled"};

// Indexed by ComponentKind::Id, since the variant index passed below is the cast of k.id().
inline constexpr std::array<std::string_view, ComponentKind::kCount> kKindNames = {
    "Box",    "Image", "Tile",  "Message", "Button",   "Map",  "Gauge",   "Slider", "Edit",    "Scroll",
    "Timer",  "Sound", "Movie", "Cinema",  "PrevMenu", "Text", "CGLabel", "Menu",   "Cabinet", "Custom"};
inline constexpr std::size_t kCustomKind = static_cast<std::size_t>(ComponentKind::Id::Custom);
// Every index below Custom's is a unit alternative and none is a struct. Custom alone carries a
// payload, its name text.
inline constexpr JsonVariantInfo kKindInfo{kKindNames, (std::uint64_t{1} << kCustomKind) - 1, 0};

// Levels of arrays and objects around a script value in the snapshot: the top object and the
// `sys_vars` map; the top object, the registry, its `components` map, the state and its
// `extra_props` map.
inline constexpr std::uint32_t kSysVarLevels = 2;
// check_value_depths passes these counts to check_vm_value_json_depth, so each value's depth is
// measured together with the levels around it.
inline constexpr std::uint32_t kExtraPropLevels = 5;

// The text-road functions of the script machine's value maps.
inline constexpr auto kWriteValueMap = [](const vm::VmValue::StructData& m, std::string& out) {
  // Value maps (sys_vars and extra_props) are written and read by the script machine's own JSON
  // functions, plugged in through json_foreign.
  vm::write_vm_value_map_json(m, out);
};
inline constexpr auto kReadValueMap = [](base::JsonTextReader& r) { return vm::read_vm_value_map_json(r); };

// A byte list: written and read without a value per element.
struct ByteList {
  // Holds a reference, so a visit reads into or writes from the caller's vector directly. The
  // whole list goes through append_json_bytes and read_byte_list.
  std::vector<std::uint8_t>& bytes;
  template <class Io>
  void json_visit_with(Io& io) {
    // Io::kReads chooses reading or writing at compile time; the descriptions in this file branch
    // on it the same way.
    if constexpr (Io::kReads) {
      io.foreign(bytes, kRead);
    } else {
      io.foreign(bytes, kWrite);
    }
  }
  static constexpr auto kWrite = [](const std::vector<std::uint8_t>& b, std::string& out) {
    base::append_json_bytes(out, b);
  };
  static constexpr auto kRead = [](base::JsonTextReader& r) { return r.read_byte_list(); };
};

// The slot map: keys are quoted decimal slot numbers, written in ascending numeric order.
using SlotMap = std::map<std::int32_t, SaveSlotEntry>;
// Slot keys are integers but JSON member names are text, so the slot map uses these hand-written
// functions instead of a description.
void write_slot_map(const SlotMap& slots, std::string& out);
std::expected<SlotMap, base::JsonError> read_slot_map(base::JsonTextReader& r);

}  // namespace brv::runtime::snap

namespace brv::base {

using namespace brv::runtime::snap;  // NOLINT: the tables above, in this file only

template <>
struct JsonDescribe<render::Color> {
  template <class Io, class C>
  static void visit(Io& io, C& c) {
    // Each m(name, field) names a member once, and the same list drives both writing in this order
    // and reading.
    io.record(kColorInfo, [&](auto& m) {
      m("r", c.r);
      m("g", c.g);
      m("b", c.b);
      m("a", c.a);
    });
  }
};

template <>
struct JsonDescribe<render::Rgb> {
  template <class Io, class C>
  static void visit(Io& io, C& c) {
    io.tuple(kRgbText, [&](auto& e) {
      e(c.r);
      e(c.g);
      e(c.b);
    });
  }
};

template <>
struct JsonDescribe<render::Rect> {
  template <class Io, class R>
  static void visit(Io& io, R& r) {
    io.record(kRectInfo, [&](auto& m) {
      m("x", r.x);
      m("y", r.y);
      m("width", r.width);
      m("height", r.height);
    });
  }
};

template <>
struct JsonDescribe<render::ColorTone> {
  template <class Io, class T>
  static void visit(Io& io, T& t) {
    io.record(kToneInfo, [&](auto& m) {
      m("red", t.red);
      m("green", t.green);
      m("blue", t.blue);
      m("gray", t.gray);
      m("tint", t.tint);
      m("invert", t.invert);
    });
  }
};

template <>
struct JsonDescribe<render::BlendMode> {
  template <class Io, class B>
  static void visit(Io& io, B& b) {
    json_visit(io, json_unit_enum(b, kBlendNames));
  }
};
template <>
struct JsonDescribe<render::WidgetState> {
  template <class Io, class W>
  static void visit(Io& io, W& w) {
    json_visit(io, json_unit_enum(w, kWidgetStateNames));
  }
};
template <>
struct JsonDescribe<render::Direction> {
  template <class Io, class D>
  static void visit(Io& io, D& d) {
    json_visit(io, json_unit_enum(d, kDirectionNames));
  }
};
template <>
struct JsonDescribe<render::Orientation> {
  template <class Io, class O>
  static void visit(Io& io, O& o) {
    json_visit(io, json_unit_enum(o, kOrientationNames));
  }
};

// A surface is read into its parts and adopted only when they make a valid one: at most
// kMaxSurfacePixels pixels, then exactly width × height × 4 bytes (the order the surface
// checks in). Drawing code relies on valid surfaces.
template <>
struct JsonDescribe<render::RgbaSurface> {
  template <class Io, class S>
  static void visit(Io& io, S& s) {
    if constexpr (Io::kReads) {
      std::uint32_t width = 0;
      std::uint32_t height = 0;
      std::vector<std::uint8_t> data;
      io.record(kSurfaceInfo, [&](auto& m) {
        m("width", width);
        m("height", height);
        m("data", ByteList{data});
      });
      // A failed member read stops here, before width and height are used.
      if (!io.ok()) return;
      // The product is taken in 64 bits. 65536 × 65536 is 4,294,967,296, which would wrap to 0 in
      // u32 and pass the limit.
      if (std::uint64_t{width} * height > base::limits::kMaxSurfacePixels) {
        return io.fail(render::RenderError::invalid_dimensions(width, height).message());
      }
      // s is replaced only when from_pixels succeeds, so a failed read leaves it unchanged.
      auto made = render::RgbaSurface::from_pixels(width, height, std::move(data));
      if (!made) return io.fail(made.error().message());
      s = std::move(*made);
    } else {
      std::uint32_t width = s.width();
      std::uint32_t height = s.height();
      // The writer sends the surface's bytes as a span, paired with ByteList::kRead because
      // json_foreign takes both directions.
      const auto data = s.data();
      io.record(kSurfaceInfo, [&](auto& m) {
        m("width", width);
        m("height", height);
        m("data", json_foreign(
                      data, [](std::span<const std::uint8_t> d, std::string& out) { append_json_bytes(out, d); },
                      ByteList::kRead));
      });
    }
  }
};

template <>
struct JsonDescribe<render::TransitionKind::Blinds> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    io.record(kBlindsInfo, [&](auto& m) {
      m("orientation", v.orientation);
      m("bands", v.bands);
    });
  }
};
template <>
struct JsonDescribe<render::TransitionKind::Grid> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    io.record(kGridInfo, [&](auto& m) {
      m("cell_size", v.cell_size);
      m("orientation", v.orientation);
    });
  }
};
template <>
struct JsonDescribe<render::TransitionKind::Ripple> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    io.record(kRippleInfo, [&](auto& m) { m("amplitude", v.amplitude); });
  }
};
template <>
struct JsonDescribe<render::TransitionKind::RuleMask> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    io.record(kRuleMaskInfo, [&](auto& m) {
      m("feather", v.feather);
      m("invert", v.invert);
    });
  }
};
template <>
struct JsonDescribe<render::TransitionKind::Mosaic> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    io.record(kMosaicInfo, [&](auto& m) { m("max_block", v.max_block); });
  }
};
template <>
struct JsonDescribe<render::TransitionKind::Iris> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    io.record(kIrisInfo, [&](auto& m) { m("open", v.open); });
  }
};
template <>
struct JsonDescribe<render::TransitionKind::Fan> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    // The field is_double is stored under the member name "double".
    io.record(kFanInfo, [&](auto& m) { m("double", v.is_double); });
  }
};
template <>
struct JsonDescribe<render::TransitionKind::RandomBlocks> {
  template <class Io, class V>
  static void visit(Io& io, V& v) {
    io.record(kRandomBlocksInfo, [&](auto& m) {
      m("block_size", v.block_size);
      m("coil", v.coil);
    });
  }
};

template <>
struct JsonDescribe<render::TransitionKind> {
  template <class Io, class K>
  static void visit(Io& io, K& k) {
    using TK = render::TransitionKind;
    // When writing, the held index selects the case. When reading, i is the index of the name
    // found in the text.
    io.variant(kTransitionInfo, k.value.index(), [&](auto& p, std::size_t i) {
      // The alternative with index I: made the active one when reading.
      auto alt = [&]<std::size_t I>() -> auto& {
        if constexpr (Io::kReads) {
          return k.value.template emplace<I>();
        } else {
          return std::get<I>(k.value);
        }
      };
      switch (i) {
        // A unit alternative writes only its name. FadeColor, Wipe and Slide write a single field
        // as the payload, and struct alternatives write their whole record.
        case 0: p.unit(); alt.template operator()<0>(); break;
        case 1: p.unit(); alt.template operator()<1>(); break;
        case 2: p.payload(alt.template operator()<2>().color); break;
        case 3: p.payload(alt.template operator()<3>().direction); break;
        case 4: p.payload(alt.template operator()<4>().direction); break;
        case 5: p.payload(alt.template operator()<5>()); break;
        case 6: p.payload(alt.template operator()<6>()); break;
        case 7: p.unit(); alt.template operator()<7>(); break;
        case 8: p.unit(); alt.template operator()<8>(); break;
        case 9: p.payload(alt.template operator()<9>()); break;
        case 10: p.payload(alt.template operator()<10>()); break;
        case 11: p.payload(alt.template operator()<11>()); break;
        case 12: p.payload(alt.template operator()<12>()); break;
        case 13: p.unit(); alt.template operator()<13>(); break;
        case 14: p.payload(alt.template operator()<14>()); break;
        // Index 15 is RandomBlocks. The static_assert keeps these 16 cases in step with the
        // variant.
        default: p.payload(alt.template operator()<15>()); break;
      }
      static_assert(std::variant_size_v<TK::Variant> == 16);
    });
  }
};

template <>
struct JsonDescribe<render::FlipTransition> {
  template <class Io, class T>
  static void visit(Io& io, T& t) {
    io.record(kFlipInfo, [&](auto& m) {
      // from, to and rule are read through JsonDescribe<RgbaSurface>, so their sizes are checked
      // on the way in.
      m("from", t.from);
      m("to", t.to);
      m("rule", t.rule);
      m("kind", t.kind);
      m("duration_ms", t.duration_ms);
      m("elapsed_ms", t.elapsed_ms);
    });
  }
};

template <>
struct JsonDescribe<runtime::MenuItemState> {
  template <class Io, class M>
  static void visit(Io& io, M& it) {
    io.record(kMenuItemInfo, [&](auto& m) {
      m("caption", it.caption);
      m("checked", it.checked);
      m("enabled", it.enabled);
      m("visible", it.visible);
      m("selected", it.selected);
      m("group_index", it.group_index);
    });
  }
};

template <>
struct JsonDescribe<render::MapRegion> {
  template <class Io, class M>
  static void visit(Io& io, M& r) {
    io.record(kMapRegionInfo, [&](auto& m) {
      m("id", r.id);
      m("bounds", r.bounds);
      m("color_key", r.color_key);
    });
  }
};

template <>
struct JsonDescribe<formats::PrevMenuItem> {
  template <class Io, class P>
  static void visit(Io& io, P& it) {
    io.record(kPrevItemInfo, [&](auto& m) {
      m("left", it.left);
      m("top", it.top);
      m("prev_left", it.prev_left);
      m("prev_top", it.prev_top);
      m("path", it.path);
      m("cap_mask", it.cap_mask);
      m("cap_mask_level", it.cap_mask_level);
      m("name", it.name);
      m("group", it.group);
      m("in_image_path", it.in_image_path);
      m("out_image_path", it.out_image_path);
      m("settle_image_path", it.settle_image_path);
      m("dis_image_path", it.dis_image_path);
      m("dis_in_image_path", it.dis_in_image_path);
      m("dis_out_image_path", it.dis_out_image_path);
      m("in_prev_path", it.in_prev_path);
      m("out_prev_path", it.out_prev_path);
      m("settle_prev_path", it.settle_prev_path);
      m("dis_in_prev_path", it.dis_in_prev_path);
      m("dis_out_prev_path", it.dis_out_prev_path);
      m("cursor_path", it.cursor_path);
      m("down_image_path", it.down_image_path);
      m("down_in_image_path", it.down_in_image_path);
      m("down_out_image_path", it.down_out_image_path);
      m("down_in_prev_path", it.down_in_prev_path);
      m("down_out_prev_path", it.down_out_prev_path);
      m("down_on_prev_path", it.down_on_prev_path);
      m("down_off_prev_path", it.down_off_prev_path);
      m("down_on_prev_repeat", it.down_on_prev_repeat);
      m("down_off_prev_repeat", it.down_off_prev_repeat);
    });
  }
};

template <>
struct JsonDescribe<runtime::ComponentKind> {
  template <class Io, class K>
  static void visit(Io& io, K& k) {
    using runtime::ComponentKind;
    // The kind is written under the name for its id. Only Custom carries a payload, its custom
    // name, which is read back through ComponentKind::custom.
    io.variant(kKindInfo, static_cast<std::size_t>(k.id()), [&](auto& p, std::size_t i) {
      if (i == kCustomKind) {
        p.payload(json_prop<std::string>(
            k, [](const ComponentKind& x) -> const std::string& { return x.custom_name(); },
            [](ComponentKind& x, std::string name) { x = ComponentKind::custom(std::move(name)); }));
        return;
      }
      p.unit();
      // A unit kind is rebuilt from its index alone.
      if constexpr (Io::kReads) k = ComponentKind(static_cast<ComponentKind::Id>(i));
    });
  }
};

template <>
struct JsonDescribe<runtime::ComponentState> {
  template <class Io, class S>
  static void visit(Io& io, S& s) {
    // extra_props is a script value map, handled with the same functions as sys_vars.
    const auto values = [](auto& map) { return json_foreign(map, kWriteValueMap, kReadValueMap); };
    io.record(kStateInfo, [&](auto& m) {
      m("name", s.name);
      // The kind is stored under the member name "class".
      m("class", s.kind);
      m("parent", s.parent);
      m("visible", s.visible);
      m("enabled", s.enabled);
      m("x", s.x);
      m("y", s.y);
      m("width", s.width);
      m("height", s.height);
      // Members wrapped in json_defaulted carry the value used when the member is absent from the
      // text. Members without it are the ones the missing-member check applies to.
      m("raw_width", json_defaulted(s.raw_width, 0));
      m("raw_height", json_defaulted(s.raw_height, 0));
      m("orig_width", s.orig_width);
      m("orig_height", s.orig_height);
      m("priority", s.priority);
      m("raw_alpha", s.raw_alpha);
      m("plus_x", s.plus_x);
      m("plus_y", s.plus_y);
      m("anchor_x", s.anchor_x);
      m("anchor_y", s.anchor_y);
      m("pos_zoomed", s.pos_zoomed);
      m("scale_x", s.scale_x);
      m("scale_y", s.scale_y);
      m("rotation_rad", s.rotation_rad);
      m("flip_x", s.flip_x);
      m("flip_y", s.flip_y);
      m("explicit_blend", s.explicit_blend);
      m("brightness", s.brightness);
      m("tone", s.tone);
      m("clip_left", s.clip_left);
      m("clip_top", s.clip_top);
      m("clip_width", s.clip_width);
      m("clip_height", s.clip_height);
      m("clip_rect", s.clip_rect);
      m("src_rect", s.src_rect);
      m("source_path", s.source_path);
      m("hover_source", s.hover_source);
      m("pressed_source", s.pressed_source);
      m("clicked_source", s.clicked_source);
      m("mask_path", s.mask_path);
      m("halign", s.halign);
      m("font_style", s.font_style);
      m("padding_left", s.padding_left);
      m("padding_right", s.padding_right);
      m("map_text", s.map_text);
      m("glyph_width", s.glyph_width);
      m("glyph_height", s.glyph_height);
      m("reverse", s.reverse);
      m("selected", s.selected);
      m("ignore_mouse", s.ignore_mouse);
      m("capture_link", s.capture_link);
      m("cursor", json_defaulted(s.cursor, ""));
      m("text", s.text);
      m("tpword_chunks", s.tpword_chunks);
      m("font_name", s.font_name);
      m("font_size", s.font_size);
      m("color", s.color);
      m("bg_color", s.bg_color);
      m("value", s.value);
      m("min_value", s.min_value);
      m("max_value", s.max_value);
      m("page_size", s.page_size);
      m("vertical", s.vertical);
      m("interval_ms", s.interval_ms);
      m("elapsed_ms", s.elapsed_ms);
      m("looped", s.looped);
      m("volume", s.volume);
      m("pan", s.pan);
      m("focused", s.focused);
      m("widget_state", s.widget_state);
      m("map_regions", s.map_regions);
      m("menu_items", s.menu_items);
      m("extra_props", values(s.extra_props));
      m("creation_order", json_defaulted(s.creation_order, 0u));
      // nuq_bg_file and nuq_items hold what load_component_file set for a preview menu. When
      // absent they default to none and empty.
      m("nuq_bg_file", json_defaulted(s.nuq_bg_file, std::nullopt));
      m("nuq_items", json_defaulted(s.nuq_items, std::vector<formats::PrevMenuItem>{}));
      m("paused", json_defaulted(s.paused, false));
      m("playing", json_defaulted(s.playing, false));
      m("auto_scrap", json_defaulted(s.auto_scrap, false));
      m("rclick_scrap", json_defaulted(s.rclick_scrap, false));
      m("media_started", json_defaulted(s.media_started, false));
      m("media_elapsed_ms", json_defaulted(s.media_elapsed_ms, 0u));
      m("timer_pending_scrap", json_defaulted(s.timer_pending_scrap, false));
      // A missing cinema background defaults to opaque white here, unlike the transparent black
      // load_component_file sets for a negative animation colour.
      m("cinema_bg_color", json_defaulted(s.cinema_bg_color, render::Color{255, 255, 255, 255}));
      m("cinema_sources", json_defaulted(s.cinema_sources, std::vector<std::string>{}));
      m("text_paused", json_defaulted(s.text_paused, false));
      // A missing text_delay defaults to 256, not 0.
      m("text_delay", json_defaulted(s.text_delay, 256));
      m("page_index", json_defaulted(s.page_index, 0));
      m("page_count", json_defaulted(s.page_count, 0));
      m("caret_x", json_defaulted(s.caret_x, 0));
      m("caret_y", json_defaulted(s.caret_y, 0));
      m("caret_height", json_defaulted(s.caret_height, 0));
      m("line_space", json_defaulted(s.line_space, 0));
      m("margin_x", json_defaulted(s.margin_x, 0));
      m("margin_y", json_defaulted(s.margin_y, 0));
      m("font_border", json_defaulted(s.font_border, 0));
      m("font_border_color", json_defaulted(s.font_border_color, std::nullopt));
      m("font_shadow", json_defaulted(s.font_shadow, 0));
      m("font_shadow_color", json_defaulted(s.font_shadow_color, std::nullopt));
      m("explicit_width", json_defaulted(s.explicit_width, false));
      m("explicit_height", json_defaulted(s.explicit_height, false));
      m("row_count", json_defaulted(s.row_count, 0u));
      m("top_index", json_defaulted(s.top_index, 0u));
    });
  }
};

template <>
struct JsonDescribe<runtime::ComponentRegistry> {
  template <class Io, class R>
  static void visit(Io& io, R& reg) {
    io.record(kRegistryInfo, [&](auto& m) {
      // components is the map of ComponentState records. next_order may be absent and then reads
      // as 0.
      m("components", reg.components);
      m("next_order", json_defaulted(reg.next_order, 0u));
    });
  }
};

template <>
struct JsonDescribe<runtime::ActiveMotion> {
  template <class Io, class M>
  static void visit(Io& io, M& mo) {
    io.record(kMotionInfo, [&](auto& m) {
      m("name", mo.name);
      m("target_obj", mo.target_obj);
      m("prop", mo.prop);
      m("start_val", mo.start_val);
      m("end_val", mo.end_val);
      m("duration_ms", mo.duration_ms);
      m("elapsed_ms", mo.elapsed_ms);
      m("motion_type", mo.motion_type);
    });
  }
};

template <>
struct JsonDescribe<runtime::HostSnapshot> {
  template <class Io, class H>
  static void visit(Io& io, H& h) {
    io.record(kSnapshotInfo, [&](auto& m) {
      // Members are written in this order. save_slots goes through the slot map functions, and
      // cabinet_saved_parents and active_transition may be absent.
      m("components", h.components);
      m("sys_vars", json_foreign(h.sys_vars, kWriteValueMap, kReadValueMap));
      m("save_slots", json_foreign(h.save_slots, &write_slot_map, &read_slot_map));
      m("motions", h.motions);
      m("cabinet_saved_parents",
        json_defaulted(h.cabinet_saved_parents, std::map<std::string, std::string>{}));
      m("active_transition", json_defaulted(h.active_transition, std::nullopt));
      m("now_ms", h.now_ms);
      m("prng_state", h.prng_state);
    });
  }
};

}  // namespace brv::base

namespace brv::runtime {

namespace snap {

// Writes the slots as an object whose member names are quoted slot numbers and whose values are
// [name, bytes]. std::map order puts -1 before 2, and no slots give {}.
void write_slot_map(const SlotMap& slots, std::string& out) {
  out.push_back('{');
  bool first = true;
  for (const auto& [slot, entry] : slots) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    base::append_json_i64(out, slot);
    out.append("\":[");
    base::append_json_string(out, entry.first);
    out.push_back(',');
    // The bytes use the same form as ByteList, which read_slot_map uses to read them back.
    base::append_json_bytes(out, entry.second);
    out.push_back(']');
  }
  out.push_back('}');
}

namespace {

// A slot number from a member name: a decimal i32 and nothing after it.
std::expected<std::int32_t, base::JsonError> slot_key(base::JsonTextReader& r, std::string_view key) {
  // Accepts an optional '-' followed by digits only. "-12" gives -12, "12a" fails with expected
  // `"`, and "-" fails as an invalid number. "3000000000" parses as i64 but fails the i32 range
  // check, and a digit run beyond i64 fails in from_chars.
  if (key.empty() || !(base::is_ascii_digit(key[0]) || key[0] == '-')) {
    return std::unexpected(r.error("invalid value: expected key to be a number in quotes"));
  }
  std::size_t end = key[0] == '-' ? 1 : 0;
  while (end < key.size() && base::is_ascii_digit(key[end])) ++end;
  if (end < key.size()) return std::unexpected(r.error("expected `\"`"));
  if (end == (key[0] == '-' ? 1u : 0u)) return std::unexpected(r.error("invalid number"));
  std::int64_t n = 0;
  const auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
  if (ec != std::errc{} || ptr != key.data() + key.size()) return std::unexpected(r.error("number out of range"));
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(r.error(base::json_invalid_value(fmt::format("integer `{}`", n), "i32")));
  }
  return static_cast<std::int32_t>(n);
}

}  // namespace

std::expected<SlotMap, base::JsonError> read_slot_map(base::JsonTextReader& r) {
  base::JsonTextReaderIo io(r);
  SlotMap slots;
  // Anything but an object is handed to the shared map reader on a throwaway map, so its errors
  // are the ones reported. If that reader accepts the input, the result is an empty slot map.
  if (r.peek() != base::JsonPeek::Object) {
    // The shared reader gives the end-of-input and type errors.
    std::map<std::string, std::string> none;
    io.map(none);
    if (!io.ok()) return std::unexpected(io.take_error());
    return slots;
  }
  BRV_TRY(r.begin_object());
  // first tells next_key whether a comma must come before the key. An empty result means the
  // object has ended.
  for (bool first = true;; first = false) {
    BRV_TRY_ASSIGN(auto key, r.next_key(first));
    if (!key) return slots;
    BRV_TRY_ASSIGN(const std::int32_t slot, slot_key(r, *key));
    SaveSlotEntry entry;
    io.tuple(kSlotEntryText, [&](auto& e) {
      e(entry.first);
      e(ByteList{entry.second});
    });
    if (!io.ok()) return std::unexpected(io.take_error());
    // A repeated slot keeps the last entry, and this includes "1" followed by "01", since both
    // parse to 1.
    slots.insert_or_assign(slot, std::move(entry));
  }
}

}  // namespace snap

namespace {

// Reads a single T with the same description its writer uses.
template <class T>
std::expected<T, base::JsonError> read_one(base::JsonTextReader& r) {
  return base::json_read_text<T>(r);
}

// Script values nested so deep that the snapshot could not be read back.
std::expected<void, base::JsonError> check_value_depths(const HostSnapshot& h) {
  // write_json runs this before writing anything, so a value that is too deep leaves out
  // unchanged.
  for (const auto& [name, v] : h.sys_vars) BRV_TRY(vm::check_vm_value_json_depth(v, snap::kSysVarLevels));
  for (const auto& [key, state] : h.components.components) {
    for (const auto& [name, v] : state.extra_props) BRV_TRY(vm::check_vm_value_json_depth(v, snap::kExtraPropLevels));
  }
  return {};
}

}  // namespace

namespace {

// About how long a snapshot's text will be, so the output grows once: a transition's pixels take
// up to four bytes each ("255,"), which is most of a snapshot taken during one; a component
// takes a couple of kilobytes.
constexpr std::size_t kTextBytesPerPixelByte = 4;
constexpr std::size_t kTextBytesPerComponent = 2048;
constexpr std::size_t kTextBytesBase = 4096;

// For example, three components and no transition give 4096 + 3 × 2048 = 10,240 bytes. A
// transition between two 640×480 surfaces adds 2 × 1,228,800 × 4 = 9,830,400 more.
std::size_t estimated_text_size(const HostSnapshot& h) {
  std::size_t n = kTextBytesBase + h.components.components.size() * kTextBytesPerComponent;
  // Only a transition in progress adds pixel data, and its rule surface counts when present.
  if (h.active_transition) {
    const auto& t = *h.active_transition;
    std::size_t pixels = t.from.data().size() + t.to.data().size();
    if (t.rule) pixels += t.rule->data().size();
    n += pixels * kTextBytesPerPixelByte;
  }
  return n;
}

}  // namespace

// Appends to out rather than replacing it. The depth check runs first. After writing, a document
// over the size limit is cut back to out's earlier length, so on any failure out is as it was.
std::expected<void, base::JsonError> HostSnapshot::write_json(std::string& out) const {
  BRV_TRY(check_value_depths(*this));
  const std::size_t start = out.size();
  // The estimate is only a capacity hint; a wrong one costs reallocations, not output.
  out.reserve(start + estimated_text_size(*this));
  base::json_write_text(*this, out);
  if (auto size = base::check_json_document_size(out.size() - start); !size) {
    out.resize(start);
    return std::unexpected(std::move(size).error());
  }
  return {};
}

std::expected<HostSnapshot, base::JsonError> HostSnapshot::read_json(std::string_view text) {
  base::JsonTextReader r(text);
  // The size check runs before parsing, and r.finish() must also succeed after the snapshot before
  // it is returned.
  BRV_TRY(r.check_size());
  BRV_TRY_ASSIGN(auto snapshot, read_one<HostSnapshot>(r));
  BRV_TRY(r.finish());
  return snapshot;
}

// Each single-record entry point below uses the same JsonDescribe as the snapshot, so a record
// written here has the form its reader takes.
void write_component_state_json(const ComponentState& state, std::string& out) { base::json_write_text(state, out); }
std::expected<ComponentState, base::JsonError> read_component_state_json(base::JsonTextReader& r) {
  return read_one<ComponentState>(r);
}
void write_flip_transition_json(const render::FlipTransition& t, std::string& out) { base::json_write_text(t, out); }
std::expected<std::optional<render::FlipTransition>, base::JsonError> read_flip_transition_json(
    base::JsonTextReader& r) {
  // Reads an optional transition, the same type as HostSnapshot's active_transition.
  return read_one<std::optional<render::FlipTransition>>(r);
}
void write_transition_kind_json(const render::TransitionKind& kind, std::string& out) {
  base::json_write_text(kind, out);
}
std::expected<render::TransitionKind, base::JsonError> read_transition_kind_json(base::JsonTextReader& r) {
  return read_one<render::TransitionKind>(r);
}
void write_surface_json(const render::RgbaSurface& s, std::string& out) { base::json_write_text(s, out); }
std::expected<render::RgbaSurface, base::JsonError> read_surface_json(base::JsonTextReader& r) {
  return read_one<render::RgbaSurface>(r);
}
void write_color_tone_json(const render::ColorTone& tone, std::string& out) { base::json_write_text(tone, out); }
std::expected<render::ColorTone, base::JsonError> read_color_tone_json(base::JsonTextReader& r) {
  return read_one<render::ColorTone>(r);
}
void write_menu_items_json(const std::vector<MenuItemState>& items, std::string& out) {
  base::json_write_text(items, out);
}
std::expected<std::vector<MenuItemState>, base::JsonError> read_menu_items_json(base::JsonTextReader& r) {
  return read_one<std::vector<MenuItemState>>(r);
}
void write_map_regions_json(const std::vector<render::MapRegion>& regions, std::string& out) {
  base::json_write_text(regions, out);
}
std::expected<std::vector<render::MapRegion>, base::JsonError> read_map_regions_json(base::JsonTextReader& r) {
  return read_one<std::vector<render::MapRegion>>(r);
}
void write_prev_menu_items_json(const std::vector<formats::PrevMenuItem>& items, std::string& out) {
  base::json_write_text(items, out);
}
std::expected<std::vector<formats::PrevMenuItem>, base::JsonError> read_prev_menu_items_json(
    base::JsonTextReader& r) {
  return read_one<std::vector<formats::PrevMenuItem>>(r);
}
std::expected<ActiveMotion, base::JsonError> read_active_motion_json(base::JsonTextReader& r) {
  return read_one<ActiveMotion>(r);
}

}  // namespace brv::runtime
