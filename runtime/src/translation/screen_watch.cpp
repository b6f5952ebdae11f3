// The translation screen watch: what the dialogue capture and the translation sync last read of
// the component registry, so a steady screen is recognised by one comparing walk.
#include "brenvoria/base/unicode.h"
#include "brenvoria/runtime/translation.h"
#include "brenvoria/runtime/visible.h"

namespace brv::runtime {
namespace {

using Id = ComponentKind::Id;

// The kinds whose text and size the capture or the sync read (message windows, speaker boxes,
// labels and menus); a component of another kind is read only as a link of a parent chain.
bool text_kind(Id kind) { return kind == Id::Message || kind == Id::Text || kind == Id::Button || kind == Id::Menu; }

bool same(const ScreenEntry& e, const ComponentState& c) {
  if (e.state != &c || e.kind != c.kind.id() || e.visible != c.visible || e.name != c.name || e.parent != c.parent) {
    return false;
  }
  if (!text_kind(e.kind)) return true;
  return e.width == c.width && e.height == c.height && e.priority == c.priority &&
         e.creation_order == c.creation_order && e.text == c.text &&
         (e.kind != Id::Menu || e.menu_items == c.menu_items);
}

void take(ScreenEntry& e, const ComponentState& c) {
  const bool reads_text = text_kind(c.kind.id());
  // The text tests are run again only when what they read changed.
  const bool retest = e.state == nullptr || e.kind != c.kind.id() || e.text != c.text || e.name != c.name ||
                      e.height != c.height;
  e.state = &c;
  e.kind = c.kind.id();
  e.visible = c.visible;
  e.width = c.width;
  e.height = c.height;
  e.priority = c.priority;
  e.creation_order = c.creation_order;
  if (e.name != c.name) e.name = c.name;
  if (e.parent != c.parent) e.parent = c.parent;
  if (!reads_text) {
    e.text.clear();
    e.menu_items.clear();
    e.text_blank = true;
    e.speaker_label = false;
    return;
  }
  if (e.text != c.text) e.text = c.text;
  if (e.kind == Id::Menu) {
    if (e.menu_items != c.menu_items) e.menu_items = c.menu_items;
  } else {
    e.menu_items.clear();
  }
  if (retest) {
    e.text_blank = base::trim_white_space(c.text).empty();
    e.speaker_label = is_speaker_label(c);
  }
}

}  // namespace

bool ScreenWatch::look(const ComponentRegistry& registry) {
  bool changed = version_ == 0 || entries_.size() != registry.components.size();
  if (entries_.size() != registry.components.size()) entries_.resize(registry.components.size());
  std::size_t i = 0;
  for (const auto& [key, c] : registry.components) {
    ScreenEntry& e = entries_[i++];
    if (same(e, c)) continue;
    take(e, c);
    changed = true;
  }
  if (changed) ++version_;
  return changed;
}

}  // namespace brv::runtime
