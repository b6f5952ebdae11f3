// MockHost: the test-only HostInterface of the script machine's tests.
#include "brenvoria/tools/mock_host.h"

#include <fmt/format.h>

#include <algorithm>

#include "brenvoria/base/script_text.h"
#include "brenvoria/base/unicode.h"

namespace brv::tools {

using vm::VmError;
using vm::VmResult;
using vm::VmValue;

// Trimmed and lower-cased, so " Foo " and "foo" give one key. Components, properties, menus,
// message text and cabinets are stored under this key, while files, system values and handlers are
// looked up by exact name.
std::string MockHost::key(std::string_view name) { return base::to_ascii_lower(base::trim_white_space(name)); }

// failures_ uses std::less<>, so a string_view finds an entry without building a string. The error
// is returned as a copy and the entry stays, so every later call fails the same way.
std::optional<VmError> MockHost::failure(std::string_view op) const {
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

// The component is registered as well, so get_prop and set_prop on it will not answer "unknown
// component". Only the component is keyed; the property name is kept exactly as given.
void MockHost::put_prop(std::string_view component, std::string_view prop, VmValue v) {
  components.insert(key(component));
  props.insert_or_assign({key(component), std::string(prop)}, std::move(v));
}

// Only calls made while logging was on are in calls, so with logging off this counts nothing new.
std::size_t MockHost::count_calls(std::string_view prefix) const {
  std::size_t n = 0;
  for (const auto& c : calls) {
    if (c.starts_with(prefix)) ++n;
  }
  return n;
}

// An injected failure is checked before the lookup, so it wins even when the file exists. A file
// that is found is returned as a copy of its bytes.
VmResult<vm::Bytes> MockHost::load_script_bytes(std::string_view name) {
  log("load_script_bytes({})", name);
  if (auto f = failure("load_script_bytes")) return std::unexpected(*f);
  auto it = files.find(std::string(name));
  if (it == files.end()) return std::unexpected(VmError::script_not_found(std::string(name)));
  return it->second;
}

base::TextEncoding MockHost::script_encoding() {
  log("script_encoding()");
  return encoding;
}

// The order of checks is: injected failure, unknown component, stored property, "count" from map
// regions, and then an empty VmValue. A stored "count" overrides the region count; with regions
// {"a", "b"} and no stored count, "count" answers 2.
VmResult<VmValue> MockHost::get_prop(std::string_view component, std::string_view prop) {
  log("get_prop({}, {})", component, prop);
  if (auto f = failure("get_prop")) return std::unexpected(*f);
  const std::string k = key(component);
  if (!components.contains(k)) return std::unexpected(VmError::host(fmt::format("unknown component '{}'", component)));
  auto it = props.find({k, std::string(prop)});
  if (it != props.end()) return it->second;
  if (prop == "count") {
    if (auto r = map_regions.find(k); r != map_regions.end()) {
      return VmValue::integer(static_cast<std::int64_t>(r->second.size()));
    }
  }
  return VmValue();
}

VmResult<void> MockHost::set_prop(std::string_view component, std::string_view prop, VmValue value) {
  // log() checks logging itself, but its arguments are built before the call; this extra test
  // skips building to_text when logging is off.
  if (logging) log("set_prop({}, {}, {})", component, prop, value.to_text());
  if (auto f = failure("set_prop")) return std::unexpected(*f);
  const std::string k = key(component);
  // set_prop does not create components; a key that was never added gets a host error, while an
  // existing property is replaced.
  if (!components.contains(k)) return std::unexpected(VmError::host(fmt::format("unknown component '{}'", component)));
  props.insert_or_assign({k, std::string(prop)}, std::move(value));
  return {};
}

// Only the key is registered; the class name appears only in the log.
void MockHost::create_object(std::string_view class_name, std::string_view name) {
  log("create_object({}, {})", class_name, name);
  components.insert(key(name));
}

void MockHost::create_component(std::string_view class_name, std::string_view name,
                                std::optional<std::string_view> parent) {
  log("create_component({}, {}, {})", class_name, name, parent.value_or("-"));
  components.insert(key(name));
  // The parent is stored as given, not keyed; the readers in delete_object and
  // list_component_names key it when comparing.
  if (parent) props.insert_or_assign({key(name), "parent"}, VmValue::str(*parent));
}

void MockHost::delete_object(std::string_view name) {
  log("delete_object({})", name);
  // The component, then its descendants, found by their "parent" property.
  std::vector<std::string> doomed{key(name)};
  // doomed grows while it is scanned, so an index is used, because push_back would invalidate
  // iterators. Children are found level by level: if a is the parent of b and b is the parent of
  // c, deleting a collects a, then b, then c. The find check keeps a cycle of parent properties
  // from looping forever.
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    for (const auto& [pk, v] : props) {
      if (pk.second != "parent" || key(v.to_text()) != doomed[i]) continue;
      if (std::find(doomed.begin(), doomed.end(), pk.first) == doomed.end()) doomed.push_back(pk.first);
    }
  }
  for (const auto& k : doomed) {
    components.erase(k);
    // Every property of a doomed key goes, its own "parent" property included.
    std::erase_if(props, [&](const auto& kv) { return kv.first.first == k; });
  }
}

bool MockHost::exists(std::string_view name) {
  log("exists({})", name);
  return components.contains(key(name));
}

// With no parent every key is returned, in sorted order because components is a set. With a
// parent, only components whose keyed "parent" property equals the keyed parent are returned. The
// names are keys, lower-cased, not the names as they were created.
std::vector<std::string> MockHost::list_component_names(std::optional<std::string_view> parent) {
  log("list_component_names({})", parent.value_or("-"));
  std::vector<std::string> out;
  for (const auto& c : components) {
    if (!parent) {
      out.push_back(c);
      continue;
    }
    auto it = props.find({c, "parent"});
    if (it != props.end() && key(it->second.to_text()) == key(*parent)) out.push_back(c);
  }
  return out;
}

std::vector<std::string> MockHost::list_component_names_alt(std::string_view /*ignored*/,
                                                            std::optional<std::string_view> parent) {
  return list_component_names(parent);
}

VmResult<void> MockHost::start_flip(const vm::FlipRequest& request) {
  log("start_flip({}, {})", request.effect, request.duration_ms);
  if (auto f = failure("start_flip")) return std::unexpected(*f);
  flips.push_back(request);
  return {};
}

void MockHost::notify_wait(std::uint32_t ms, bool flag) { log("notify_wait({}, {})", ms, flag); }

// Appending registers the component too, and the text builds up under its key until clear_message.
VmResult<void> MockHost::append_message_text(std::string_view component, std::string_view text, bool flag) {
  log("append_message_text({}, {}, {})", component, text, flag);
  if (auto f = failure("append_message_text")) return std::unexpected(*f);
  components.insert(key(component));
  message_text[key(component)] += text;
  return {};
}

VmResult<void> MockHost::append_message_tpword(std::string_view component, const qrx::TpWord& page) {
  log("append_message_tpword({})", component);
  if (auto f = failure("append_message_tpword")) return std::unexpected(*f);
  components.insert(key(component));
  message_text[key(component)] += page.plain_text();
  return {};
}

void MockHost::clear_message(std::string_view component) {
  log("clear_message({})", component);
  // The text is dropped, but the component stays registered.
  message_text.erase(key(component));
}

VmResult<void> MockHost::audio_request(const vm::AudioRequest& request) {
  log("audio_request({})", request.index());
  if (auto f = failure("audio_request")) return std::unexpected(*f);
  audio.push_back(request);
  return {};
}

VmResult<void> MockHost::media_play(std::string_view component, bool play, std::uint32_t fade_ms, bool flag1,
                                    bool flag2) {
  // Apart from the log and the failure hook, nothing is recorded.
  log("media_play({}, {}, {}, {}, {})", component, play, fade_ms, flag1, flag2);
  if (auto f = failure("media_play")) return std::unexpected(*f);
  return {};
}

VmResult<void> MockHost::prop_motion(const vm::PropMotionRequest& request) {
  log("prop_motion({}, {}, {})", request.name, request.target, request.prop);
  if (auto f = failure("prop_motion")) return std::unexpected(*f);
  motions.push_back(request);
  return {};
}

VmResult<VmValue> MockHost::menu_item(std::string_view menu, const vm::MenuItemOp& op) {
  log("menu_item({}, {})", menu, static_cast<int>(op.kind));
  // The op is recorded before the failure check, so menu_ops holds failed requests as well.
  menu_ops.push_back(op);
  if (auto f = failure("menu_item")) return std::unexpected(*f);
  using K = vm::MenuItemOp::Kind;
  // Close answers an empty value without looking at any items.
  if (op.kind == K::Close) return VmValue();
  // Regions answer only when no menus entry exists under that key; a real menu takes precedence
  // over them.
  if (auto r = map_regions.find(key(menu)); r != map_regions.end() && !menus.contains(key(menu))) {
    return region_item(r->second, op);
  }
  // operator[] creates an empty item list for a menu seen for the first time.
  auto& items = menus[key(menu)];
  // The caption must match exactly; the first match wins, and -1 means none matched.
  if (op.kind == K::IndexOfCaption) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].caption == op.caption) return VmValue::integer(static_cast<std::int64_t>(i));
    }
    return VmValue::integer(-1);
  }
  const bool setter = op.kind == K::SetChecked || op.kind == K::SetEnabled || op.kind == K::SetVisible ||
                      op.kind == K::SetSelected;
  const bool present = op.index >= 0 && static_cast<std::size_t>(op.index) < items.size();
  // A getter on a missing item answers a default without growing the menu; only setters go on to
  // grow it.
  if (!present && !setter) {
    // A missing item answers as the runtime's: no flag set, group -1, no caption.
    switch (op.kind) {
      case K::GetGroupIndex: return VmValue::integer(-1);
      case K::GetCaption: return VmValue::str(std::string());
      case K::GetChecked:
      case K::GetEnabled:
      case K::GetVisible:
      case K::GetSelected: return VmValue::boolean(false);
      default: return VmValue();
    }
  }
  // A negative index wraps far past the cap, as the runtime reads it.
  const std::size_t i = static_cast<std::uint32_t>(op.index);
  if (i >= items.size()) {
    // Index 5 in a two-item menu grows it to six items, with items 2 to 5 disabled and invisible.
    // Index 4096 still grows the menu, while index 4097 answers true and changes nothing.
    if (i > kMaxGrownMenuIndex) return VmValue::boolean(true);
    MockMenuItem blank;
    blank.enabled = false;
    blank.visible = false;
    items.resize(i + 1, blank);
  }
  MockMenuItem& item = items[i];
  switch (op.kind) {
    case K::GetChecked: return VmValue::boolean(item.checked);
    // Each setter changes one flag and answers true.
    case K::SetChecked: item.checked = op.value; return VmValue::boolean(true);
    case K::GetEnabled: return VmValue::boolean(item.enabled);
    case K::SetEnabled: item.enabled = op.value; return VmValue::boolean(true);
    case K::GetVisible: return VmValue::boolean(item.visible);
    case K::SetVisible: item.visible = op.value; return VmValue::boolean(true);
    case K::GetSelected: return VmValue::boolean(item.selected);
    case K::SetSelected: item.selected = op.value; return VmValue::boolean(true);
    case K::GetGroupIndex: return VmValue::integer(item.group_index);
    case K::GetCaption: return VmValue::str(item.caption);
    default: return VmValue();
  }
}

// A map's regions as menu items: every one visible, enabled, unselected and of group 0, its id
// as caption; an index beyond the regions answers as a missing menu item does.
VmValue MockHost::region_item(const std::vector<std::string>& regions, const vm::MenuItemOp& op) {
  using K = vm::MenuItemOp::Kind;
  // The answer is the position of the first region with that id, or -1 when there is none.
  if (op.kind == K::IndexOfCaption) {
    const auto it = std::find(regions.begin(), regions.end(), op.caption);
    return VmValue::integer(it == regions.end() ? -1 : static_cast<std::int64_t>(it - regions.begin()));
  }
  const bool present = op.index >= 0 && static_cast<std::size_t>(op.index) < regions.size();
  switch (op.kind) {
    case K::GetVisible:
    case K::GetEnabled: return VmValue::boolean(present);
    case K::GetChecked:
    case K::GetSelected: return VmValue::boolean(false);
    case K::GetGroupIndex: return VmValue::integer(present ? 0 : -1);
    case K::GetCaption: return VmValue::str(present ? regions[static_cast<std::size_t>(op.index)] : std::string());
    // Setters and every other kind answer true without storing anything, so a map's items cannot
    // be changed.
    default: return VmValue::boolean(true);
  }
}

// Scripts and text files share one files map and one not-found error.
VmResult<vm::Bytes> MockHost::load_text_file(std::string_view name) {
  log("load_text_file({})", name);
  if (auto f = failure("load_text_file")) return std::unexpected(*f);
  auto it = files.find(std::string(name));
  if (it == files.end()) return std::unexpected(VmError::script_not_found(std::string(name)));
  return it->second;
}

// There is no failure hook here, and the name must match exactly.
bool MockHost::file_exists(std::string_view name) {
  log("file_exists({})", name);
  return files.contains(std::string(name));
}

std::vector<vm::ScrappedMenu> MockHost::rclick_scrap_menus() {
  log("rclick_scrap_menus()");
  // exchange hands the list over and empties it, so a second call returns nothing until the test
  // queues more.
  return std::exchange(scrap_menus, {});
}

std::vector<vm::VmEvent> MockHost::take_pending_events() {
  log("take_pending_events()");
  return std::exchange(pending_events, {});
}

VmResult<std::optional<VmValue>> MockHost::system_var(std::string_view name) {
  log("system_var({})", name);
  if (auto f = failure("system_var")) return std::unexpected(*f);
  auto it = system_values.find(std::string(name));
  // An unknown name is a success with an empty optional, which is distinct from an injected
  // failure.
  if (it == system_values.end()) return std::optional<VmValue>();
  return std::optional<VmValue>(it->second);
}

std::uint64_t MockHost::now_ms() {
  log("now_ms()");
  return now;
}

std::uint32_t MockHost::random(std::uint32_t n) {
  log("random({})", n);
  // next_random is not advanced, so every call with the same n gives the same answer; 17 with n =
  // 5 gives 2. n = 0 answers 0 instead of dividing by zero.
  return n == 0 ? 0 : next_random % n;
}

// Only components, properties and message text are cleared; files, menus, regions, saves,
// cabinets, handlers and queued events remain.
void MockHost::reset() {
  log("reset()");
  components.clear();
  props.clear();
  message_text.clear();
}

VmResult<void> MockHost::save_game(std::int32_t slot, std::string_view title, std::span<const std::uint8_t> state) {
  log("save_game({}, {})", slot, title);
  if (auto f = failure("save_game")) return std::unexpected(*f);
  // A save replaces whatever the slot held, and the state bytes are copied.
  saves[slot] = {std::string(title), vm::Bytes(state.begin(), state.end())};
  return {};
}

VmResult<std::optional<vm::Bytes>> MockHost::load_game_state(std::int32_t slot) {
  log("load_game_state({})", slot);
  if (auto f = failure("load_game_state")) return std::unexpected(*f);
  auto it = saves.find(slot);
  if (it == saves.end()) return std::optional<vm::Bytes>();
  return std::optional<vm::Bytes>(it->second.second);
}

// There is no failure hook; an unused slot answers nullopt.
std::optional<std::string> MockHost::save_caption(std::int32_t slot) {
  log("save_caption({})", slot);
  auto it = saves.find(slot);
  if (it == saves.end()) return std::nullopt;
  return it->second.first;
}

VmResult<vm::Bytes> MockHost::save_host_snapshot() {
  log("save_host_snapshot()");
  if (auto f = failure("save_host_snapshot")) return std::unexpected(*f);
  return host_snapshot;
}

VmResult<void> MockHost::restore_host_snapshot(std::span<const std::uint8_t> bytes) {
  log("restore_host_snapshot()");
  if (auto f = failure("restore_host_snapshot")) return std::unexpected(*f);
  // The stored snapshot is replaced, so a later save_host_snapshot returns these bytes.
  host_snapshot.assign(bytes.begin(), bytes.end());
  return {};
}

VmResult<void> MockHost::capture_screen_image(std::string_view name, std::optional<std::uint32_t> width,
                                              std::optional<std::uint32_t> height) {
  log("capture_screen_image({}, {}, {})", name, width.value_or(0), height.value_or(0));
  if (auto f = failure("capture_screen_image")) return std::unexpected(*f);
  return {};
}

void MockHost::cabinet_save(std::string_view cabinet, bool invert, std::span<const std::string> names) {
  log("cabinet_save({}, {}, {})", cabinet, invert, names.size());
  // The member list is replaced by the keyed names; invert only appears in the log.
  auto& members = cabinets[key(cabinet)];
  members.clear();
  for (const auto& n : names) members.push_back(key(n));
}

void MockHost::cabinet_load(std::string_view cabinet, bool invert, std::span<const std::string> names) {
  // Loading changes nothing; the call only shows up in the log.
  log("cabinet_load({}, {}, {})", cabinet, invert, names.size());
}

// Both the cabinet and the component are compared as keys.
bool MockHost::in_cabinet(std::string_view cabinet, std::string_view component) {
  log("in_cabinet({}, {})", cabinet, component);
  auto it = cabinets.find(key(cabinet));
  if (it == cabinets.end()) return false;
  for (const auto& m : it->second) {
    if (m == key(component)) return true;
  }
  return false;
}

// The coordinates are ignored, so one handler per event answers for any point.
std::optional<vm::HandlerRef> MockHost::pointer_handler_at(std::int32_t x, std::int32_t y, std::string_view event) {
  log("pointer_handler_at({}, {}, {})", x, y, event);
  auto it = pointer_handlers.find(std::string(event));
  if (it == pointer_handlers.end()) return std::nullopt;
  return it->second;
}

std::optional<vm::HandlerRef> MockHost::key_handler(std::string_view event) {
  log("key_handler({})", event);
  auto it = key_handlers.find(std::string(event));
  if (it == key_handlers.end()) return std::nullopt;
  return it->second;
}

std::vector<vm::HandlerRef> MockHost::idle_handlers() {
  log("idle_handlers()");
  return idle;
}

// The coordinates are ignored, so the one Edit box is answered everywhere, or nullopt when none is
// set.
std::optional<std::string> MockHost::edit_at_point(std::int32_t x, std::int32_t y) {
  log("edit_at_point({}, {})", x, y);
  return edit_name;
}

// The parameter is named key_code so that it does not hide the static key() used below. Input goes
// only to the one Edit box, compared as keys. Code 8 removes the last character ("ab" becomes "a")
// and printable ASCII from 0x20 to 0x7E is appended. Any other code answers false and leaves the
// text unchanged.
bool MockHost::edit_key_input(std::optional<std::string_view> edit, std::uint32_t key_code) {
  log("edit_key_input({}, {})", edit.value_or("-"), key_code);
  if (!edit || !edit_name || key(*edit) != key(*edit_name)) return false;
  if (key_code == 8) {
    if (!edit_text.empty()) edit_text.pop_back();
  } else if (key_code >= 0x20 && key_code < 0x7F) {
    edit_text.push_back(static_cast<char>(key_code));
  } else {
    return false;
  }
  return true;
}

}  // namespace brv::tools
