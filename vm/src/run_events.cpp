// Input event dispatch: each event updates the input state behind the system variables, asks
// the host which component and handler it concerns, and starts that handler at once or queues
// handler calls for the run step. A component hit runs the component's selection: the handler
// calls of a click with, for menus and maps, the chosen item's caption and index. Host failures
// and refused handlers are dropped: dispatch never fails.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/vm/vm.h"
#include "handler_text.h"

namespace brv::vm {

namespace {

using Op = MenuItemOp::Kind;

// One selection: the item questions of a menu-like component, every failure answered as the
// Part of the dispatch that asks it needs.
struct MenuQuestions {
  HostInterface& host;
  std::string_view menu;

  bool flag(Op kind, std::int32_t index) {
    auto v = host.menu_item(menu, MenuItemOp{kind, index, false, {}});
    return v && v->to_bool();
  }
  std::int64_t number(Op kind, std::int32_t index, std::string caption = {}) {
    auto v = host.menu_item(menu, MenuItemOp{kind, index, false, std::move(caption)});
    return v ? v->to_int() : 0;
  }
  bool usable(std::int64_t index) {
    if (index < 0 || index > INT32_MAX) return false;
    const auto i = static_cast<std::int32_t>(index);
    return flag(Op::GetVisible, i) && flag(Op::GetEnabled, i);
  }
};

// Whether the component's items are named regions (a Map's regions, a preview menu's items),
// whose names a click reports, rather than rows that a click reports by index.
bool names_items(HostInterface& host, std::string_view component) {
  auto cls = host.get_prop(component, "class");
  if (!cls) return false;
  const std::string text = cls->to_text();
  return text == "TMap" || text == "TPrevMenu";
}

// The selection arguments of a click on the component: the chosen item's caption and index.
std::vector<std::string> selection_args(HostInterface& host, std::string_view component,
                                        const std::optional<std::string>& key) {
  auto count_value = host.get_prop(component, "count");
  const std::int64_t count = std::max<std::int64_t>(count_value ? count_value->to_int() : 0, 0);
  if (count == 0) return {};
  MenuQuestions q{host, component};

  std::optional<std::int64_t> candidate;
  if (key && !base::trim_white_space(*key).empty()) {
    const auto n = base::try_parse_int_text(*key);
    if (n && !names_items(host, component)) {
      candidate = *n;
    } else {
      // Named items (map regions, preview menu items) can be called "10" or "1": the name
      // decides, and a number picks by position only when no item carries it as its name.
      candidate = q.number(Op::IndexOfCaption, 0, *key);
      if (n && *candidate < 0) candidate = *n;
    }
    if (!(*candidate < count && q.usable(*candidate))) candidate.reset();
  }

  // A script sets "count" (a Message's can reach 2^31-1) and every item costs host calls, so
  // the scan looks at a bounded number of items.
  const std::int64_t scan = std::min<std::int64_t>(count, base::limits::kMaxMenuScanItems);
  std::optional<std::int32_t> first_usable, first_plain, first_free_grouped;
  for (std::int32_t i = 0; i < scan; ++i) {
    if (!q.usable(i)) continue;
    if (!first_usable) first_usable = i;
    const bool selected = q.flag(Op::GetSelected, i);
    const std::int64_t group = q.number(Op::GetGroupIndex, i);
    if (group == 0) {
      if (!first_plain) first_plain = i;
      if (!selected) break;
    } else if (!selected && !first_free_grouped) {
      first_free_grouped = i;
    }
  }
  const std::int64_t chosen =
      candidate ? *candidate : first_plain.value_or(first_free_grouped.value_or(first_usable.value_or(0)));
  const auto index = static_cast<std::int32_t>(chosen);  // below count and at most INT32_MAX
  auto caption = host.menu_item(component, MenuItemOp{Op::GetCaption, index, false, {}});
  return {caption ? caption->to_text() : std::string(), std::to_string(index)};
}

bool is_menu_class(std::string_view cls) { return cls == "TBrenMenu" || cls == "TMenu"; }

}  // namespace

std::expected<void, VmError> Vm::dispatch_input_event(const VmEvent& event, HostInterface& host) {
  auto start = [&](const std::string& component, const std::string& handler, std::vector<std::string> args) {
    (void)call_handler(component, handler, std::move(args), host);  // failures are dropped
  };
  auto start_at_pointer = [&](std::string_view handler_name) {
    if (auto h = host.pointer_handler_at(mouse_x, mouse_y, handler_name)) start(h->component, h->handler, {});
  };
  auto queue_call = [&](std::string component, std::string handler, std::vector<std::string> args) {
    return HandlerQueueEntry{QueuedCall{std::move(component), std::move(handler), std::move(args)}, true,
                             event_depth};
  };
  // The key handler of the active component when it has one, else the host's choice.
  auto key_handler = [&](std::string_view handler_name, std::uint32_t key) {
    std::vector<std::string> args{std::to_string(key)};
    if (!base::trim_white_space(active_compo).empty()) {
      const std::string component = active_compo;
      const std::string h = handler_text(host, component, handler_name);
      if (is_handler(h)) {
        start(component, h, std::move(args));
        return;
      }
    }
    if (auto h = host.key_handler(handler_name)) start(h->component, h->handler, std::move(args));
  };

  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, PointerMove>) {
          mouse_x = e.x;
          mouse_y = e.y;
        } else if constexpr (std::is_same_v<E, ButtonDown>) {
          mouse_x = e.x;
          mouse_y = e.y;
          if (e.button == MouseButton::Left) {
            left_held = true;
            left_click = true;
            if (auto edit = host.edit_at_point(e.x, e.y)) active_compo = std::move(*edit);
            skip_wait();
            start_at_pointer("onlbtndown");
          } else if (e.button == MouseButton::Right) {
            right_held = true;
            right_click = true;
            const std::vector<ScrappedMenu> closed = host.rclick_scrap_menus();
            // The queue begins with the first menu's closing calls, then the next menu's.
            for (auto m = closed.rbegin(); m != closed.rend(); ++m) {
              if (is_handler(m->on_closed)) handler_queue.push_front(queue_call(m->name, m->on_closed, {}));
              if (is_handler(m->on_closing)) handler_queue.push_front(queue_call(m->name, m->on_closing, {}));
            }
            if (!closed.empty()) skip_wait();
            start_at_pointer("onrbtndown");
          }
        } else if constexpr (std::is_same_v<E, ButtonUp>) {
          mouse_x = e.x;
          mouse_y = e.y;
          if (e.button == MouseButton::Left) {
            left_held = false;
          } else if (e.button == MouseButton::Right) {
            right_held = false;
            start_at_pointer("onrbtnup");
          }
        } else if constexpr (std::is_same_v<E, KeyDown>) {
          held_keys.insert(e.key);
          clicked_keys.insert(e.key);
          std::optional<std::string_view> active;
          if (!base::trim_white_space(active_compo).empty()) active = active_compo;
          const bool typed = host.edit_key_input(active, e.key);
          if ((e.key == 13 || e.key == 17 || e.key == 32) && !typed) skip_wait();
          key_handler("onkeydown", e.key);
        } else if constexpr (std::is_same_v<E, KeyUp>) {
          held_keys.erase(e.key);
          key_handler("onkeyup", e.key);
        } else if constexpr (std::is_same_v<E, Notify>) {
          auto v = host.get_prop(e.name, "onnotify");
          if (!v) return;
          std::string h = v->to_text();
          if (!is_handler(h)) return;
          // Equal notifications run once while one is waiting.
          const bool queued = std::any_of(handler_queue.begin(), handler_queue.end(), [&](const HandlerQueueEntry& q) {
            const auto* c = std::get_if<QueuedCall>(&q.action);
            return c && c->component == e.name && c->handler == h && c->args.empty();
          });
          if (!queued) handler_queue.push_back(queue_call(e.name, std::move(h), {}));
        } else if constexpr (std::is_same_v<E, ComponentHit>) {
          // A hit selects: for menus the region is the item index, for maps the region id.
          skip_wait();
          const std::string& c = e.name;
          const std::string on_up = handler_text(host, c, "onlbtnup");
          const std::string on_notify = handler_text(host, c, "onnotify");
          const std::string on_select = handler_text(host, c, "onselect");
          const std::string on_end = handler_text(host, c, "onplayend");
          const bool selects = is_handler(on_select) || is_handler(on_end);
          const std::vector<std::string> args = selects ? selection_args(host, c, e.region) : std::vector<std::string>{};

          std::vector<QueuedCall> calls;
          if (is_handler(on_up)) calls.push_back({c, on_up, {}});
          if (is_handler(on_notify)) calls.push_back({c, on_notify, {}});
          if (is_handler(on_select)) calls.push_back({c, on_select, args});
          if (is_handler(on_end)) calls.push_back({c, on_end, args});

          if (selects && is_menu_class(handler_text(host, c, "class"))) {
            auto scrap = host.get_prop(c, "autoscrap");
            if (scrap && scrap->to_bool()) {
              handler_queue.push_back(HandlerQueueEntry{QueuedMenuClose{c}, true, event_depth});
            }
          }
          if (calls.empty()) return;
          for (std::size_t i = calls.size(); i-- > 1;) {
            handler_queue.push_front(HandlerQueueEntry{std::move(calls[i]), true, event_depth});
          }
          start(calls[0].component, calls[0].handler, std::move(calls[0].args));
        }
      },
      event);
  return {};
}

}  // namespace brv::vm
