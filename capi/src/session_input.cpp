// Input gestures: what each host gesture queues for the script machine, the session flags it
// changes, the pointer state it writes into scene nodes and components, and the composite
// gestures (right click, confirm, back, scroll back, focus stepping, numbered choices).
#include <algorithm>

#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/runtime/component.h"

namespace brv::capi {

namespace {

using vm::MouseButton;

// The centre of a node in frame pixels, halved in signed 32-bit arithmetic.
std::pair<std::int32_t, std::int32_t> node_centre(const render::SceneNode& node) {
  // The side goes through a saturating cast to signed 32 bits before halving, so a side of 101
  // gives 50 and a side above the i32 range gives 1073741823; with x = 10 and width 101 the
  // centre's x is 60.
  const auto half = [](std::uint32_t side) { return base::saturate_cast<std::int32_t>(side) / 2; };
  return {base::wrap_add(node.x, half(node.width)), base::wrap_add(node.y, half(node.height))};
}

// The visible nodes that answer the mouse, in draw order.
std::vector<const render::SceneNode*> mouse_nodes(const runtime::Runtime& rt) {
  // Filtering with erase_if keeps the order of visible_nodes_sorted, so focus stepping and
  // numbered choices count nodes in draw order.
  std::vector<const render::SceneNode*> nodes = rt.scene.visible_nodes_sorted();
  std::erase_if(nodes, [](const render::SceneNode* n) { return !n->mouse_enabled; });
  return nodes;
}

// One coordinate of a component's anchor: its position truncated to 32 bits plus half its side,
// at least 1.
std::int32_t anchor_coordinate(float position, std::uint32_t side) {
  // The sum is formed in 64 bits so two i32 parts cannot overflow before the clamp: position 10.7
  // and side 40 give 10 + 20 = 30.
  const std::int64_t v = std::int64_t{base::saturate_cast<std::int32_t>(position)} +
                         base::saturate_cast<std::int32_t>(side) / 2;
  // The floor of 1 keeps the anchor out of the range 0 and below, which pointer_or_centre reads as
  // no pointer once right_click stores it; position -50 with side 20 gives -40, raised to 1.
  return std::max<std::int32_t>(base::saturate_cast<std::int32_t>(v), 1);
}

}  // namespace

void Session::pointer_event(PointerAction action, std::int32_t x, std::int32_t y, std::uint32_t buttons) {
  // Queues the left ButtonUp only when left was held, so a second release never queues a second
  // one.
  const auto release_left = [&] {
    const bool was_held = left_held;
    left_held = false;
    if (was_held) vm_events.push_back(vm::ButtonUp{x, y, MouseButton::Left});
  };
  // Queues the right ButtonUp unconditionally; callers test right_held first, and the Escape
  // KeyDown queued at the press gets its matching KeyUp here.
  const auto release_right = [&] {
    vm_events.push_back(vm::ButtonUp{x, y, MouseButton::Right});
    if (escape_pending) {
      escape_pending = false;
      vm_events.push_back(vm::KeyUp{vm::kKeyEscape});
    }
  };
  switch (action) {
    case PointerAction::Move:
      move_pointer(x, y);
      return;
    // The move comes first, so hover states and the pointer position are current before the press
    // is handled. Right outranks middle, and middle outranks left: a mask with both right and left
    // bits counts as a right press.
    case PointerAction::Press:
      move_pointer(x, y);
      if ((buttons & kPointerRight) != 0) {
        // In skip mode a right or left press only ends skip mode and queues nothing.
        if (skip_mode) return end_skip_mode();
        last_pointer_x = x;
        last_pointer_y = y;
        right_held = true;
        vm_events.push_back(vm::ButtonDown{x, y, MouseButton::Right});
        // The press counts as handled when a node under the point has an onrbtndown or onrbtnup
        // handler, or any idle handler exists; otherwise an Escape KeyDown is queued, and its
        // KeyUp waits for the right release.
        bool handled = false;
        if (runtime) {
          handled = runtime->pointer_handler_at(x, y, "onrbtndown") || runtime->pointer_handler_at(x, y, "onrbtnup") ||
                    !runtime->idle_handlers().empty();
        }
        escape_pending = !handled;
        if (escape_pending) vm_events.push_back(vm::KeyDown{vm::kKeyEscape});
      } else if ((buttons & kPointerMiddle) != 0) {
        // Middle toggles skip mode, copies it into the runtime, and repaints at once when booted.
        skip_mode = !skip_mode;
        if (runtime) runtime->skip_mode = skip_mode;
        if (booted) render_and_publish(true, 0.0);
      } else {
        if (skip_mode) return end_skip_mode();
        last_pointer_x = x;
        last_pointer_y = y;
        left_held = true;
        if (runtime) {
          // The hit node is marked Pressed in both the scene node and its component, because the
          // scene is rebuilt from the components. Its ComponentHit carries the region id and is
          // queued before the ButtonDown.
          if (auto hit = runtime->scene.hit_test(x, y)) {
            if (auto node = runtime->scene.nodes.find(hit->name); node != runtime->scene.nodes.end()) {
              node->second.widget_state = render::WidgetState::Pressed;
            }
            if (runtime::ComponentState* c = runtime->components.get_mut(hit->name)) {
              c->widget_state = render::WidgetState::Pressed;
            }
            runtime->mark_changed();
            vm_events.push_back(vm::ComponentHit{hit->name, hit->region_id});
          } else if (auto ref = runtime->pointer_handler_at(x, y, "onlbtnup")) {
            vm_events.push_back(vm::ComponentHit{ref->component, std::nullopt});
          } else if (auto sel = runtime->pointer_handler_at(x, y, "onselect")) {
            vm_events.push_back(vm::ComponentHit{sel->component, std::nullopt});
          }
        }
        vm_events.push_back(vm::ButtonDown{x, y, MouseButton::Left});
        // Every left press outside skip mode requests an advance, whether or not anything was hit.
        advance_requested = true;
      }
      return;
    case PointerAction::Release:
      // A release with neither left nor right bit (for example a mask of 0 or only middle)
      // releases whatever is held, left before right.
      if ((buttons & (kPointerLeft | kPointerRight)) == 0) {
        if (left_held) {
          last_pointer_x = x;
          last_pointer_y = y;
          release_left();
          // The move after the release recomputes hover with left_held already false.
          move_pointer(x, y);
        }
        if (right_held) {
          last_pointer_x = x;
          last_pointer_y = y;
          right_held = false;
          release_right();
        }
        return;
      }
      if ((buttons & kPointerLeft) != 0) {
        last_pointer_x = x;
        last_pointer_y = y;
        release_left();
        move_pointer(x, y);
      }
      if ((buttons & kPointerRight) != 0) {
        last_pointer_x = x;
        last_pointer_y = y;
        const bool was_held = right_held;
        right_held = false;
        // Without the held check, a stray right release would queue a ButtonUp with no matching
        // press.
        if (was_held) release_right();
      }
      return;
    case PointerAction::ReleaseAll:
      // The caller's coordinates are ignored; the release happens at the last known pointer
      // position.
      x = last_pointer_x;
      y = last_pointer_y;
      release_left();
      if (right_held) {
        right_held = false;
        release_right();
      }
      return;
    case PointerAction::Wheel:
      // A zero y is ignored. y is added to pending_wheel_steps with saturation, and only a
      // positive y also runs scroll_back, once per event whatever y's size.
      if (y == 0) return;
      pending_wheel_steps = base::saturate_cast<std::int32_t>(std::int64_t{pending_wheel_steps} + y);
      if (y > 0) scroll_back();
      return;
  }
}

// The session and runtime flags are cleared together, and a booted session repaints so the frame
// shows the change.
void Session::end_skip_mode() {
  skip_mode = false;
  if (runtime) runtime->skip_mode = false;
  if (booted) render_and_publish(true, 0.0);
}

// A stored coordinate of 0 or below counts as unset and falls back to half the frame: with an 800
// by 600 frame and last_pointer_x at 0, x becomes 400.
std::pair<std::int32_t, std::int32_t> Session::pointer_or_centre() const {
  const std::int32_t x = last_pointer_x > 0 ? last_pointer_x : base::saturate_cast<std::int32_t>(frame_width / 2);
  const std::int32_t y = last_pointer_y > 0 ? last_pointer_y : base::saturate_cast<std::int32_t>(frame_height / 2);
  return {x, y};
}

void Session::key_event(std::uint32_t key, bool pressed) {
  // Every release queues a KeyUp, even for an Enter or Space whose press only ended skip mode and
  // queued no KeyDown.
  if (!pressed) {
    vm_events.push_back(vm::KeyUp{key});
    if (key == vm::kKeyControl) hold_fast_forward = false;
    return;
  }
  if (skip_mode && (key == vm::kKeySpace || key == vm::kKeyEnter)) {
    end_skip_mode();
    return;
  }
  vm_events.push_back(vm::KeyDown{key});
  if (key == vm::kKeyEnter || key == vm::kKeySpace) advance_requested = true;
  if (key == vm::kKeyControl) hold_fast_forward = true;
}

void Session::move_pointer(std::int32_t x, std::int32_t y) {
  last_pointer_x = x;
  last_pointer_y = y;
  vm_events.push_back(vm::PointerMove{x, y});
  if (runtime) {
    const std::optional<render::SceneHit> hit = runtime->scene.hit_test(x, y);
    // The state written here is the enumerator numbered 2 while the left button is held and 1
    // otherwise; every other visible node is set to Normal.
    const auto on = static_cast<render::WidgetState>(left_held ? 2 : 1);
    bool changed = false;
    for (const render::SceneNode* visible : runtime->scene.visible_nodes_sorted()) {
      const render::WidgetState state = hit && hit->name == visible->name ? on : render::WidgetState::Normal;
      auto node = runtime->scene.nodes.find(visible->name);
      if (node->second.widget_state != state) {
        node->second.widget_state = state;
        changed = true;
      }
      // The scene is rebuilt from the components, so their copy carries the state to the frame.
      if (runtime::ComponentState* c = runtime->components.get_mut(visible->name)) {
        if (c->widget_state != state) {
          c->widget_state = state;
          changed = true;
        }
      }
    }
    // The runtime is marked changed only when a node's or component's state actually changed.
    if (changed) runtime->mark_changed();
  }
  update_cursor(0);
}

void Session::right_click(std::int32_t x, std::int32_t y) {
  // Unlike a right press in pointer_event, ending skip mode here does not cancel the click.
  if (skip_mode) end_skip_mode();
  last_pointer_x = x;
  last_pointer_y = y;
  vm_events.push_back(vm::ButtonDown{x, y, MouseButton::Right});
  vm_events.push_back(vm::ButtonUp{x, y, MouseButton::Right});
  if (runtime) {
    // Same test as the right press: the Escape press and release pair is queued only when nothing
    // at the point and no idle handler takes the right button.
    if (runtime->pointer_handler_at(x, y, "onrbtndown") || runtime->pointer_handler_at(x, y, "onrbtnup")) return;
    if (!runtime->idle_handlers().empty()) return;
  }
  vm_events.push_back(vm::KeyDown{vm::kKeyEscape});
  vm_events.push_back(vm::KeyUp{vm::kKeyEscape});
}

// No hit test is done here, so no ComponentHit is queued, only the button pair at the pointer or
// the frame centre.
void Session::synthetic_click() {
  if (skip_mode) end_skip_mode();
  const auto [x, y] = pointer_or_centre();
  vm_events.push_back(vm::ButtonDown{x, y, MouseButton::Left});
  vm_events.push_back(vm::ButtonUp{x, y, MouseButton::Left});
  advance_requested = true;
}

void Session::back_button() {
  if (skip_mode) end_skip_mode();
  auto [x, y] = pointer_or_centre();
  // When nothing under the pointer has onrbtndown and no idle handler exists, the first visible
  // component in the container's iteration order with a non-blank onrbtndown and not under
  // MARKER_PARENT becomes the target, aimed at its anchor. right_click then repeats the handler
  // test at that point.
  if (runtime && !runtime->pointer_handler_at(x, y, "onrbtndown") && runtime->idle_handlers().empty()) {
    for (const auto& [key, c] : runtime->components.components) {
      if (!c.visible || c.parent == runtime::MARKER_PARENT) continue;
      const std::string handler = c.get_prop("onrbtndown").to_text();
      if (base::trim_white_space(handler).empty()) continue;
      x = anchor_coordinate(c.x, c.width);
      y = anchor_coordinate(c.y, c.height);
      break;
    }
  }
  right_click(x, y);
}

void Session::scroll_back() {
  // The step count saturates at the i32 maximum instead of overflowing.
  if (pending_wheel_steps != std::numeric_limits<std::int32_t>::max()) ++pending_wheel_steps;
  vm_events.push_back(vm::KeyDown{vm::kKeyWheelUp});
  vm_events.push_back(vm::KeyUp{vm::kKeyWheelUp});
  vm_events.push_back(vm::KeyDown{vm::kKeyPageUp});
  vm_events.push_back(vm::KeyUp{vm::kKeyPageUp});
}

void Session::focus_step(std::int32_t direction) {
  if (runtime) {
    const std::vector<const render::SceneNode*> nodes = mouse_nodes(*runtime);
    if (!nodes.empty()) {
      const std::int32_t count = base::saturate_cast<std::int32_t>(nodes.size());
      // With no focus yet, a negative direction starts at the last node and any other direction at
      // the first.
      std::int32_t index = direction < 0 ? count - 1 : 0;
      if (focus_index) {
        const std::int32_t current = base::saturate_cast<std::int32_t>(*focus_index);
        // The stored index may refer to an older list, but taking the remainder brings it back
        // into range. A negative remainder is shifted up, so focus 0, direction -1 and 4 nodes
        // give 3.
        index = base::wrap_mod(base::wrap_add(direction, current), count);
        if (index < 0) index += count;
      }
      focus_index = static_cast<std::size_t>(index);
      const auto [x, y] = node_centre(*nodes[static_cast<std::size_t>(index)]);
      // Focus only moves the pointer, which updates hover; it clicks nothing.
      move_pointer(x, y);
      return;
    }
  }
  // Without mouse nodes, focus is forgotten and an Up or Down key is pressed and released through
  // key_event.
  focus_index.reset();
  const std::uint32_t key = direction < 0 ? vm::kKeyUp : vm::kKeyDown;
  key_event(key, true);
  key_event(key, false);
}

void Session::select_choice(std::uint64_t index) {
  if (!runtime) return;
  const std::vector<const render::SceneNode*> nodes = mouse_nodes(*runtime);
  std::pair<std::int32_t, std::int32_t> target;
  vm::ComponentHit hit;
  // The first mouse node that is a map with regions takes precedence over any buttons; an index
  // past its regions falls back to the first region.
  const auto map = std::find_if(nodes.begin(), nodes.end(), [](const render::SceneNode* n) {
    const auto* m = std::get_if<render::MapNode>(&n->kind);
    return m != nullptr && !m->regions.empty();
  });
  if (map != nodes.end()) {
    const render::SceneNode& node = **map;
    const auto& regions = std::get<render::MapNode>(node.kind).regions;
    const render::MapRegion& region = index < regions.size() ? regions[index] : regions.front();
    target = node_centre(node);
    if (region.bounds) {
      const render::Rect& b = *region.bounds;
      // The region's bounds are relative to the node: node x 100, bounds x 20 and width 60 give a
      // target x of 150.
      target = {base::wrap_add(base::wrap_add(node.x, b.x), base::saturate_cast<std::int32_t>(b.width) / 2),
                base::wrap_add(base::wrap_add(node.y, b.y), base::saturate_cast<std::int32_t>(b.height) / 2)};
    }
    hit = vm::ComponentHit{node.name, region.id};
  } else {
    std::vector<const render::SceneNode*> buttons;
    std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(buttons),
                 [](const render::SceneNode* n) { return std::holds_alternative<render::ButtonNode>(n->kind); });
    const render::SceneNode* chosen = nullptr;
    // The index goes to buttons first, then to all mouse nodes, then falls back to the first node.
    // With nodes [text, buttonA, buttonB], index 1 gives buttonB, index 2 gives nodes[2], and
    // index 5 gives text.
    if (index < buttons.size()) {
      chosen = buttons[index];
    } else if (index < nodes.size()) {
      chosen = nodes[index];
    } else if (!nodes.empty()) {
      chosen = nodes.front();
    }
    if (chosen == nullptr) return;
    target = node_centre(*chosen);
    hit = vm::ComponentHit{chosen->name, std::nullopt};
  }
  // Only the stored position moves: no PointerMove is queued and hover states stay as they were.
  last_pointer_x = target.first;
  last_pointer_y = target.second;
  vm_events.push_back(std::move(hit));
  advance_requested = true;
}

}  // namespace brv::capi
