// Component kinds, class names and the creation defaults.
#include "brenvoria/runtime/component.h"

#include <algorithm>
#include <array>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"

namespace brv::runtime {
namespace {

using Id = ComponentKind::Id;

// One name per kind in Id order, except Custom, which answers with its own text; class_name
// indexes this array by the id directly, so its order must follow the enum.
constexpr std::array<std::string_view, ComponentKind::kCount - 1> kClassNames = {
    "TBox",   "TImage",  "TTile",   "TMessage",  "TButton", "TMap",         "TGauge",
    "TSlider", "TEdit",  "TScroll", "TTimer",    "TSound",  "TMovie",       "TCinema",
    "TPrevMenu", "TText", "TBrenCGLabel", "TBrenMenu", "TBrenCabinet",
};

// Sizes of the kinds Message (3) to Scroll (9); every other kind is 0 x 0.
constexpr std::array<std::uint32_t, 7> kDefaultWidths = {640, 0, 0, 200, 200, 240, 20};
// Indexed by the kind's id minus 3. For example, Edit (8) gives index 5, which is 240 x 32.
// Message gives 640 x 180, while Button and Map give 0 x 0 even though they are in range.
constexpr std::array<std::uint32_t, 7> kDefaultHeights = {180, 0, 0, 24, 24, 32, 200};

// A lower-case spelling a script may use, and the kind it stands for. Several spellings can share
// a kind.
struct AcceptedName {
  std::string_view name;
  Id kind;
};

// Every class name a script may use, lower-case.
constexpr AcceptedName kAcceptedNames[] = {
    {"box", Id::Box},           {"tbox", Id::Box},           {"tpbox", Id::Box},
    {"cg", Id::Image},          {"image", Id::Image},        {"twave", Id::Image},
    {"tfire", Id::Image},       {"timage", Id::Image},       {"sprite", Id::Image},
    {"tpimage", Id::Image},     {"tparticle", Id::Image},    {"tile", Id::Tile},
    {"ttile", Id::Tile},        {"tptile", Id::Tile},        {"msg", Id::Message},
    {"tmes", Id::Message},      {"message", Id::Message},    {"tmessage", Id::Message},
    {"tpmessage", Id::Message}, {"button", Id::Button},      {"tbutton", Id::Button},
    {"tpbutton", Id::Button},   {"map", Id::Map},            {"tmap", Id::Map},
    {"tpmap", Id::Map},         {"tmapimg", Id::Map},        {"gauge", Id::Gauge},
    {"tgauge", Id::Gauge},      {"tpgauge", Id::Gauge},      {"slider", Id::Slider},
    {"tslider", Id::Slider},    {"tpslider", Id::Slider},    {"edit", Id::Edit},
    {"tedit", Id::Edit},        {"tmemo", Id::Edit},         {"tpedit", Id::Edit},
    {"scroll", Id::Scroll},     {"tscroll", Id::Scroll},     {"tpscroll", Id::Scroll},
    {"scrollbar", Id::Scroll},  {"tscrollbar", Id::Scroll},  {"timer", Id::Timer},
    {"ttimer", Id::Timer},      {"tptimer", Id::Timer},      {"sound", Id::Sound},
    {"tsound", Id::Sound},      {"tpsound", Id::Sound},      {"movie", Id::Movie},
    {"tmovie", Id::Movie},      {"tpmovie", Id::Movie},      {"cinema", Id::Cinema},
    {"tcinema", Id::Cinema},    {"tbrencinema", Id::Cinema}, {"prevmenu", Id::PrevMenu},
    {"tprevmenu", Id::PrevMenu}, {"tpprevmenu", Id::PrevMenu}, {"text", Id::Text},
    {"ttext", Id::Text},        {"tptext", Id::Text},        {"tcaption", Id::Text},
    {"tcgcaption", Id::Text},   {"cglabel", Id::CGLabel},    {"tcglabel", Id::CGLabel},
    {"menu", Id::Menu},         {"tmenu", Id::Menu},         {"tbrenmenu", Id::Menu},
    {"cabinet", Id::Cabinet},   {"tcabinet", Id::Cabinet},   {"tbrencabinet", Id::Cabinet},
};

}  // namespace

// A Custom kind returns the trimmed name it was made from. Every other kind returns its fixed
// class name.
std::string_view ComponentKind::class_name() const noexcept {
  if (id_ == Id::Custom) return custom_;
  return kClassNames[static_cast<std::size_t>(id_)];
}

// The name is trimmed and lower-cased in ASCII, then matched exactly by a linear scan of
// kAcceptedNames. For example, " TMemo " becomes "tmemo", which gives Edit. A name that matches
// nothing becomes a Custom kind that keeps its trimmed spelling with the case unchanged.
ComponentKind ComponentKind::from_class_name(std::string_view class_name) {
  const std::string_view trimmed = base::trim_white_space(class_name);
  const std::string lower = base::to_ascii_lower(trimmed);
  const auto* end = std::end(kAcceptedNames);
  const auto* it = std::find_if(std::begin(kAcceptedNames), end, [&](const AcceptedName& a) { return a.name == lower; });
  if (it != end) return ComponentKind(it->kind);
  return custom(std::string(trimmed));
}

// Only ids 3 to 9 (Message to Scroll) have a table entry; every other id, Custom included, gets 0.
std::uint32_t default_width(ComponentKind::Id kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return i >= 3 && i <= 9 ? kDefaultWidths[i - 3] : 0;
}

// The same id range and offset as default_width, read from the heights table.
std::uint32_t default_height(ComponentKind::Id kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return i >= 3 && i <= 9 ? kDefaultHeights[i - 3] : 0;
}

// The sizes are read before `kind` is moved into the state, because the moved-from kind can no
// longer be relied on. The raw sizes start equal to the default sizes, converted to int32 with
// saturation.
ComponentState ComponentState::make(ComponentKind kind, std::string name) {
  ComponentState s;
  const std::uint32_t w = default_width(kind.id());
  const std::uint32_t h = default_height(kind.id());
  s.name = std::move(name);
  s.kind = std::move(kind);
  s.width = w;
  s.height = h;
  s.raw_width = base::saturate_cast<std::int32_t>(w);
  s.raw_height = base::saturate_cast<std::int32_t>(h);
  return s;
}

}  // namespace brv::runtime
