// The menu-item questions and changes a script or a click's selection makes: the flags, group
// and caption of an item by index, the index of a caption, growing a menu's items on a write,
// and closing a menu.
//
// A Map has regions instead of items: while it has no items of its own, it answers with its
// regions as items (each visible, enabled, unchecked, unselected and of group 0, the region id
// as caption), so a click on a region selects that region by its id. Its writes then change
// nothing. A preview menu needs nothing of its own: its items carry the preview items' names.
#include <algorithm>
#include <limits>

#include "brenvoria/base/num.h"
#include "brenvoria/runtime/runtime.h"

namespace brv::runtime {

namespace {

using Op = vm::MenuItemOp::Kind;

// A write to an item index above this changes nothing (and still answers true).
constexpr std::uint32_t kMaxGrownMenuIndex = 4096;

bool is_setter(Op kind) {
  return kind == Op::SetChecked || kind == Op::SetEnabled || kind == Op::SetVisible || kind == Op::SetSelected;
}

bool reads_regions(const ComponentState& state) {
  return state.kind == ComponentKind::Id::Map && state.menu_items.empty();
}

vm::VmValue region_answer(const std::vector<render::MapRegion>& regions, const vm::MenuItemOp& op) {
  if (op.kind == Op::IndexOfCaption) {
    const auto it = std::find_if(regions.begin(), regions.end(),
                                 [&](const render::MapRegion& r) { return r.id == op.caption; });
    return vm::VmValue::integer(it == regions.end() ? -1 : it - regions.begin());
  }
  const bool present = op.index >= 0 && static_cast<std::size_t>(op.index) < regions.size();
  switch (op.kind) {
    case Op::GetVisible:
    case Op::GetEnabled: return vm::VmValue::boolean(present);
    case Op::GetChecked:
    case Op::GetSelected: return vm::VmValue::boolean(false);
    case Op::GetGroupIndex: return vm::VmValue::integer(present ? 0 : -1);
    case Op::GetCaption:
      return vm::VmValue::str(present ? regions[static_cast<std::size_t>(op.index)].id : std::string());
    default: return vm::VmValue::boolean(true);
  }
}

bool& flag_of(MenuItemState& item, Op kind) {
  switch (kind) {
    case Op::SetChecked: return item.checked;
    case Op::SetEnabled: return item.enabled;
    case Op::SetVisible: return item.visible;
    default: return item.selected;
  }
}

vm::VmValue item_answer(const ComponentState* state, const vm::MenuItemOp& op) {
  if (op.kind == Op::IndexOfCaption) {
    if (state != nullptr) {
      const auto& items = state->menu_items;
      const auto it = std::find_if(items.begin(), items.end(), [&](const MenuItemState& m) { return m.caption == op.caption; });
      if (it != items.end()) return vm::VmValue::integer(it - items.begin());
    }
    return vm::VmValue::integer(-1);
  }
  const MenuItemState* item = nullptr;
  if (state != nullptr && op.index >= 0 && static_cast<std::size_t>(op.index) < state->menu_items.size()) {
    item = &state->menu_items[static_cast<std::size_t>(op.index)];
  }
  switch (op.kind) {
    case Op::GetChecked: return vm::VmValue::boolean(item != nullptr && item->checked);
    case Op::GetEnabled: return vm::VmValue::boolean(item != nullptr && item->enabled);
    case Op::GetVisible: return vm::VmValue::boolean(item != nullptr && item->visible);
    case Op::GetSelected: return vm::VmValue::boolean(item != nullptr && item->selected);
    case Op::GetGroupIndex: return vm::VmValue::integer(item != nullptr ? item->group_index : -1);
    case Op::GetCaption: return vm::VmValue::str(item != nullptr ? item->caption : std::string());
    default: return vm::VmValue();
  }
}

}  // namespace

vm::VmResult<vm::VmValue> Runtime::menu_item(std::string_view menu, const vm::MenuItemOp& op) {
  if (op.kind == Op::Close) {
    ComponentState* state = components.get_mut(menu);
    if (state == nullptr) return vm::VmValue();
    if (state->auto_scrap) {
      components.remove_with_descendants(menu);
    } else {
      state->visible = false;
    }
    mark_changed();
    return vm::VmValue();
  }
  const ComponentState* existing = components.get(menu);
  if (existing != nullptr && reads_regions(*existing)) return region_answer(existing->map_regions, op);
  if (!is_setter(op.kind)) return item_answer(existing, op);

  ComponentState& state = insert_component(components, menu, ComponentKind::Id::Button);
  const auto index = static_cast<std::uint32_t>(op.index);
  if (index > kMaxGrownMenuIndex) return vm::VmValue::boolean(true);
  if (state.menu_items.size() <= index) {
    MenuItemState blank;
    blank.enabled = false;
    blank.visible = false;
    state.menu_items.resize(std::size_t{index} + 1, blank);
  }
  flag_of(state.menu_items[index], op.kind) = op.value;
  state.revision = base::saturating_inc(state.revision);
  return vm::VmValue::boolean(true);
}

}  // namespace brv::runtime
